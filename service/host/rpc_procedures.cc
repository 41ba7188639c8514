#include "service/host/rpc_procedures.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/rpc/rpc_call_deadline.h"
#include "service/core/model_invariants.h"
#include "service/core/object_refresh.h"
#include "service/host/service_module.h"
#include "service/selection/banner_selection.h"
#include "service/selection/default_banners.h"
#include "service/selection/zone_lookup.h"
#include "shared/log/log_line_group.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// A null string reads as an empty text.
const std::string& TextOf(const RpcString& value) {
  static const std::string kEmpty;
  return value.has_value() ? *value : kEmpty;
}

// A procedure's trace line: `traceLine` is a literal, so the line keeps
// only the pointer and is made on the log writer's thread.
void TraceCall(const char* traceLine) {
  WriteLogLater(LOG_TRACE, [traceLine](CLogText& text) { text.Append(traceLine); });
}

// The counting routines' trace line.
enum class CountKind { kImage, kClick };

void TraceCount(CountKind kind, int32_t lZoneId, int32_t lCampId, int32_t lOrderId,
                int32_t lBannerId) {
  WriteLogLater(LOG_TRACE, [=](CLogText& text) {
    text.Format(kind == CountKind::kImage
                    ? "Remote Procedure Call: RpcAddImageCount()\r\n"
                      "lZoneId = %ld, lCampId = %ld, lOrderId = %ld, lBannerId = %ld\r\n"
                    : "Remote Procedure Call: RpcAddClickCount()\r\n"
                      "lZoneId = %ld, lCampId = %ld, lOrderId = %ld, lBannerId = %ld\r\n",
                static_cast<long>(lZoneId), static_cast<long>(lCampId),
                static_cast<long>(lOrderId), static_cast<long>(lBannerId));
  });
}

}  // namespace

// ---- The banner routines ----

bool CRpcProcedures::ModelServes() const {
  g_csModel.AssertHeld();
  return m_module.RpcServer().RpcState() == kRpcStateStarted && !m_module.m_bPaused.load() &&
         m_module.m_nModelState.load() == kModelStateReady;
}

CServeContext CRpcProcedures::ServeContext() {
  return CServeContext{m_module.DefaultBanners(),
                       m_module.Placeholders(),
                       m_module.RequestLines(),
                       {m_module.Settings().m_szImageSource, m_module.LinkSigner()},
                       m_module.StatisticsPort(),
                       m_module.ReInitPeriod()};
}

template <typename FromModel, typename FromCache>
int32_t CRpcProcedures::ServeBanner(const char* traceLine, RpcString* bstrCookie,
                                    int32_t lContextTypes, int32_t* plBannerTypeId,
                                    RpcString* pbstrImage, RpcString* pbstrRedir,
                                    RpcString* pbstrHtml, FromModel&& fromModel,
                                    FromCache&& fromCache) {
  CBannerReply reply;
  {
    CLock<CSpinningMutex> banner(g_csBanner);
    // Banner requests wait here one behind the other: a caller may have
    // given up meanwhile, and its banner is then neither served nor counted.
    if (RpcServedCallExpired()) return kRpcCallTimedOut;
    // The call's trace line and its banner's line stand together in the
    // log, in the order the calls were served.
    CLogLineGroup callLines;
    if (bstrCookie->has_value()) reply.cookie = std::move(**bstrCookie);
    TraceCall(traceLine);
    CServeContext context = ServeContext();
    bool served = false;
    // Never wait for the model: a load or a model change may hold it for
    // long. A reload that puts its new model in service holds it for
    // microseconds only, and the new model answers.
    if (m_module.Exchange().TryLockForServing(g_csModel)) {
      CLock<CRecursiveMutex> model(g_csModel, std::adopt_lock);
      if (ModelServes()) {
        fromModel(context, m_module.Model(), reply);
        served = true;
      }
    }
    if (!served) fromCache(context, reply);
  }

  *bstrCookie = std::move(reply.cookie);
  if ((lContextTypes & qvContextTypeHtml) != 0) {
    *pbstrHtml = std::move(reply.html);
  } else if ((lContextTypes & qvContextTypePlaceName) != 0) {
    *pbstrHtml = std::move(reply.placeName);
  }
  if ((lContextTypes & qvContextTypeImage) != 0) *pbstrImage = std::move(reply.image);
  if ((lContextTypes & qvContextTypeRedir) != 0) *pbstrRedir = std::move(reply.redir);
  *plBannerTypeId = reply.lBannerTypeId;
  return 0;
}

