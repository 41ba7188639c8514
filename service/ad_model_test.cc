/*
 * Tests the ad model. They cover composite keys, and the rule that a map keeps the record entered
 * last while the list keeps all of them. They also cover AttachWeight's per-type totals, with
 * saturation and refusal of bannerless weights, and the Free methods. The FreeOrderTest fixture
 * builds a small linked model. After each freeing step, TouchEveryReference follows every pointer
 * the model still holds, so a pointer left at a freed record shows up under the sanitizer build.
 */
#include "service/ad_model.h"

#include <gtest/gtest.h>

#include <limits>

#include "service/ad_model_test_support.h"

namespace velmora {
namespace {

// Sets only id, size and name, the fields the three page-position indexes are built from.
std::unique_ptr<CPagePosition> Position(int32_t id, int16_t width, int16_t height,
                                        const char* name) {
  auto position = std::make_unique<CPagePosition>();
  position->m_lPagePositionId = id;
  position->m_nPagePositionWidth = width;
  position->m_nPagePositionHeight = height;
  position->m_strPagePositionName = name;
  return position;
}

// Sets only id and size, the two keys AddBannerType indexes.
std::unique_ptr<CBannerType> BannerType(int32_t id, int16_t width, int16_t height) {
  auto type = std::make_unique<CBannerType>();
  type->m_lBannerTypeId = id;
  type->m_nBannerTypeWidth = width;
  type->m_nBannerTypeHeight = height;
  return type;
}

// Sets only the ids and code name, the fields the zone keys are built from.
std::unique_ptr<CZone> Zone(int32_t id, int32_t page, int32_t position, const char* code) {
  auto zone = std::make_unique<CZone>();
  zone->m_lZoneId = id;
  zone->m_lPageId = page;
  zone->m_lPagePositionId = position;
  zone->m_strZoneCodeName = code;
  return zone;
}

TEST(AdModelTest, CompositeKeys) {
  EXPECT_EQ(MakeKey(468, 60), "468_60");
  EXPECT_EQ(MakeKey(5, 2, 7), "5_2_7");
  // A negative value keeps its minus sign, so the key stays distinct from "1_3".
  EXPECT_EQ(MakeKey(-1, 3), "-1_3");
}

TEST(AdModelTest, MapsKeepTheRowEnteredLast) {
  CAdModel model;
  // Page positions arrive in descending id order: the smaller id wins.
  model.AddPagePosition(Position(3, 468, 60, "top"));
  CPagePosition* first = model.AddPagePosition(Position(2, 468, 60, "top"));
  EXPECT_EQ(model.FindPagePositionBySize({468, 60}), first);
  EXPECT_EQ(model.FindPagePositionByName("top"), first);
  EXPECT_EQ(model.PagePositions().size(), 2u);

  // Banner types arrive in ascending id order: the larger id wins.
  model.AddBannerType(BannerType(1, 468, 60));
  CBannerType* larger = model.AddBannerType(BannerType(2, 468, 60));
  EXPECT_EQ(model.FindBannerTypeBySize({468, 60}), larger);

  // Zones arrive in ascending id order: the larger id wins both text keys.
  model.AddZone(Zone(4, 1, 2, "home"));
  CZone* later = model.AddZone(Zone(9, 1, 2, "home"));
  EXPECT_EQ(model.FindZoneByCodeName("home"), later);
  // Zones 4 and 9 both sit at page 1, position 2, so key "1_2" now holds zone 9.
  EXPECT_EQ(model.FindZoneAt(1, 2), later);
  EXPECT_EQ(model.Zones().size(), 2u);

  // Text keys compare exactly.
  model.AddZone(Zone(10, 1, 3, "Home"));
  EXPECT_EQ(model.FindZoneByCodeName("home"), later);
  // Zones 4 and 9 share "home" and zone 10 adds "Home", so three zones make two code-name entries.
  EXPECT_EQ(CAdModelInspector::ZoneCodeNames(model), 2u);
}

TEST(AdModelTest, WeightsCountPerBannerTypeAndNeedTheirBanner) {
  CBanner wide;
  wide.m_lBannerTypeId = 1;
  CBanner square;
  square.m_lBannerTypeId = 2;
  CBannerWeight a, b, c, orphan;
  a.m_pBanner = &wide;
  a.m_lBannerWeight = 10;
  b.m_pBanner = &wide;
  b.m_lBannerWeight = 5;
  c.m_pBanner = &square;
  c.m_lBannerWeight = 7;
  // No banner is set, so AttachWeight must refuse this one.
  orphan.m_lBannerWeight = 100;

  CCampaign campaign;
  for (CBannerWeight* weight : {&a, &b, &c}) {
    EXPECT_TRUE(CAdModel::AttachWeight(campaign.m_listWeights, campaign.m_mapTypeWeights, weight));
  }
  EXPECT_FALSE(CAdModel::AttachWeight(campaign.m_listWeights, campaign.m_mapTypeWeights, &orphan));
  EXPECT_EQ(campaign.m_listWeights, (std::vector<CBannerWeight*>{&a, &b, &c}));
  // Type 1 holds 10 + 5 from a and b, and type 2 holds c's 7; the orphan's 100 is counted nowhere.
  EXPECT_EQ(campaign.m_mapTypeWeights, (CTypeWeights{{1, 15}, {2, 7}}));

  CBannerWeight huge;
  huge.m_pBanner = &square;
  huge.m_lBannerWeight = std::numeric_limits<int32_t>::max();
  // Type 2 already holds 7, so adding INT32_MAX would overflow; the total clamps at INT32_MAX
  // instead.
  CAdModel::AttachWeight(campaign.m_listWeights, campaign.m_mapTypeWeights, &huge);
  EXPECT_EQ(campaign.m_mapTypeWeights[2], std::numeric_limits<int32_t>::max());
}

// A model with one of everything, linked as the loaders link it.
class FreeOrderTest : public ::testing::Test {
 protected:
  // One record of each kind, plus a zone on a missing page and a default banner, so each Free
  // method has something to clear.
  FreeOrderTest() {
    auto advertiser = std::make_unique<CAdvertiser>();
    advertiser->m_lAdId = 1;
    CAdvertiser* ad = m_model.AddAdvertiser(std::move(advertiser));

    auto bannerRecord = std::make_unique<CBanner>();
    bannerRecord->m_lBannerId = 1;
    bannerRecord->m_lBannerTypeId = 1;
    m_model.AddBanner(std::move(bannerRecord));
    m_model.AddBannerType(BannerType(1, 468, 60));

    auto orderRecord = std::make_unique<COrder>();
    orderRecord->m_lOrderId = 1;
    orderRecord->m_lAdId = ad->m_lAdId;
    m_model.AddOrder(std::move(orderRecord));

    auto campaignRecord = std::make_unique<CCampaign>();
    campaignRecord->m_lCampId = 1;
    campaignRecord->m_lOrderId = 1;
    CCampaign* campaign = m_model.AddCampaign(std::move(campaignRecord));

    // One weight owned by campaign 1 and one by order 1, both on banner 1.
    for (auto [object, type] : {std::pair{1, qvObjectTypeCampaign}, {1, qvObjectTypeOrder}}) {
      auto weightRecord = std::make_unique<CBannerWeight>();
      weightRecord->m_lObjectId = object;
      weightRecord->m_lObjectTypeId = type;
      weightRecord->m_lBannerId = 1;
      weightRecord->m_lBannerWeight = 3;
      m_model.AddBannerWeight(std::move(weightRecord));  // listed with its owner
    }

    m_model.SetDefaultCapacityWeek({});
    m_model.SetDefaultCapacityHours({}, {});
    auto pageRecord = std::make_unique<CPage>();
    pageRecord->m_lPageId = 1;
    pageRecord->m_strPageCodeName = "home";
    m_model.AddPage(std::move(pageRecord));
    m_model.AddPagePosition(Position(1, 468, 60, "top"));

    CZone* zone = m_model.AddZone(Zone(1, 1, 1, "home-top"));
    // A zone-to-campaign link, which FreeCampaigns must clear before the campaign goes.
    zone->m_listCampaigns.push_back(std::make_unique<CZoneCampaign>(CZoneCampaign{5, 10, campaign}));
    // A zone whose page is not loaded.
    m_model.AddZone(Zone(2, 99, 1, "orphan"));

    m_model.AddDefaultBanner(std::make_unique<CDefaultBanner>(), 1, "home-top", {});
  }

