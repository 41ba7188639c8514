// The client calls of the extensions: each procedure they use wrapped in the
// common retry rule, so a web request survives a service that is briefly
// away and never sees an exception.
//
// CallWithRetry: up to 3 attempts; after every failed attempt (a negative
// result, or an exception, which leaves the previous result in place) a pause
// of 150 ms, the last attempt included; a result of zero or more is returned
// at once. Returns the last result that came back, or E_FAIL when no attempt
// returned one. A service that cannot be reached costs 3 attempts and 450
// ms. The attempts and pauses of a caller with a deadline
// (rpc_call_deadline.h: the web host gives each request one) end by it: a
// pause is cut to what is left of it, and once it has passed the wrapper
// returns the last result without a further pause or attempt, so the
// deadline is the most its request waits, however the attempts fail. A
// failure that an attempt made at once would meet again is not retried
// either (RpcFailureWorthRetrying).
//
// A call that counts (a banner's page view, an image load, a click) is not
// made again once it may have run: a retry after a connection broke with
// the request sent whole, or after the service answered, would count again
// what it may have counted already, though the browser gets one answer. It
// is retried only when it surely never ran (RpcCallNeverRan: the request
// did not reach the service whole, or the service refused it before any
// procedure), as a proxy passes a request that changes something to the
// next server only when the first never got it. The administration's
// calls, which do no harm made twice, follow the whole rule.
//
// The wrappers bind through DefaultVelmoraRpcClient(), hold no address, keep
// no state of their own and may run on any number of threads at once.
// Strings that come back belong to the caller; on a failed call they hold
// whatever the last answered attempt left (or what the caller put there).
#ifndef VELMORA_SHARED_RPC_RPC_CLIENT_H_
#define VELMORA_SHARED_RPC_RPC_CLIENT_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/rpc/rpc_call_deadline.h"
#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/rpc/rpc_status.h"
#include "shared/rpc/velmora_rpc_interface.h"

namespace velmora {

inline constexpr int kRpcCallAttempts = 3;
inline constexpr std::chrono::milliseconds kRpcRetryPause{150};

// On a fiber of the web host's loops the pause suspends only that call.
inline void SleepForRetry(std::chrono::milliseconds pause) {
  if (PauseOnLoop(static_cast<int>(pause.count()))) return;
  std::this_thread::sleep_for(pause);
}

// Whether a failed call may succeed when made again: not once its deadline
// has passed, nor when the service refused the caller, the two sides do not
// speak one protocol, or the call can never fit or be served.
constexpr bool RpcFailureWorthRetrying(int32_t status) {
  return status != kRpcCallTimedOut && status != kRpcAccessDenied && status != kRpcProtocolError &&
         status != kRpcBadStubData && status != kRpcProcnumOutOfRange && status != kRpcInvalidEndpointFormat;
}

// Whether a failed call surely never ran: its request did not reach the
// service whole (the service runs only whole requests), or the service
// refused it before any procedure.
constexpr bool RpcCallNeverRan(int32_t status) {
  return status == kRpcServerUnavailable || status == kRpcUnknownInterface || status == kRpcEntryNotFound ||
         status == kRpcNameServiceUnavailable;
}

// Which failed calls a wrapper makes again: any that may pass, or, for a
// call that counts, only one that surely never ran.
enum class RpcRepeat { kAnyFailure, kOnlyIfNeverRan };

// `call` returns int32_t; `pause` takes the pause (tests count the pauses).
// The deadline is the caller's as the wrapper starts.
template <typename Call, typename Pause>
int32_t CallWithRetry(Call&& call, Pause&& pause, RpcRepeat repeat = RpcRepeat::kAnyFailure) {
  const std::optional<RpcClock::time_point> deadline = RpcCallerDeadline();
  const auto left = [&] { return std::chrono::ceil<std::chrono::milliseconds>(*deadline - RpcClock::now()); };
  const bool onlyIfNeverRan = repeat == RpcRepeat::kOnlyIfNeverRan;
  int32_t status = E_FAIL;
  for (int attempt = 1; attempt <= kRpcCallAttempts; ++attempt) {
    try {
      status = call();
      if (status >= 0 || !RpcFailureWorthRetrying(status)) return status;
      if (onlyIfNeverRan && !RpcCallNeverRan(status)) return status;
    } catch (...) {
      // A raising attempt counts as failed and keeps the previous status;
      // what it did is unknown, so a call that counts ends with it.
      if (onlyIfNeverRan) return status;
    }
    if (!deadline) {
      pause(kRpcRetryPause);
      continue;
    }
    if (left().count() > 0) pause(std::min(kRpcRetryPause, left()));
    if (left().count() <= 0) return status;
  }
  return status;
}

template <typename Call>
int32_t CallWithRetry(Call&& call, RpcRepeat repeat = RpcRepeat::kAnyFailure) {
  return CallWithRetry(std::forward<Call>(call), SleepForRetry, repeat);
}

// Delivery: the banner procedures, which count the view of the banner
// they choose. `bstrCookie` goes in as the browser's
// Cookie header (null when there was none) and comes back empty or as
// Set-Cookie lines. The banner type is the wrapper's own and is discarded.
int32_t CallRpcGetBanner(RpcString* bstrCookie, int32_t lPageId, int32_t lPagePositionId,
                         int32_t lContextTypes, RpcString* pbstrImage, RpcString* pbstrRedir,
                         RpcString* pbstrHtml);
int32_t CallRpcGetBannerPageCodeName(RpcString* bstrCookie, const RpcString& lpszPageCodeName,
                                     int32_t lPagePositionId, int32_t lContextTypes,
                                     RpcString* pbstrImage, RpcString* pbstrRedir,
                                     RpcString* pbstrHtml);
int32_t CallRpcGetBannerEx(RpcString* bstrCookie, const RpcString& lpszZoneCodeName,
                           int32_t lContextTypes, RpcString* pbstrImage, RpcString* pbstrRedir,
                           RpcString* pbstrHtml);
int32_t CallRpcGetBannerAdWare(RpcString* bstrCookie, const RpcString& lpszPageCategoryName,
                               int32_t lWidth, int32_t lHeight, int32_t lContextTypes,
                               RpcString* pbstrImage, RpcString* pbstrRedir, RpcString* pbstrHtml);

// Counting.
int32_t CallRpcAddImageCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId);
int32_t CallRpcAddClickCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId);

// Administration and setup: each call, its retries included, ends by
// `deadline` (none: it waits as long as the service takes).
int32_t CallRpcServerTest(std::optional<RpcClock::time_point> deadline = std::nullopt);
int32_t CallRpcReInitAllData(std::optional<RpcClock::time_point> deadline = std::nullopt);
// When the model in service was loaded, and in how many milliseconds;
// *pbstrLoadedAt stays null while the service has loaded none whole.
int32_t CallRpcGetModelLoad(std::optional<RpcClock::time_point> deadline, RpcString* pbstrLoadedAt,
                            int32_t* plLoadMilliseconds);

}  // namespace velmora

#endif  // VELMORA_SHARED_RPC_RPC_CLIENT_H_