int32_t CRpcProcedures::RpcGetBanner(RpcString* bstrCookie, int32_t lPageId,
                                     int32_t lPagePositionId, int32_t lContextTypes,
                                     int32_t* plBannerTypeId, RpcString* pbstrImage,
                                     RpcString* pbstrRedir, RpcString* pbstrHtml) {
  return ServeBanner(
      "Remote Procedure Call: RpcGetBanner()\r\n", bstrCookie, lContextTypes, plBannerTypeId,
      pbstrImage, pbstrRedir, pbstrHtml,
      [&](CServeContext& context, const CAdModel& model, CBannerReply& reply) {
        const CZone* zone = GetZone(model, context.requestLines, lPageId, lPagePositionId);
        GetBanner(context, model, zone, lContextTypes, reply);
      },
      [&](CServeContext& context, CBannerReply& reply) {
        GetBannerDefault(context, lPageId, lPagePositionId, lContextTypes, reply);
      });
}

int32_t CRpcProcedures::RpcGetBannerEx(RpcString* bstrCookie, const RpcString& lpszZoneCodeName,
                                       int32_t lContextTypes, int32_t* plBannerTypeId,
                                       RpcString* pbstrImage, RpcString* pbstrRedir,
                                       RpcString* pbstrHtml) {
  const std::string& zoneCodeName = TextOf(lpszZoneCodeName);
  return ServeBanner(
      "Remote Procedure Call: RpcGetBannerEx()\r\n", bstrCookie, lContextTypes, plBannerTypeId,
      pbstrImage, pbstrRedir, pbstrHtml,
      [&](CServeContext& context, const CAdModel& model, CBannerReply& reply) {
        const CZone* zone = GetZone(model, context.requestLines, zoneCodeName);
        GetBanner(context, model, zone, lContextTypes, reply);
        if (zone != nullptr) reply.placeName = zone->m_strZoneCodeName;
      },
      [&](CServeContext& context, CBannerReply& reply) {
        GetBannerDefault(context, zoneCodeName, lContextTypes, reply);
      });
}

int32_t CRpcProcedures::RpcGetBannerAdWare(RpcString* bstrCookie,
                                           const RpcString& lpszPageCategoryName, int32_t lWidth,
                                           int32_t lHeight, int32_t lContextTypes,
                                           int32_t* plBannerTypeId, RpcString* pbstrImage,
                                           RpcString* pbstrRedir, RpcString* pbstrHtml) {
  const std::string& categoryName = TextOf(lpszPageCategoryName);
  return ServeBanner(
      "Remote Procedure Call: RpcGetBannerAdWare()\r\n", bstrCookie, lContextTypes, plBannerTypeId,
      pbstrImage, pbstrRedir, pbstrHtml,
      [&](CServeContext& context, const CAdModel& model, CBannerReply& reply) {
        const CZone* zone = GetZone(model, context.requestLines, categoryName, lWidth, lHeight);
        GetBanner(context, model, zone, lContextTypes, reply);
      },
      [&](CServeContext& context, CBannerReply& reply) {
        GetBannerDefault(context, categoryName, lWidth, lHeight, lContextTypes, reply);
      });
}

int32_t CRpcProcedures::RpcGetBannerPageCodeName(RpcString* bstrCookie,
                                                 const RpcString& lpszPageCodeName,
                                                 int32_t lPagePositionId, int32_t lContextTypes,
                                                 int32_t* plBannerTypeId, RpcString* pbstrImage,
                                                 RpcString* pbstrRedir, RpcString* pbstrHtml) {
  const std::string& pageCodeName = TextOf(lpszPageCodeName);
  return ServeBanner(
      "Remote Procedure Call: RpcGetBannerPageCodeName()\r\n", bstrCookie, lContextTypes,
      plBannerTypeId, pbstrImage, pbstrRedir, pbstrHtml,
      [&](CServeContext& context, const CAdModel& model, CBannerReply& reply) {
        const CZone* zone = GetZone(model, context.requestLines, pageCodeName, lPagePositionId);
        GetBanner(context, model, zone, lContextTypes, reply);
        if (zone != nullptr && zone->m_pPage != nullptr) reply.placeName = zone->m_pPage->m_strPageCodeName;
      },
      [&](CServeContext& context, CBannerReply& reply) {
        GetBannerDefault(context, pageCodeName, lPagePositionId, lContextTypes, reply);
      });
}

// ---- The counting routines ----

