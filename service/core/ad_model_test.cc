/*
 * Tests CAdModel's composite size keys, which record wins a lookup key when several share it, and
 * how banner weights are summed per banner type. They also check that freeing or removing any kind
 * of record leaves nothing pointing at it. The helpers fill in only the fields the lookups read.
 * BuildLinkedModel links one record of each kind, and both the free-order fixture and the table of
 * cases start from it. After each step the tests read every pointer the model still holds, so that
 * a sanitizer build catches any pointer to a freed record.
 */
#include "service/core/ad_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "service/core/ad_model_test_support.h"

namespace velmora {
namespace {

// Builds a page position with only its id, size and name set; size and name are the keys that
// FindPagePositionBySize and FindPagePositionByName look up.
std::unique_ptr<CPagePosition> Position(int32_t id, int16_t width, int16_t height,
                                        const char* name) {
  auto position = std::make_unique<CPagePosition>();
  position->m_lPagePositionId = id;
  position->m_nPagePositionWidth = width;
  position->m_nPagePositionHeight = height;
  position->m_strPagePositionName = name;
  return position;
}

// Builds a banner type with its id and size; the size is the key FindBannerTypeBySize looks up.
std::unique_ptr<CBannerType> BannerType(int32_t id, int16_t width, int16_t height) {
  auto type = std::make_unique<CBannerType>();
  type->m_lBannerTypeId = id;
  type->m_nBannerTypeWidth = width;
  type->m_nBannerTypeHeight = height;
  return type;
}

// Builds a zone with the page and position ids that FindZoneAt takes as a pair, and the code name
// that FindZoneByCodeName looks up.
std::unique_ptr<CZone> Zone(int32_t id, int32_t page, int32_t position, const char* code) {
  auto zone = std::make_unique<CZone>();
  zone->m_lZoneId = id;
  zone->m_lPageId = page;
  zone->m_lPagePositionId = position;
  zone->m_strZoneCodeName = code;
  return zone;
}

// CompositeKey is expected to join both numbers in decimal with an underscore and keep a minus
// sign, so (-1, 3) gives "-1_3" and the int32 minimum keeps all ten digits.
TEST(AdModelTest, CompositeKeys) {
  EXPECT_EQ(CompositeKey(468, 60), "468_60");
  EXPECT_EQ(CompositeKey(-1, 3), "-1_3");
  EXPECT_EQ(CompositeKey(std::numeric_limits<int32_t>::min(), 0), "-2147483648_0");
}

TEST(AdModelTest, MapsKeepTheRowEnteredLast) {
  CAdModel model;
  // Page positions arrive in descending id order: the smaller id wins.
  model.AddPagePosition(Position(3, 468, 60, "top"));
  // The pointer returned by each Add is the record the model holds, so the lookups are checked by
  // identity, not by equal fields.
  CPagePosition* first = model.AddPagePosition(Position(2, 468, 60, "top"));
  EXPECT_EQ(model.FindPagePositionBySize({468, 60}), first);
  EXPECT_EQ(model.FindPagePositionByName("top"), first);
  // Both records stay in the list even though each key reaches only one of them.
  EXPECT_EQ(model.PagePositions().size(), 2u);

  // Banner types arrive in ascending id order: the larger id wins.
  model.AddBannerType(BannerType(1, 468, 60));
  CBannerType* larger = model.AddBannerType(BannerType(2, 468, 60));
  EXPECT_EQ(model.FindBannerTypeBySize({468, 60}), larger);

  // Zones arrive in ascending id order: the larger id wins both text keys.
  model.AddZone(Zone(4, 1, 2, "home"));
  CZone* later = model.AddZone(Zone(9, 1, 2, "home"));
  EXPECT_EQ(model.FindZoneByCodeName("home"), later);
  EXPECT_EQ(model.FindZoneAt(1, 2), later);
  EXPECT_EQ(model.Zones().size(), 2u);

  // Text keys compare exactly.
  model.AddZone(Zone(10, 1, 3, "Home"));
  EXPECT_EQ(model.FindZoneByCodeName("home"), later);
  // ZoneCodeNames counts the code-name keys: "home" and "Home" are two.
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
  // This weight has no m_pBanner, so it has no banner type to count under.
  orphan.m_lBannerWeight = 100;

  CCampaign campaign;
  for (CBannerWeight* weight : {&a, &b, &c}) {
    EXPECT_TRUE(CAdModel::AttachWeight(campaign.m_listWeights, campaign.m_mapTypeWeights, weight));
  }
  // A weight without a banner is refused, and the checks below show it is neither listed nor
  // counted.
  EXPECT_FALSE(CAdModel::AttachWeight(campaign.m_listWeights, campaign.m_mapTypeWeights, &orphan));
  EXPECT_EQ(campaign.m_listWeights, (std::vector<CBannerWeight*>{&a, &b, &c}));
  // Totals are keyed by the banner's type id: type 1 gets 10 + 5 = 15 and type 2 gets 7.
  EXPECT_EQ(campaign.m_mapTypeWeights, (CTypeWeights{{1, 15}, {2, 7}}));

  CBannerWeight huge;
  huge.m_pBanner = &square;
  huge.m_lBannerWeight = std::numeric_limits<int32_t>::max();
  // 7 plus the int32 maximum would pass the 32-bit bound; the total is expected to stop at the
  // maximum rather than wrap.
  CAdModel::AttachWeight(campaign.m_listWeights, campaign.m_mapTypeWeights, &huge);
  EXPECT_EQ(campaign.m_mapTypeWeights[2], std::numeric_limits<int32_t>::max());
}

// One of everything, linked as the loaders link it: advertiser 1, banner 1
// of type 1, order 1, campaign 1 of order 1, a weight of banner 1 on each,
// page 1 "home" on the default capacities, position 1, zone 1 "home-top"
// on them linking campaign 1, zone 2 on a page not loaded, one default.
void BuildLinkedModel(CAdModel& model) {
  auto advertiser = std::make_unique<CAdvertiser>();
  advertiser->m_lAdId = 1;
  CAdvertiser* ad = model.AddAdvertiser(std::move(advertiser));

  auto bannerRecord = std::make_unique<CBanner>();
  bannerRecord->m_lBannerId = 1;
  bannerRecord->m_lBannerTypeId = 1;
  model.AddBanner(std::move(bannerRecord));
  // The banner type is entered after the banner that refers to it by id.
  model.AddBannerType(BannerType(1, 468, 60));

  auto orderRecord = std::make_unique<COrder>();
  orderRecord->m_lOrderId = 1;
  orderRecord->m_lAdId = ad->m_lAdId;
  model.AddOrder(std::move(orderRecord));

  auto campaignRecord = std::make_unique<CCampaign>();
  campaignRecord->m_lCampId = 1;
  campaignRecord->m_lOrderId = 1;
  CCampaign* campaign = model.AddCampaign(std::move(campaignRecord));

  // Two weights of banner 1, each of amount 3: one owned by campaign 1 and one by order 1.
  for (auto [object, type] : {std::pair{1, qvObjectTypeCampaign}, {1, qvObjectTypeOrder}}) {
    auto weightRecord = std::make_unique<CBannerWeight>();
    weightRecord->m_lObjectId = object;
    weightRecord->m_lObjectTypeId = type;
    weightRecord->m_lBannerId = 1;
    weightRecord->m_lBannerWeight = 3;
    model.AddBannerWeight(std::move(weightRecord));  // listed with its owner
  }

  // The defaults are set before the page is added; later checks compare the page's week pointer
  // with DefaultWeek.
  model.SetDefaultCapacityWeek({});
  model.SetDefaultCapacityHours({}, {});
  auto pageRecord = std::make_unique<CPage>();
  pageRecord->m_lPageId = 1;
  pageRecord->m_strPageCodeName = "home";
  model.AddPage(std::move(pageRecord));
  model.AddPagePosition(Position(1, 468, 60, "top"));

  CZone* zone = model.AddZone(Zone(1, 1, 1, "home-top"));
  // This link from zone 1 to campaign 1 is what FreeCampaigns and RemoveCampaign must clear.
  zone->m_listCampaigns.push_back(std::make_unique<CZoneCampaign>(CZoneCampaign{5, 10, campaign}));
  // A zone whose page is not loaded.
  model.AddZone(Zone(2, 99, 1, "orphan"));
}

class FreeOrderTest : public ::testing::Test {
 protected:
  // Every test gets a freshly built linked model.
  FreeOrderTest() { BuildLinkedModel(m_model); }