  // Reads every pointer still held in the model; under the sanitizer build a
  // pointer to a freed record fails here.
  void TouchEveryReference() {
    // Every read feeds the sum checked at the end, so the reads take part in the test.
    int64_t sum = 0;
    for (auto& zone : m_model.Zones()) {
      if (zone->m_pPage != nullptr) sum += zone->m_pPage->m_lPageId;
      if (zone->m_pPagePosition != nullptr) sum += zone->m_pPagePosition->m_lPagePositionId;
      for (auto& link : zone->m_listCampaigns) sum += link->pCampaign->m_lCampId;
    }
    for (auto& page : m_model.Pages()) {
      for (CZone* zone : page->m_listZones) sum += zone->m_lZoneId;
      if (page->m_pCapacityWeek != nullptr) sum += (*page->m_pCapacityWeek)[0];
      if (page->m_pCapacityHour != nullptr) sum += (*page->m_pCapacityHour)[0];
      if (page->m_pCapacityDay != nullptr) sum += (*page->m_pCapacityDay)[0];
    }
    for (auto& campaign : m_model.Campaigns()) {
      if (campaign->m_pOrder != nullptr) sum += campaign->m_pOrder->m_lOrderId;
      // There is no null check on m_pBanner: AttachWeight lists only weights that have a banner,
      // and FreeBanners empties the lists before it nulls the pointers.
      for (CBannerWeight* weight : campaign->m_listWeights) sum += weight->m_pBanner->m_lBannerId;
    }
    for (auto& order : m_model.Orders()) {
      if (order->m_pAdvertiser != nullptr) sum += order->m_pAdvertiser->m_lAdId;
      for (CBannerWeight* weight : order->m_listWeights) sum += weight->m_pBanner->m_lBannerId;
    }
    for (auto& weight : m_model.BannerWeights()) {
      if (weight->m_pBanner != nullptr) sum += weight->m_pBanner->m_lBannerId;
    }
    EXPECT_GE(sum, 0);
  }

