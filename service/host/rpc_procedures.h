// The server routines of the service interface: each one a thin frame of a
// trace line, a lock taken in one of three ways, the work, and the result.
//
//   Banner routines (RpcGetBanner, RpcGetBannerEx, RpcGetBannerAdWare,
//   RpcGetBannerPageCodeName): g_csBanner for the whole call, then one TRY
//   of g_csModel. The model answers only when the try succeeded, the RPC
//   server is started, the service is not paused and the model is ready;
//   otherwise the default-banner cache answers. They never wait for the
//   model, but for the microseconds in which a reload puts its new model in
//   service, and never fail. The call's log lines are written together once
//   g_csBanner is released.
//
//   Counting routines (RpcAddImageCount, RpcAddClickCount): g_csBanner and
//   one TRY of g_csModel, as a banner routine, to advance the counters of a
//   campaign paid by images (35) or clicks (30); then the event is queued
//   whatever the ids are. Banner and counting routines thus never find the
//   model busy because of each other.
//
//   Model and service routines (the rest but opnums 0, 1 and 38): g_csReload
//   and g_csModel, waiting behind a load, a reload or another change, for
//   the whole call. The two reloads (RpcReInitAllData, RpcReInitIntervals)
//   hold only g_csReload: the model in service goes on answering banner
//   requests until the new one takes its place.
//
//   RpcGetModelLoad: no lock of the model; it answers when the model in
//   service was loaded and how long that took (pbstrLoadedAt as "YYYY-MM-DD
//   HH:MM:SS" local time, plLoadMilliseconds), also while a reload runs;
//   both are left as they came until a load has read every table.
//
// A routine takes its call up once it holds its lock (the banner routines
// g_csBanner, the model and service routines theirs): one whose caller's
// deadline has passed by then (rpc_call_deadline.h) does nothing, counts
// nothing and returns kRpcCallTimedOut. The counting routines hold no lock
// that waits; the RPC server has dropped their calls that came too late.
//
// Outputs of the banner routines: bstrCookie and plBannerTypeId are always
// written; pbstrHtml, pbstrImage and pbstrRedir only when their bit of
// lContextTypes (1, 2, 4) is set, so an unasked in-out string comes back as
// sent and an unasked pbstrHtml as null.
//
// Thread-safe: the RPC run time calls the routines on up to 20 threads.
#ifndef VELMORA_SERVICE_HOST_RPC_PROCEDURES_H_
#define VELMORA_SERVICE_HOST_RPC_PROCEDURES_H_

#include <cstdint>

#include "service/core/object_refresh.h"
#include "service/selection/banner_request.h"
#include "shared/rpc/velmora_rpc_interface.h"

namespace velmora {

class CServiceModule;

class CRpcProcedures final : public IVelmoraRpcHandler {
 public:
  // `module` must outlive this object.
  explicit CRpcProcedures(CServiceModule& module) : m_module(module) {}
  CRpcProcedures(const CRpcProcedures&) = delete;
  CRpcProcedures& operator=(const CRpcProcedures&) = delete;

#define VELMORA_RPC_PROCEDURE_DECL(opnum, name, ...) \
  int32_t name(VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_DECL, __VA_ARGS__)) override;
  VELMORA_RPC_PROCEDURES(VELMORA_RPC_PROCEDURE_DECL)
#undef VELMORA_RPC_PROCEDURE_DECL

 private:
  // The banner routines' frame; `fromModel` (given the model, under
  // g_csModel) or else `fromCache` serves `reply`.
  template <typename FromModel, typename FromCache>
  int32_t ServeBanner(const char* traceLine, RpcString* bstrCookie, int32_t lContextTypes,
                      int32_t* plBannerTypeId, RpcString* pbstrImage, RpcString* pbstrRedir,
                      RpcString* pbstrHtml, FromModel&& fromModel, FromCache&& fromCache);
  // Whether a banner request may be answered from the model; the caller
  // holds g_csModel.
  bool ModelServes() const;
  CServeContext ServeContext();

  // Adds one view to the campaign when it is of `lCampTypeId` and the model
  // lock is free at once. False when the caller gave up while the count
  // waited behind banner requests: the count is then not taken.
  bool AdvancePaidCampaign(int32_t lCampId, int lCampTypeId);

  // The model and service routines' frame: g_csReload, g_csModel, the
  // trace line, the work.
  template <typename Work>
  int32_t ChangeModel(const char* traceLine, Work&& work);
  // The reloads' frame: g_csReload, the trace line, the work.
  template <typename Work>
  int32_t Reload(const char* traceLine, Work&& work);
  CRefreshContext RefreshContext() const;

  CServiceModule& m_module;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_HOST_RPC_PROCEDURES_H_