bool CRpcProcedures::AdvancePaidCampaign(int32_t lCampId, int lCampTypeId) {
  // Taken as a banner request takes it, so the two never find the model
  // held by each other: under a steady stream of banners most counts would
  // skip the counters of the campaign they pay, and a banner arriving while
  // a count held the model would be answered from the default-banner cache
  // (often empty). The model is busy for them only while a load, a model
  // change or the pacing step runs.
  CLock<CSpinningMutex> banner(g_csBanner);
  if (RpcServedCallExpired()) return false;
  if (!m_module.Exchange().TryLockForServing(g_csModel)) return true;
  CLock<CRecursiveMutex> model(g_csModel, std::adopt_lock);
  CCampaign* campaign = m_module.Model().FindCampaign(lCampId);
  if (campaign == nullptr || campaign->m_bCampTypeId != lCampTypeId) return true;
  campaign->m_lViewedInterval = SaturatingAdd(campaign->m_lViewedInterval, 1);
  campaign->m_lViewedToday = SaturatingAdd(campaign->m_lViewedToday, 1);
  campaign->m_lViewed = SaturatingAdd(campaign->m_lViewed, 1);
  return true;
}

int32_t CRpcProcedures::RpcAddImageCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId,
                                         int32_t lBannerId) {
  TraceCount(CountKind::kImage, lZoneId, lCampId, lOrderId, lBannerId);
  if (!AdvancePaidCampaign(lCampId, qvCampTypeImages)) return kRpcCallTimedOut;
  m_module.PendingStatistics().AddImageCount(lZoneId, lCampId, lOrderId, lBannerId);
  return 0;
}

int32_t CRpcProcedures::RpcAddClickCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId,
                                         int32_t lBannerId) {
  TraceCount(CountKind::kClick, lZoneId, lCampId, lOrderId, lBannerId);
  if (!AdvancePaidCampaign(lCampId, qvCampTypeClicks)) return kRpcCallTimedOut;
  m_module.PendingStatistics().AddClickCount(lZoneId, lCampId, lOrderId, lBannerId);
  return 0;
}

// ---- The server routines ----

int32_t CRpcProcedures::RpcServerStartup() { return m_module.RpcServer().RpcServerStartup(); }

int32_t CRpcProcedures::RpcServerShutdown() { return m_module.Life().RpcServerShutdownCalled(); }

// ---- The model and service routines ----

template <typename Work>
int32_t CRpcProcedures::ChangeModel(const char* traceLine, Work&& work) {
  CLock<CMutex> reload(g_csReload);
  CLock<CRecursiveMutex> model(g_csModel);
  // Behind a reload the caller may have given up: the change is not made.
  if (RpcServedCallExpired()) return kRpcCallTimedOut;
  TraceCall(traceLine);
  const int32_t result = work();
  assert(ModelIsWhole(m_module.Model()));
  return result;
}

template <typename Work>
int32_t CRpcProcedures::Reload(const char* traceLine, Work&& work) {
  CLock<CMutex> reload(g_csReload);
  if (RpcServedCallExpired()) return kRpcCallTimedOut;
  TraceCall(traceLine);
  return work();
}

int32_t CRpcProcedures::RpcReInitIntervals() {
  return Reload("Remote Procedure Call: RpcReInitIntervals()\r\n", [&]() REQUIRES(g_csReload) {
    m_module.ReInitAllIntervals(m_module.ReInitPeriod());
    return 0;
  });
}

int32_t CRpcProcedures::RpcSetAdvInterval(int32_t lMinutes) {
  return ChangeModel("Remote Procedure Call: RpcSetAdvInterval()\r\n",
                     [&] { return m_module.SetReInitPeriodMinutes(lMinutes) ? 0 : E_FAIL; });
}

int32_t CRpcProcedures::RpcReInitAllData() {
  return Reload("Remote Procedure Call: RpcReInitAllData()\r\n", [&]() REQUIRES(g_csReload) {
    return m_module.ReInitAllData() == 1 ? 0 : E_FAIL;
  });
}

int32_t CRpcProcedures::RpcServerTest() {
  return ChangeModel("Remote Procedure Call: RpcServerTest()\r\n", [] { return 0; });
}

int32_t CRpcProcedures::RpcGetModelLoad(RpcString* pbstrLoadedAt, int32_t* plLoadMilliseconds) {
  TraceCall("Remote Procedure Call: RpcGetModelLoad()\r\n");
  if (const std::optional<CModelLoad> load = m_module.LoadStamp().Last()) {
    *pbstrLoadedAt = load->loadedAt.ToIsoText();
    *plLoadMilliseconds = static_cast<int32_t>(
        std::min<int64_t>(load->took.count(), std::numeric_limits<int32_t>::max()));
  }
  return 0;
}