  // Reads every pointer still held in the model; under the sanitizer build a
  // pointer to a freed record fails here.
  void TouchEveryReference() {
    // The sum only forces each read to happen; the final EXPECT_GE keeps it in use.
    int64_t sum = 0;
    for (auto& zone : m_model.Zones()) {
      if (zone->m_pPage != nullptr) sum += zone->m_pPage->m_lPageId;
      if (zone->m_pPagePosition != nullptr) sum += zone->m_pPagePosition->m_lPagePositionId;
      // pCampaign is read without a null check, so any link left behind after its campaign is
      // freed fails here.
      for (auto& link : zone->m_listCampaigns) sum += link->pCampaign->m_lCampId;
    }
    for (auto& page : m_model.Pages()) {
      for (CZone* zone : page->m_listZones) sum += zone->m_lZoneId;
      // Element 0 is read so that a capacity array freed under the page is actually touched.
      if (page->m_pCapacityWeek != nullptr) sum += (*page->m_pCapacityWeek)[0];
      if (page->m_pCapacityHour != nullptr) sum += (*page->m_pCapacityHour)[0];
      if (page->m_pCapacityDay != nullptr) sum += (*page->m_pCapacityDay)[0];
    }
    for (auto& campaign : m_model.Campaigns()) {
      if (campaign->m_pOrder != nullptr) sum += campaign->m_pOrder->m_lOrderId;
      // Listed weights are read through m_pBanner without a null check, so these lists must be
      // emptied once their banners go.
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
  // Freeing the banners must also empty each owner's weight list and type totals, since the listed
  // weights would otherwise lead to freed banners.
  EXPECT_TRUE(m_model.Campaigns().front()->m_listWeights.empty());
  EXPECT_TRUE(m_model.Campaigns().front()->m_mapTypeWeights.empty());
  m_model.FreeAdvertisers();
  TouchEveryReference();
  m_model.FreeOrders();
  TouchEveryReference();
  // Campaigns outlive their order here, so freeing orders clears the campaign's order pointer.
  EXPECT_EQ(m_model.Campaigns().front()->m_pOrder, nullptr);
  m_model.FreeCapacityDay();
  m_model.FreeCapacityWeek();
  TouchEveryReference();
  m_model.FreePagePositions();
  m_model.FreePages();
  TouchEveryReference();
  // Zones outlive their pages and positions and are left with null pointers to them.
  EXPECT_EQ(m_model.Zones().front()->m_pPage, nullptr);
  EXPECT_EQ(m_model.Zones().front()->m_pPagePosition, nullptr);
  // Zone 1 still links campaign 1 at this point, and freeing campaigns must drop that link.
  m_model.FreeCampaigns();
  TouchEveryReference();
  EXPECT_TRUE(m_model.Zones().front()->m_listCampaigns.empty());
  // Zones and weights go last because nothing left in the model points at them.
  m_model.FreeZones();
  m_model.FreeBannerWeights();
  TouchEveryReference();
  EXPECT_TRUE(m_model.Zones().empty());
  // ZoneKeys checks that the zone lookup keys are gone along with the zones.
  EXPECT_EQ(CAdModelInspector::ZoneKeys(m_model), 0u);
  EXPECT_TRUE(m_model.BannerWeights().empty());
}

TEST_F(FreeOrderTest, FreeingZonesLeavesTheirPagesZoneListsEmpty) {
  CPage* page = m_model.Pages().front().get();
  ASSERT_EQ(page->m_listZones.size(), 1u);
  // The zone-campaign links are freed before the zones themselves.
  m_model.FreeAllZoneCampaigns();
  EXPECT_EQ(m_model.FreeZoneCampaigns(nullptr), 1);
  m_model.FreeZones();
  // The page outlives its zones, so FreeZones must empty the page's zone list, which points into
  // them.
  EXPECT_TRUE(page->m_listZones.empty());
  EXPECT_EQ(CAdModelInspector::ZoneKeys(m_model), 0u);
  // Pages and capacities are still whole.
  EXPECT_EQ(page->m_pCapacityWeek, testing::DefaultWeek(m_model));
  TouchEveryReference();
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

using testing::DefaultWeek;
using testing::ExpectModelConsistent;

// Counts the held records that are the given record, comparing addresses; a record held twice
// would count 2.
template <typename T>
size_t Count(CRecords<T> records, const T* record) {
  return std::count_if(records.begin(), records.end(),
                       [record](const auto& held) { return held.get() == record; });
}

// Each operation on a linked model, then a read through every pointer it
// still holds (ExpectModelConsistent: under the sanitizer build a pointer
// to a freed record fails there) and what the operation promised of the
// records that pointed at its target.
TEST(AdModelInvariantTest, OperationsLeaveNoPointerToWhatTheyFreed) {
  // Each case has a name for SCOPED_TRACE, the change to make, and checks on what the change
  // promised to the records that pointed at its target.
  struct Case {
    const char* what;
    std::function<void(CAdModel&)> change;
    std::function<void(const CAdModel&)> expect;
  };
  // Makes a weight of banner 1 on object 1 of the given kind, with amount 8.
  const auto weightOf = [](int32_t objectTypeId) {
    auto weight = std::make_unique<CBannerWeight>();
    weight->m_lObjectId = 1;
    weight->m_lObjectTypeId = objectTypeId;
    weight->m_lBannerId = 1;
    weight->m_lBannerWeight = 8;
    return weight;
  };
  const Case cases[] = {
      {"remove the advertiser", [](CAdModel& m) { m.RemoveAdvertiser(1); },
       [](const CAdModel& m) {
         EXPECT_TRUE(m.Advertisers().empty());
         // The order stays but loses its advertiser.
         EXPECT_EQ(m.FindOrder(1)->m_pAdvertiser, nullptr);
       }},
      {"remove the banner", [](CAdModel& m) { m.RemoveBanner(1); },
       [](const CAdModel& m) {
         // The weight record itself stays with a null banner, while both owners' lists drop their
         // weights of that banner.
         EXPECT_EQ(m.FindBannerWeight(1, qvObjectTypeCampaign, 1)->m_pBanner, nullptr);
         EXPECT_TRUE(m.FindCampaign(1)->m_listWeights.empty());
         EXPECT_TRUE(m.FindOrder(1)->m_listWeights.empty());
       }},
      {"remove a weight", [](CAdModel& m) { m.RemoveBannerWeight(1, qvObjectTypeCampaign, 1); },
       [](const CAdModel& m) {
         EXPECT_TRUE(m.FindCampaign(1)->m_listWeights.empty());
         // Only the campaign's weight goes; the order's weight of the same banner is a separate
         // record with a different object type in its key.
         EXPECT_EQ(m.FindOrder(1)->m_listWeights.size(), 1u);
       }},
      {"remove the order", [](CAdModel& m) { m.RemoveOrder(1); },
       [](const CAdModel& m) { EXPECT_EQ(m.FindCampaign(1)->m_pOrder, nullptr); }},
      {"remove the campaign", [](CAdModel& m) { m.RemoveCampaign(1); },
       [](const CAdModel& m) { EXPECT_TRUE(m.FindZone(1)->m_listCampaigns.empty()); }},
      {"remove the page", [](CAdModel& m) { m.RemovePage(1); },
       [](const CAdModel& m) {
         EXPECT_EQ(m.FindZone(1)->m_pPage, nullptr);
         EXPECT_EQ(m.FindPageByCodeName("home"), nullptr);
       }},
      {"remove the position", [](CAdModel& m) { m.RemovePagePosition(1); },
       [](const CAdModel& m) {
         EXPECT_EQ(m.FindZone(1)->m_pPagePosition, nullptr);
         EXPECT_EQ(m.FindPagePositionBySize({468, 60}), nullptr);
       }},
      {"remove the zone", [](CAdModel& m) { m.RemoveZone(1); },
       [](const CAdModel& m) {
         EXPECT_TRUE(m.FindPage(1)->m_listZones.empty());
         EXPECT_EQ(m.FindZoneAt(1, 1), nullptr);
         EXPECT_EQ(m.FindZoneByCodeName("home-top"), nullptr);
       }},
      {"remove the page's own capacities",
       [](CAdModel& m) {
         EXPECT_EQ(m.SetCapacityWeek(1, {}).size(), 1u);
         EXPECT_EQ(m.SetCapacityHours(1, {}, {}).size(), 1u);
         EXPECT_EQ(m.RemoveCapacityWeek(1).size(), 1u);
         EXPECT_EQ(m.RemoveCapacityHours(1).size(), 1u);
       },
       [](const CAdModel& m) { EXPECT_EQ(m.FindPage(1)->m_pCapacityWeek, DefaultWeek(m)); }},
      {"move the zone to another page and code name",
       [](CAdModel& m) {
         // The edit runs on the held record through Update, and the checks expect the keys and
         // page links to follow the changed fields.
         m.Update(*m.FindZone(1), [](CZone& zone) {
           zone.m_lPageId = 99;
           zone.m_strZoneCodeName = "moved";
         });
       },
       [](const CAdModel& m) {
         EXPECT_TRUE(m.FindPage(1)->m_listZones.empty());
         // Page 99 is not loaded, so the moved zone has no page.
         EXPECT_EQ(m.FindZone(1)->m_pPage, nullptr);
         EXPECT_EQ(m.FindZoneByCodeName("home-top"), nullptr);
         EXPECT_EQ(m.FindZoneByCodeName("moved"), m.FindZone(1));
         EXPECT_EQ(m.FindZoneAt(1, 1), nullptr);
         // Zone 2 also sits at page 99, position 1; zone 1 changed last, so it wins that key.
         EXPECT_EQ(m.FindZoneAt(99, 1), m.FindZone(1));  // the record changed last
       }},
      {"change the banner's type and a weight's amount",
       [](CAdModel& m) {
         m.Update(*m.FindBanner(1), [](CBanner& banner) { banner.m_lBannerTypeId = 2; });
         m.Update(*m.FindBannerWeight(1, qvObjectTypeOrder, 1),
                  [](CBannerWeight& weight) { weight.m_lBannerWeight = 5; });
       },
       [](const CAdModel& m) {
         // The banner moves from type 1 to type 2, so the campaign's 3 moves with it and type 1
         // stays listed at 0. The order's weight, now 5, likewise lands under type 2.
         EXPECT_EQ(m.FindCampaign(1)->m_mapTypeWeights, (CTypeWeights{{1, 0}, {2, 3}}));
         EXPECT_EQ(m.FindOrder(1)->m_mapTypeWeights, (CTypeWeights{{1, 0}, {2, 5}}));
       }},
      {"take a weight off a total held at the 32-bit bound",
       [&weightOf](CAdModel& m) {
         auto banner = std::make_unique<CBanner>();
         banner->m_lBannerId = 2;
         banner->m_lBannerTypeId = 1;
         m.AddBanner(std::move(banner));
         auto huge = weightOf(qvObjectTypeCampaign);
         huge->m_lBannerId = 2;
         huge->m_lBannerWeight = std::numeric_limits<int32_t>::max();
         m.AddBannerWeight(std::move(huge));
         // 3 plus the int32 maximum is held at the maximum.
         EXPECT_EQ(m.FindCampaign(1)->m_mapTypeWeights.at(1), std::numeric_limits<int32_t>::max());
         // Subtracting the int32 maximum from the capped total would leave 0, yet the check below
         // expects the remaining weight's 3.
         m.RemoveBannerWeight(1, qvObjectTypeCampaign, 2);
       },
       [](const CAdModel& m) {
         // The weight that stays is the whole total again.
         EXPECT_EQ(m.FindCampaign(1)->m_mapTypeWeights, (CTypeWeights{{1, 3}}));
       }},
      {"enter every record again under its id",
       [&weightOf](CAdModel& m) {
         auto advertiser = std::make_unique<CAdvertiser>();
         advertiser->m_lAdId = 1;
         m.AddAdvertiser(std::move(advertiser));
         // This weight has the same key as the campaign's existing weight (object 1, campaign,
         // banner 1).
         m.AddBannerWeight(weightOf(qvObjectTypeCampaign));
         auto order = std::make_unique<COrder>();
         order->m_lOrderId = 1;
         m.AddOrder(std::move(order));
         auto campaign = std::make_unique<CCampaign>();
         campaign->m_lCampId = 1;
         m.AddCampaign(std::move(campaign));
         auto page = std::make_unique<CPage>();
         page->m_lPageId = 1;
         page->m_strPageCodeName = "home";
         m.AddPage(std::move(page));
         m.AddPagePosition(Position(1, 468, 60, "top"));
         m.AddZone(Zone(1, 1, 1, "home-top"));
         auto banner = std::make_unique<CBanner>();
         banner->m_lBannerId = 1;
         m.AddBanner(std::move(banner));
       },
       [](const CAdModel& m) {
         EXPECT_EQ(m.Advertisers().size(), 1u);
         // The new campaign weight takes the old one's place and the order's weight remains,
         // giving 2.
         EXPECT_EQ(m.BannerWeights().size(), 2u);
         // Zone 1 is replaced and the orphan zone 2 is kept.
         EXPECT_EQ(m.Zones().size(), 2u);
         const CZone* zone = m.FindZone(1);
         // The replacement is held once, not beside the old zone 1.
         EXPECT_EQ(Count(m.Zones(), zone), 1u);
         // The replacement zone is linked to the replacement page and position, and the page lists
         // only it.
         EXPECT_EQ(zone->m_pPage, m.FindPage(1));
         EXPECT_EQ(m.FindPage(1)->m_listZones, std::vector<CZone*>{m.FindZone(1)});
         EXPECT_EQ(zone->m_pPagePosition, m.FindPagePosition(1));
         EXPECT_EQ(m.FindZoneByCodeName("home-top"), zone);
       }},
  };
  // Each case starts from its own freshly built model, so no case sees another's changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAdModel model;
    BuildLinkedModel(model);
    c.change(model);
    // The pointer reads run before the case's own checks.
    ExpectModelConsistent(model);
    c.expect(model);
  }
}

}  // namespace
}  // namespace velmora
