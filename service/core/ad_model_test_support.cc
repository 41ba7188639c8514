/*
 * Checks that a CAdModel's containers agree with each other. It first gathers the record addresses
 * owned by each list into sets. It then walks every lookup map, checking that each entry is keyed
 * by its record's current fields and points at an owned record. Next it follows each cross-link
 * (order to advertiser, campaign to order, zone to page and position, page to zones, weight to
 * banner) and compares ids. It also recomputes every order's and campaign's per-type weight
 * totals. Failures are reported through gtest, so one call can report many broken invariants at
 * once.
 */
#include "service/core/ad_model_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora {

namespace {

// Collects the raw address of each record in the list. Duplicate addresses collapse in the set, so
// a record listed twice makes the set smaller than the list.
template <typename T>
std::set<const void*> Held(CRecords<T> list) {
  std::set<const void*> held;
  for (const auto& record : list) held.insert(record.get());
  return held;
}

}  // namespace

// The set of owned addresses for each kind is built once here and reused by every membership check
// below.
void CAdModelInspector::ExpectConsistent(const CAdModel& m) {
  const auto advertisers = Held(m.Advertisers());
  const auto banners = Held(m.Banners());
  const auto weights = Held(m.BannerWeights());
  const auto campaigns = Held(m.Campaigns());
  const auto orders = Held(m.Orders());
  const auto positions = Held(m.PagePositions());
  const auto pages = Held(m.Pages());
  const auto zones = Held(m.Zones());

  // Each record is owned once, and each id names one record.
  const auto expectOnePerKey = [](const auto& map, const auto& list, const auto& held,
                                  const char* kind) {
    // A held size below the list size means one pointer is listed twice. A map size different from
    // the list size means records and keys are not one to one.
    EXPECT_EQ(held.size(), list.size()) << kind;
    EXPECT_EQ(map.size(), list.size()) << kind;
  };
  expectOnePerKey(m.m_mapAdvertisers, m.m_listAdvertisers, advertisers, "advertisers");
  expectOnePerKey(m.m_mapBanners, m.m_listBanners, banners, "banners");
  expectOnePerKey(m.m_mapBannerWeights, m.m_listBannerWeights, weights, "weights");
  expectOnePerKey(m.m_mapCampaigns, m.m_listCampaigns, campaigns, "campaigns");
  expectOnePerKey(m.m_mapOrders, m.m_listOrders, orders, "orders");
  expectOnePerKey(m.m_mapPagePositions, m.m_listPagePositions, positions, "positions");
  expectOnePerKey(m.m_mapPages, m.m_listPages, pages, "pages");
  expectOnePerKey(m.m_mapZones, m.m_listZones, zones, "zones");
  // Entries here are only checked for key and ownership, not counted against the list. The key is
  // rebuilt with CompositeKey from the position's width and height.
  for (const auto& [key, p] : m.m_mapPagePositionSizes) {
    EXPECT_EQ(CompositeKey(p->m_nPagePositionWidth, p->m_nPagePositionHeight), key);
    EXPECT_TRUE(positions.count(p));
  }

  for (const auto& [id, a] : m.m_mapAdvertisers) {
    EXPECT_EQ(a->m_lAdId, id);
    EXPECT_TRUE(advertisers.count(a));
  }
  for (const auto& [id, b] : m.m_mapBanners) {
    EXPECT_EQ(b->m_lBannerId, id);
    EXPECT_TRUE(banners.count(b));
  }
  // The weight key is the triple of object id, object type id and banner id, compared field by
  // field through CWeightKey.
  for (const auto& [key, w] : m.m_mapBannerWeights) {
    EXPECT_EQ((CWeightKey{w->m_lObjectId, w->m_lObjectTypeId, w->m_lBannerId}), key);
    EXPECT_TRUE(weights.count(w));
  }
  // Weights with no banner are skipped here. A weight listed by an order or campaign must still
  // have a banner, which expectTotals asserts.
  for (const auto& w : m.BannerWeights()) {
    if (w->m_pBanner == nullptr) continue;
    EXPECT_EQ(w->m_pBanner->m_lBannerId, w->m_lBannerId);
    EXPECT_TRUE(banners.count(w->m_pBanner));
  }
  const auto expectTotals = [&](const std::string& owner, const std::vector<CBannerWeight*>& list,
                                const CTypeWeights& totals) {
    // Sums each owner's weights per banner type; the sums are then compared with the owner's
    // stored totals in both directions. An ASSERT failure returns from this lambda only, so the
    // remaining owners are still checked.
    std::map<int32_t, int32_t> sums;
    for (const CBannerWeight* w : list) {
      ASSERT_TRUE(weights.count(w)) << owner;
      ASSERT_NE(w->m_pBanner, nullptr) << owner;
      sums[w->m_pBanner->m_lBannerTypeId] += w->m_lBannerWeight;
    }
    for (const auto& [type, total] : totals)
      EXPECT_EQ(total, sums[type]) << owner << " type " << type;
    // sums[type] in the loop above inserts zero for a total with no weights, so this pass also
    // meets those types. A summed type absent from the totals must sum to 0 here.
    for (const auto& [type, sum] : sums) {
      EXPECT_EQ(totals.count(type) != 0 ? totals.at(type) : 0, sum) << owner << " type " << type;
    }
  };
  for (const auto& o : m.Orders()) {
    if (o->m_pAdvertiser != nullptr) {
      EXPECT_EQ(o->m_pAdvertiser->m_lAdId, o->m_lAdId);
      EXPECT_TRUE(advertisers.count(o->m_pAdvertiser));
    }
    expectTotals("order " + std::to_string(o->m_lOrderId), o->m_listWeights, o->m_mapTypeWeights);
  }
  for (const auto& [id, c] : m.m_mapCampaigns) {
    EXPECT_EQ(c->m_lCampId, id);
    EXPECT_TRUE(campaigns.count(c));
  }
  for (const auto& c : m.Campaigns()) {
    if (c->m_pOrder != nullptr) {
      EXPECT_EQ(c->m_pOrder->m_lOrderId, c->m_lOrderId);
      EXPECT_TRUE(orders.count(c->m_pOrder));
    }
    expectTotals("campaign " + std::to_string(c->m_lCampId), c->m_listWeights, c->m_mapTypeWeights);
  }

  // Every capacity array the model owns: the three defaults plus each per-page map entry. Each
  // page's pointers must land in this set.
  std::set<const void*> arrays = {m.m_pDefaultCapacityWeek.get(), m.m_pDefaultCapacityHour.get(),
                                  m.m_pDefaultCapacityDay.get()};
  for (const auto& [id, a] : m.m_mapCapacityWeek) arrays.insert(a.get());
  for (const auto& [id, a] : m.m_mapCapacityHour) arrays.insert(a.get());
  for (const auto& [id, a] : m.m_mapCapacityDay) arrays.insert(a.get());
  for (const auto& [id, p] : m.m_mapPages) {
    EXPECT_EQ(p->m_lPageId, id);
    EXPECT_TRUE(pages.count(p));
  }
  for (const auto& [name, p] : m.m_mapPageCodeNames) {
    EXPECT_EQ(p->m_strPageCodeName, name);
    EXPECT_TRUE(pages.count(p));
  }
  for (const auto& p : m.Pages()) {
    ASSERT_NE(p->m_pCapacityWeek, nullptr);
    ASSERT_NE(p->m_pCapacityHour, nullptr);
    ASSERT_NE(p->m_pCapacityDay, nullptr);
    // Reading the last element of each array (index 6 of the week, 23 of the hours) forces a read
    // through every capacity pointer.
    EXPECT_GE((*p->m_pCapacityWeek)[6] + (*p->m_pCapacityHour)[23] + (*p->m_pCapacityDay)[23], 0);
    EXPECT_TRUE(arrays.count(p->m_pCapacityWeek) && arrays.count(p->m_pCapacityHour) &&
                arrays.count(p->m_pCapacityDay))
        << "page " << p->m_lPageId;
    for (const CZone* z : p->m_listZones) {
      ASSERT_TRUE(zones.count(z)) << "page " << p->m_lPageId;
      EXPECT_EQ(z->m_pPage, p.get());
    }
  }

  for (const auto& [id, z] : m.m_mapZones) {
    EXPECT_EQ(z->m_lZoneId, id);
    EXPECT_TRUE(zones.count(z));
  }
  for (const auto& [key, z] : m.m_mapZonePositions) {
    EXPECT_EQ(CompositeKey(z->m_lPageId, z->m_lPagePositionId), key);
    EXPECT_TRUE(zones.count(z));
  }
  for (const auto& [name, z] : m.m_mapZoneCodeNames) {
    EXPECT_EQ(z->m_strZoneCodeName, name);
    EXPECT_TRUE(zones.count(z));
  }
  for (const auto& z : m.Zones()) {
    if (z->m_pPage != nullptr) {
      EXPECT_EQ(z->m_pPage->m_lPageId, z->m_lPageId);
      ASSERT_TRUE(pages.count(z->m_pPage));
      const auto& list = z->m_pPage->m_listZones;
      // A zone with a page must appear exactly once in that page's zone list; 0 or 2 both fail.
      EXPECT_EQ(std::count(list.begin(), list.end(), z.get()), 1) << "zone " << z->m_lZoneId;
    }
    if (z->m_pPagePosition != nullptr) {
      EXPECT_EQ(z->m_pPagePosition->m_lPagePositionId, z->m_lPagePositionId);
      EXPECT_TRUE(positions.count(z->m_pPagePosition));
    }
    for (const auto& link : z->m_listCampaigns) {
      // Dereferencing pCampaign reads through each link before its ownership is checked.
      EXPECT_GT(link->pCampaign->m_lCampId, 0);
      EXPECT_TRUE(campaigns.count(link->pCampaign)) << "zone " << z->m_lZoneId;
    }
  }
}

}  // namespace velmora