// The RPC server runs on until the shutdown order; what is counted so far
// goes to the disk at once all the same.
int32_t CRpcProcedures::RpcServiceShutdown() {
  return ChangeModel("Remote Procedure Call: RpcServiceShutdown()\r\n", [&] {
    m_module.PendingStatistics().DumpAll();
    return m_module.RaiseShutdownSignal() ? 0 : E_FAIL;
  });
}

// The per-object routines: the refresh of one object (object_refresh.h).
// Add and Update answer what the refresh answers; Delete always 0.

CRefreshContext CRpcProcedures::RefreshContext() const {
  return CRefreshContext{m_module.Settings().m_nDbKind, m_module.ReInitPeriod()};
}

int32_t CRpcProcedures::RpcAddAdvertiser(int32_t lAdvertiserId) {
  return ChangeModel("Remote Procedure Call: RpcAddAdvertiser()\r\n", [&]() REQUIRES(g_csModel) {
    return AddAdvertiser(m_module.Model(), lAdvertiserId);
  });
}

int32_t CRpcProcedures::RpcAddBanner(int32_t lBannerId) {
  return ChangeModel("Remote Procedure Call: RpcAddBanner()\r\n",
                     [&]() REQUIRES(g_csModel) { return AddBanner(m_module.Model(), lBannerId); });
}

int32_t CRpcProcedures::RpcAddBannerWeight(int32_t lObjectId, int32_t lObjectTypeId,
                                           int32_t lBannerId) {
  return ChangeModel("Remote Procedure Call: RpcAddBannerWeight()\r\n", [&]() REQUIRES(g_csModel) {
    return AddBannerWeight(m_module.Model(), lObjectId, lObjectTypeId, lBannerId);
  });
}

int32_t CRpcProcedures::RpcAddCampaign(int32_t lCampId) {
  return ChangeModel("Remote Procedure Call: RpcAddCampaign()\r\n", [&]() REQUIRES(g_csModel) {
    return AddCampaign(m_module.Model(), lCampId, RefreshContext());
  });
}

int32_t CRpcProcedures::RpcAddPage(int32_t lPageId) {
  return ChangeModel("Remote Procedure Call: RpcAddPage()\r\n", [&]() REQUIRES(g_csModel) {
    return AddPage(m_module.Model(), lPageId, RefreshContext());
  });
}

int32_t CRpcProcedures::RpcAddPageCapacities(int32_t lPageId) {
  return ChangeModel("Remote Procedure Call: RpcAddPageCapacities()\r\n",
                     [&]() REQUIRES(g_csModel) {
                       return AddPageCapacities(m_module.Model(), lPageId, RefreshContext());
                     });
}

int32_t CRpcProcedures::RpcAddPageCapacitiesDay(int32_t lPageId) {
  return ChangeModel("Remote Procedure Call: RpcAddPageCapacitiesDay()\r\n",
                     [&]() REQUIRES(g_csModel) {
                       return AddPageCapacitiesDay(m_module.Model(), lPageId, RefreshContext());
                     });
}

int32_t CRpcProcedures::RpcAddZone(int32_t lZoneId) {
  return ChangeModel("Remote Procedure Call: RpcAddZone()\r\n", [&]() REQUIRES(g_csModel) {
    return AddZone(m_module.Model(), lZoneId, RefreshContext());
  });
}

int32_t CRpcProcedures::RpcUpdateAdvertiser(int32_t lAdvertiserId) {
  return ChangeModel("Remote Procedure Call: RpcUpdateAdvertiser()\r\n", [&]() REQUIRES(g_csModel) {
    return UpdateAdvertiser(m_module.Model(), lAdvertiserId);
  });
}

int32_t CRpcProcedures::RpcUpdateBanner(int32_t lBannerId) {
  return ChangeModel("Remote Procedure Call: RpcUpdateBanner()\r\n", [&]() REQUIRES(g_csModel) {
    return UpdateBanner(m_module.Model(), lBannerId);
  });
}

int32_t CRpcProcedures::RpcUpdateBannerWeight(int32_t lObjectId, int32_t lObjectTypeId,
                                              int32_t lBannerId) {
  return ChangeModel(
      "Remote Procedure Call: RpcUpdateBannerWeight()\r\n", [&]() REQUIRES(g_csModel) {
        return UpdateBannerWeight(m_module.Model(), lObjectId, lObjectTypeId, lBannerId);
      });
}

int32_t CRpcProcedures::RpcUpdateCampaign(int32_t lCampId) {
  return ChangeModel("Remote Procedure Call: RpcUpdateCampaign()\r\n", [&]() REQUIRES(g_csModel) {
    return UpdateCampaign(m_module.Model(), lCampId, RefreshContext());
  });
}

