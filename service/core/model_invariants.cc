/*
 * Checks that the ad model's records point at each other consistently: each pointer is null or is
 * the record the model holds under the id the record names. Each weight list holds only its
 * owner's weights, and stored per-type totals equal the sums of those weights. Each zone is listed
 * once on its page and links each campaign at most once. ModelIsWhole walks weights, orders,
 * campaigns, pages and zones in that order and stops at the first failure, reading the model
 * without changing it.
 */
#include "service/core/model_invariants.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmora {

namespace {

// Null, or the record the model holds under the id the record names.
template <typename T>
bool IsNullOrHeld(const T* pointer, const T* held) {
  // A pointer to a record that has the right id but is not the one the model holds still fails.
  return pointer == nullptr || pointer == held;
}

bool WeightsAreHeldFor(const CAdModel& model, const std::vector<CBannerWeight*>& list,
                       int32_t lObjectId, int32_t lObjectTypeId) {
  // An empty list passes. Otherwise, each weight must name this owner and type, and be the very
  // object the model's lookup returns for that key.
  return std::all_of(list.begin(), list.end(), [&](const CBannerWeight* weight) {
    return weight->m_lObjectId == lObjectId && weight->m_lObjectTypeId == lObjectTypeId &&
           model.FindBannerWeight(lObjectId, lObjectTypeId, weight->m_lBannerId) == weight;
  });
}

bool PageIsWhole(const CAdModel& model, const CPage& page) {
  const bool ownZones =
      std::all_of(page.m_listZones.begin(), page.m_listZones.end(), [&](const CZone* zone) {
        return model.FindZone(zone->m_lZoneId) == zone && zone->m_pPage == &page;
      });
  // The page's capacity pointers must be exactly those the model picks for this page id.
  return ownZones && page.m_pCapacityHour == model.CapacityHourFor(page.m_lPageId) &&
         page.m_pCapacityDay == model.CapacityDayFor(page.m_lPageId) &&
         page.m_pCapacityWeek == model.CapacityWeekFor(page.m_lPageId);
}

bool ZoneIsWhole(const CAdModel& model, const CZone& zone) {
  return IsNullOrHeld(zone.m_pPagePosition, model.FindPagePosition(zone.m_lPagePositionId)) &&
         ZoneIsOnItsPage(model, zone) && ZoneLinksAreHeld(model, zone);
}

}  // namespace

bool WeightTotalsAreSums(const std::vector<CBannerWeight*>& list, const CTypeWeights& totals) {
  CTypeWeights sums;
  for (const CBannerWeight* weight : list) {
    // A null weight or a weight without its banner makes the totals uncheckable, so it fails.
    if (weight == nullptr || weight->m_pBanner == nullptr) return false;
    int32_t& sum = sums[weight->m_pBanner->m_lBannerTypeId];
    // Saturating keeps the check in step with totals that were themselves held to 32 bits.
    sum = SaturatingAdd(sum, weight->m_lBannerWeight);
  }
  for (const auto& [lBannerTypeId, total] : totals) {
    const auto found = sums.find(lBannerTypeId);
    // A type listed in totals but with no weights must have a total of 0.
    if (total != (found == sums.end() ? 0 : found->second)) return false;
  }
  // Every type that has weights must also appear in totals.
  return std::all_of(sums.begin(), sums.end(),
                     [&totals](const auto& sum) { return totals.contains(sum.first); });
}

bool IsRunningSumOf(const CCapacityHours& hourly, const CCapacityHours& runningSums) {
  int64_t sum = 0;
  for (size_t h = 0; h < hourly.size(); ++h) {
    // The sum is kept in 64 bits and clamped on each step: three hours of 1e9 reach 3e9, which
    // must be stored as 2147483647.
    sum += hourly[h];
    const int64_t held = std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max());
    if (runningSums[h] != held) return false;
  }
  return true;
}

bool ZoneLinksAreHeld(const CAdModel& model, const CZone& zone) {
  std::vector<const CCampaign*> seen;
  for (const auto& link : zone.m_listCampaigns) {
    const CCampaign* campaign = link->pCampaign;
    if (campaign == nullptr || model.FindCampaign(campaign->m_lCampId) != campaign) return false;
    // The same campaign linked twice to one zone fails; the check is quadratic in the number of
    // links.
    if (std::find(seen.begin(), seen.end(), campaign) != seen.end()) return false;
    seen.push_back(campaign);
  }
  return true;
}

bool ZoneIsOnItsPage(const CAdModel& model, const CZone& zone) {
  // A zone not attached to a page passes.
  if (zone.m_pPage == nullptr) return true;
  const auto& zones = zone.m_pPage->m_listZones;
  // The page must be the one held under the zone's page id, and it must list the zone exactly
  // once.
  return zone.m_pPage == model.FindPage(zone.m_lPageId) &&
         std::count(zones.begin(), zones.end(), &zone) == 1;
}

bool ModelIsWhole(const CAdModel& model) {
  for (const auto& weight : model.BannerWeights()) {
    if (!IsNullOrHeld(weight->m_pBanner, model.FindBanner(weight->m_lBannerId))) return false;
  }
  for (const auto& order : model.Orders()) {
    if (!IsNullOrHeld(order->m_pAdvertiser, model.FindAdvertiser(order->m_lAdId)) ||
        !WeightsAreHeldFor(model, order->m_listWeights, order->m_lOrderId, qvObjectTypeOrder) ||
        !WeightTotalsAreSums(order->m_listWeights, order->m_mapTypeWeights)) {
      return false;
    }
  }
  for (const auto& campaign : model.Campaigns()) {
    if (!IsNullOrHeld(campaign->m_pOrder, model.FindOrder(campaign->m_lOrderId)) ||
        !WeightsAreHeldFor(model, campaign->m_listWeights, campaign->m_lCampId,
                           qvObjectTypeCampaign) ||
        !WeightTotalsAreSums(campaign->m_listWeights, campaign->m_mapTypeWeights)) {
      return false;
    }
  }
  const auto pages = model.Pages();
  const auto zones = model.Zones();
  return std::all_of(pages.begin(), pages.end(),
                     [&model](const auto& page) { return PageIsWhole(model, *page); }) &&
         std::all_of(zones.begin(), zones.end(),
                     [&model](const auto& zone) { return ZoneIsWhole(model, *zone); });
}

}  // namespace velmora
