/*
 * Binds each remote procedure the extensions use to CallWithRetry. The banner and counting
 * wrappers pass RpcRepeat::kOnlyIfNeverRan because each may count a view, an image or a click.
 * They take no deadline of their own, so their retries end by whatever caller deadline is in
 * effect when they start. The administration wrappers install their `deadline` with a
 * CRpcDeadlineScope before retrying and retry any failure that RpcFailureWorthRetrying allows.
 */
#include "shared/rpc/rpc_client.h"

#include "shared/rpc/velmora_rpc_stubs.h"

namespace velmora {

int32_t CallRpcGetBanner(RpcString* bstrCookie, int32_t lPageId, int32_t lPagePositionId,
                         int32_t lContextTypes, RpcString* pbstrImage, RpcString* pbstrRedir,
                         RpcString* pbstrHtml) {
  // Declared outside the lambda so that every attempt writes the same variable; the banner type is
  // dropped when the wrapper returns.
  int32_t bannerTypeId = 0;
  // The service may have counted a view, so a failure is made again only when RpcCallNeverRan
  // holds for it. For example, kRpcCallFailed returns after a single attempt, while
  // kRpcServerUnavailable may take all 3.
  return CallWithRetry(
      [&] {
        return RpcGetBanner(bstrCookie, lPageId, lPagePositionId, lContextTypes, &bannerTypeId,
                            pbstrImage, pbstrRedir, pbstrHtml);
      },
      RpcRepeat::kOnlyIfNeverRan);
}

int32_t CallRpcGetBannerPageCodeName(RpcString* bstrCookie, const RpcString& lpszPageCodeName,
                                     int32_t lPagePositionId, int32_t lContextTypes,
                                     RpcString* pbstrImage, RpcString* pbstrRedir,
                                     RpcString* pbstrHtml) {
  int32_t bannerTypeId = 0;
  return CallWithRetry(
      [&] {
        return RpcGetBannerPageCodeName(bstrCookie, lpszPageCodeName, lPagePositionId, lContextTypes,
                                        &bannerTypeId, pbstrImage, pbstrRedir, pbstrHtml);
      },
      RpcRepeat::kOnlyIfNeverRan);
}

int32_t CallRpcGetBannerEx(RpcString* bstrCookie, const RpcString& lpszZoneCodeName,
                           int32_t lContextTypes, RpcString* pbstrImage, RpcString* pbstrRedir,
                           RpcString* pbstrHtml) {
  int32_t bannerTypeId = 0;
  return CallWithRetry(
      [&] {
        return RpcGetBannerEx(bstrCookie, lpszZoneCodeName, lContextTypes, &bannerTypeId, pbstrImage,
                              pbstrRedir, pbstrHtml);
      },
      RpcRepeat::kOnlyIfNeverRan);
}

int32_t CallRpcGetBannerAdWare(RpcString* bstrCookie, const RpcString& lpszPageCategoryName,
                               int32_t lWidth, int32_t lHeight, int32_t lContextTypes,
                               RpcString* pbstrImage, RpcString* pbstrRedir, RpcString* pbstrHtml) {
  int32_t bannerTypeId = 0;
  return CallWithRetry(
      [&] {
        return RpcGetBannerAdWare(bstrCookie, lpszPageCategoryName, lWidth, lHeight, lContextTypes,
                                  &bannerTypeId, pbstrImage, pbstrRedir, pbstrHtml);
      },
      RpcRepeat::kOnlyIfNeverRan);
}

int32_t CallRpcAddImageCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId) {
  return CallWithRetry([&] { return RpcAddImageCount(lZoneId, lCampId, lOrderId, lBannerId); },
                       RpcRepeat::kOnlyIfNeverRan);
}

int32_t CallRpcAddClickCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId) {
  return CallWithRetry([&] { return RpcAddClickCount(lZoneId, lCampId, lOrderId, lBannerId); },
                       RpcRepeat::kOnlyIfNeverRan);
}

int32_t CallRpcServerTest(std::optional<RpcClock::time_point> deadline) {
  // The scope must exist before CallWithRetry starts, because the wrapper reads the caller's
  // deadline only once, as it begins.
  const CRpcDeadlineScope scope(deadline);
  // A server test does no harm when made twice, so any failure worth retrying is made again, up to
  // 3 attempts.
  return CallWithRetry([] { return RpcServerTest(); });
}

int32_t CallRpcReInitAllData(std::optional<RpcClock::time_point> deadline) {
  const CRpcDeadlineScope scope(deadline);
  return CallWithRetry([] { return RpcReInitAllData(); });
}

int32_t CallRpcGetModelLoad(std::optional<RpcClock::time_point> deadline, RpcString* pbstrLoadedAt,
                            int32_t* plLoadMilliseconds) {
  const CRpcDeadlineScope scope(deadline);
  // The output pointers are shared by all attempts; after a failure they hold whatever the last
  // answering attempt left there.
  return CallWithRetry([&] { return RpcGetModelLoad(pbstrLoadedAt, plLoadMilliseconds); });
}

}  // namespace velmora
