// The statements of the statistics report's levels (CStatReport), apart
// from the building of its sections and rows. The orders and campaigns
// levels, the report's widest, are also run by the benchmark that checks
// their plans.
//
//   statement                  rows                      narrowed for a caller
//   StatAdvertiserQuery        the report's advertiser   without rights on all
//   StatOrderQuery             the report's order        pages: to what has a
//   StatOrdersQuery            an advertiser's orders    campaign in the zones
//   StatCampaignsQuery         an order's campaigns      it may see
//   StatZoneAdvertisersQuery   the advertisers with a    without rights on all
//                              campaign in a zone        advertisers: to those
//                                                        it may see
//   StatZoneOrdersQuery        an advertiser's orders    (the zone decides)
//                              with a campaign in a zone
//
// `permittedZones` and `permittedAds` are the id lists (id_list.h) of a
// caller who may not see all pages or all advertisers; no value: no limit.
#ifndef VELMORA_ADMIN_STATS_STAT_REPORT_QUERY_H_
#define VELMORA_ADMIN_STATS_STAT_REPORT_QUERY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "admin/stats/stat_totals.h"

namespace velmora {

CStatQuery StatAdvertiserQuery(int32_t adId, const std::optional<std::string>& permittedZones);
CStatQuery StatOrderQuery(int32_t orderId, const std::optional<std::string>& permittedZones);
CStatQuery StatOrdersQuery(int32_t adId, const std::optional<std::string>& permittedZones);
// `zoneId` limits the campaigns to one zone (the zone report), in place of
// `permittedZones`.
CStatQuery StatCampaignsQuery(int32_t orderId, const std::optional<std::string>& permittedZones,
                              std::optional<int32_t> zoneId);
CStatQuery StatZoneAdvertisersQuery(int32_t zoneId, const std::optional<std::string>& permittedAds);
CStatQuery StatZoneOrdersQuery(int32_t adId, int32_t zoneId);

}  // namespace velmora

#endif  // VELMORA_ADMIN_STATS_STAT_REPORT_QUERY_H_