int32_t CRpcProcedures::RpcUpdatePage(int32_t lPageId) {
  return ChangeModel("Remote Procedure Call: RpcUpdatePage()\r\n", [&]() REQUIRES(g_csModel) {
    return UpdatePage(m_module.Model(), lPageId, RefreshContext());
  });
}

int32_t CRpcProcedures::RpcUpdatePageCapacity(int32_t lPageId) {
  return ChangeModel("Remote Procedure Call: RpcUpdatePageCapacity()\r\n",
                     [&]() REQUIRES(g_csModel) {
                       return UpdatePageCapacity(m_module.Model(), lPageId, RefreshContext());
                     });
}

int32_t CRpcProcedures::RpcUpdatePageCapacityDay(int32_t lPageId) {
  return ChangeModel("Remote Procedure Call: RpcUpdatePageCapacityDay()\r\n",
                     [&]() REQUIRES(g_csModel) {
                       return UpdatePageCapacityDay(m_module.Model(), lPageId, RefreshContext());
                     });
}

int32_t CRpcProcedures::RpcUpdateZone(int32_t lZoneId) {
  return ChangeModel("Remote Procedure Call: RpcUpdateZone()\r\n", [&]() REQUIRES(g_csModel) {
    return UpdateZone(m_module.Model(), lZoneId, RefreshContext());
  });
}

int32_t CRpcProcedures::RpcDeleteAdvertiser(int32_t lAdvertiserId) {
  return ChangeModel("Remote Procedure Call: RpcDeleteAdvertiser()\r\n", [&]() REQUIRES(g_csModel) {
    DeleteAdvertiser(m_module.Model(), lAdvertiserId);
    return 0;
  });
}

int32_t CRpcProcedures::RpcDeleteBanner(int32_t lBannerId) {
  return ChangeModel("Remote Procedure Call: RpcDeleteBanner()\r\n", [&]() REQUIRES(g_csModel) {
    DeleteBanner(m_module.Model(), lBannerId);
    return 0;
  });
}

int32_t CRpcProcedures::RpcDeleteBannerWeight(int32_t lObjectId, int32_t lObjectTypeId,
                                              int32_t lBannerId) {
  return ChangeModel("Remote Procedure Call: RpcDeleteBannerWeight()\r\n",
                     [&]() REQUIRES(g_csModel) {
                       DeleteBannerWeight(m_module.Model(), lObjectId, lObjectTypeId, lBannerId);
                       return 0;
                     });
}

int32_t CRpcProcedures::RpcDeleteCampaign(int32_t lCampId) {
  return ChangeModel("Remote Procedure Call: RpcDeleteCampaign()\r\n", [&]() REQUIRES(g_csModel) {
    DeleteCampaign(m_module.Model(), lCampId, RefreshContext());
    return 0;
  });
}

int32_t CRpcProcedures::RpcDeleteCampaignZone(int32_t lCampId, int32_t lZoneId) {
  return ChangeModel("Remote Procedure Call: RpcDeleteCampaignZone()\r\n",
                     [&]() REQUIRES(g_csModel) {
                       DeleteCampaignZone(m_module.Model(), lCampId, lZoneId);
                       return 0;
                     });
}

int32_t CRpcProcedures::RpcDeletePage(int32_t lPageId) {
  return ChangeModel("Remote Procedure Call: RpcDeletePage()\r\n", [&]() REQUIRES(g_csModel) {
    DeletePage(m_module.Model(), lPageId, RefreshContext());
    return 0;
  });
}

int32_t CRpcProcedures::RpcDeletePageCapacity(int32_t lPageId) {
  return ChangeModel("Remote Procedure Call: RpcDeletePageCapacity()\r\n",
                     [&]() REQUIRES(g_csModel) {
                       DeletePageCapacity(m_module.Model(), lPageId, RefreshContext());
                       return 0;
                     });
}

int32_t CRpcProcedures::RpcDeletePageCapacityDay(int32_t lPageId) {
  return ChangeModel("Remote Procedure Call: RpcDeletePageCapacityDay()\r\n",
                     [&]() REQUIRES(g_csModel) {
                       DeletePageCapacityDay(m_module.Model(), lPageId, RefreshContext());
                       return 0;
                     });
}

int32_t CRpcProcedures::RpcDeleteZone(int32_t lZoneId) {
  return ChangeModel("Remote Procedure Call: RpcDeleteZone()\r\n", [&]() REQUIRES(g_csModel) {
    DeleteZone(m_module.Model(), lZoneId, RefreshContext());
    return 0;
  });
}

}  // namespace velmora
