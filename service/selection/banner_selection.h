// Campaign and banner selection: the heart of banner delivery.
//
// For one zone GetBanner walks the zone's campaign links in their stored
// order and takes the first campaign that passes, in this order:
//   1. its delivery type: a paced campaign while its views this interval
//      stay below the planned views times the elapsed part of the interval;
//      a percentage campaign by a draw against its percentage; a free
//      campaign by a coin toss, except the zone's last link, which passes;
//   2. its time-of-day window;
//   3. its weekday set;
//   4. the browser's frequency caps, carried in cookies (frequency_cookies.h).
// It then draws one of the campaign's banners by weight (GetBannerWeight),
// writes the updated cap cookies, counts the view, prepares the markup and
// addresses (banner_markup.h) and reports a page view. A missing or stale
// zone, or nothing to serve, is answered from the default-banner cache or
// with the empty answer.
//
// Draws come from the project random source (r = Rand() / 32767.0) and the
// time from the process clock, read once per request; tests fix both.
//
// The caller holds the banner lock and the model lock: selection advances
// the chosen campaign's counters without locking. It does no database
// access and no I/O except the error lines the outcomes below name, each at
// most once a minute per place (request_line_log.h); trace lines are
// formatted only when logging is on.
#ifndef VELMORA_SERVICE_SELECTION_BANNER_SELECTION_H_
#define VELMORA_SERVICE_SELECTION_BANNER_SELECTION_H_

#include <cstdint>

#include "service/core/ad_model.h"
#include "service/selection/banner_request.h"
#include "shared/log/date_time.h"

namespace velmora {

// The daily window test of campaigns and banner weights. A null bound is no
// bound; the end is exclusive; a window whose start lies after its end runs
// over midnight. Only the time of day of each value counts.
bool IsInTimeWindow(const CDateTime& from, const CDateTime& to, const CDateTime& timeOfDay);

// One banner weight of the campaign whose banner has the banner type and
// whose window holds `timeOfDay`, or null (logged). The campaign's own
// weights are used when it has any, else its order's. A single weight is
// taken without a draw; among several, one draw picks by cumulative weight
// against the owner's total for the type (100 when it has none), and a
// pick outside its window passes the turn to the next weight of the type.
// A banner request passes `requestLines`, which keeps its "Banner weight is
// null" line to once a minute per campaign and type (request_line_log.h).
CBannerWeight* GetBannerWeight(const CCampaign* campaign, int32_t lBannerTypeId,
                               const CDateTime& timeOfDay,
                               CRequestLineLog* requestLines = nullptr);

// Serves one banner request for `zone` of `model` (what GetZone returned;
// may be null) into `reply` (see CBannerReply): reply.cookie holds the
// Cookie header on entry and the Set-Cookie lines, or nothing, on return.
void GetBanner(CServeContext& context, const CAdModel& model, const CZone* zone,
               int32_t lContextTypes, CBannerReply& reply);

}  // namespace velmora

#endif  // VELMORA_SERVICE_SELECTION_BANNER_SELECTION_H_