  CAdModel m_model;
};

TEST_F(FreeOrderTest, FreeingTargetsFirstClearsEveryReference) {
  // The reverse of the reload order: each kind goes while the records that
  // point at it are still there.
  m_model.FreeBanners();
  TouchEveryReference();
  // The weights lost their banners, so the campaign's list and totals must be empty.
  EXPECT_TRUE(m_model.Campaigns().front()->m_listWeights.empty());
  EXPECT_TRUE(m_model.Campaigns().front()->m_mapTypeWeights.empty());
  m_model.FreeAdvertisers();
  TouchEveryReference();
  m_model.FreeOrders();
  TouchEveryReference();
  EXPECT_EQ(m_model.Campaigns().front()->m_pOrder, nullptr);
  m_model.FreeCapacityDay();
  m_model.FreeCapacityWeek();
  TouchEveryReference();
  m_model.FreePagePositions();
  m_model.FreePages();
  TouchEveryReference();
  // Zones outlive their pages and positions, with those pointers nulled.
  EXPECT_EQ(m_model.Zones().front()->m_pPage, nullptr);
  EXPECT_EQ(m_model.Zones().front()->m_pPagePosition, nullptr);
  m_model.FreeCampaigns();
  TouchEveryReference();
  EXPECT_TRUE(m_model.Zones().front()->m_listCampaigns.empty());
  m_model.FreeZones();
  m_model.FreeBannerWeights();
  TouchEveryReference();
  // Zones and weights go last, after everything that pointed at them.
  EXPECT_TRUE(m_model.Zones().empty());
  EXPECT_EQ(CAdModelInspector::ZoneKeys(m_model), 0u);
  EXPECT_TRUE(m_model.BannerWeights().empty());
}

TEST_F(FreeOrderTest, FreeingZonesLeavesTheirPagesZoneListsEmpty) {
  CPage* page = m_model.Pages().front().get();
  // Only zone 1 is on page 1; the orphan zone's page 99 was never loaded.
  ASSERT_EQ(page->m_listZones.size(), 1u);
  m_model.FreeAllZoneCampaigns();
  // A null zone is ignored and still reports 1.
  EXPECT_EQ(m_model.FreeZoneCampaigns(nullptr), 1);
  m_model.FreeZones();
  // FreeZones empties the page's list instead of leaving it pointing at freed zones.
  EXPECT_TRUE(page->m_listZones.empty());
  EXPECT_EQ(CAdModelInspector::ZoneKeys(m_model), 0u);
  // Pages and capacities are still whole.
  EXPECT_EQ(page->m_pCapacityWeek, testing::DefaultWeek(m_model));
  TouchEveryReference();
}

}  // namespace
}  // namespace velmora
