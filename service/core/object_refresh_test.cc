/*
 * Runs each per-object refresh procedure against the demo inventory loaded into a model, then
 * checks the model and, on SQLite, the derived tables. Every test starts from a fresh database
 * with the demo script run and the model loaded with a default period. Tests change rows with Exec
 * first and then call the refresh, because the procedures read the row themselves. On PostgreSQL a
 * test writes campaign_zones and pages_tree by hand wherever the refresh leaves them alone. Most
 * tests end with ExpectModelConsistent.
 */
#include "service/core/object_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "service/core/ad_model_test_support.h"
#include "service/core/model_loader.h"
#include "service/core/model_test_support.h"
#include "shared/db/derived_tables_test_support.h"
#include "shared/db/sql_date.h"
#include "shared/rpc/velmora_rpc_interface.h"

namespace velmora::testing {
namespace {

static_assert(E_FAIL == E_FAIL);

using CPairs = CIdPairs;

// The demo inventory (see db/sqlite/demo.sql), loaded, with the refresh
// context of the provider under test.
class ObjectRefreshTest : public CModelDbTest {
 protected:
  // Stops on a fatal base failure, so no script or load runs without a database; the demo rows
  // must be in before LoadModel reads them.
  void SetUp() override {
    CModelDbTest::SetUp();
    if (HasFatalFailure()) return;
    RunScript("demo");
    LoadModel(m_model, CIntervalPeriod{});
    // SQLite makes the refresh keep campaign_zones and pages_tree itself; PostgreSQL leaves them
    // to the test, which is why several tests branch on IsPostgres.
    m_context.nDbKind = IsPostgres() ? DB_KIND_POSTGRESQL : DB_KIND_SQLITE;
  }

  // Campaign ids of the zone's links in list order, the order the tests compare against; the zone
  // must be held.
  std::vector<int32_t> Linked(int32_t zoneId) {
    std::vector<int32_t> ids;
    for (const auto& link : m_model.FindZone(zoneId)->m_listCampaigns) {
      ids.push_back(link->pCampaign->m_lCampId);
    }
    return ids;
  }

  // Marks the zones' links; a rebuilt zone holds none of the marks.
  static constexpr int32_t kStaleQuota = -777;
  // Stamps every link of each zone with kStaleQuota. A refresh that frees and rebuilds the zone's
  // links replaces them with links that lack the mark, while a zone left alone keeps it.
  void MarkLinks(std::initializer_list<int32_t> zoneIds) {
    for (int32_t id : zoneIds) {
      // A zone without links would pass Rebuilt whether or not it was touched, so marking one
      // fails the test.
      ASSERT_FALSE(m_model.FindZone(id)->m_listCampaigns.empty()) << "zone " << id;
      for (auto& link : m_model.FindZone(id)->m_listCampaigns) link->lDayQuota = kStaleQuota;
    }
  }
  // True when no link still has the mark, for example after MarkLinks({6}) and a refresh that
  // rebuilt zone 6.
  bool Rebuilt(int32_t zoneId) {
    const auto& links = m_model.FindZone(zoneId)->m_listCampaigns;
    return std::none_of(links.begin(), links.end(),
                        [](const auto& link) { return link->lDayQuota == kStaleQuota; });
  }

  // The first two columns of every row `sql` gives, read on the test's own
  // connection.
  CPairs Pairs(const std::string& sql) { return ReadIdPairs(&m_connection, sql); }
  // The where text is pasted into the SQL as is, for example "camp_id=8", or "1=1" for every row.
  CPairs CampaignZones(const std::string& where) {
    return Pairs("SELECT camp_id, zone_id FROM campaign_zones WHERE " + where);
  }
  // Pairs are (ancestor, page), and each page also has a row with itself as ancestor, such as {3,
  // 3}.
  CPairs PagesTree() { return Pairs("SELECT page_master_id, page_id FROM pages_tree"); }

  // Inserts one row per hour in [from, to). AddHourRows(2, 0, 23, 10) gives hours 0 to 22, one row
  // short of the 24 a day needs.
  void AddHourRows(int32_t pageId, int from, int to, int value) {
    for (int hour = from; hour < to; ++hour) {
      Exec("INSERT INTO page_capacities_day (page_id, page_capacity_hour, page_capacity) VALUES (" +
           std::to_string(pageId) + ", " + std::to_string(hour) + ", " + std::to_string(value) +
           ")");
    }
  }

  // What a refresh may change, in one text: every record kind's count, each
  // zone's links, each owner's weights and totals, each page's arrays.
  std::string Fingerprint() {
    // Two calls compare equal only when nothing a refresh could touch has moved. The text holds
    // the record counts and the inspector's capacity entry counts. Per zone it holds each campaign
    // id and day quota, per campaign and order the weight count and per-type totals, and per page
    // its three array pointers and zone count.
    std::ostringstream out;
    const CAdModel& m = m_model;
    out << m.Advertisers().size() << m.Banners().size() << m.BannerWeights().size()
        << m.Campaigns().size() << m.Pages().size() << m.Zones().size() << "|"
        << CAdModelInspector::CapacityEntries(m)[0] << CAdModelInspector::CapacityEntries(m)[1]
        << CAdModelInspector::CapacityEntries(m)[2];
    for (const auto& zone : m.Zones()) {
      out << "|z" << zone->m_lZoneId << ":";
      for (const auto& link : zone->m_listCampaigns) {
        out << link->pCampaign->m_lCampId << "/" << link->lDayQuota << ",";
      }
    }
    const auto owner = [&out](const char* kind, int32_t id, const std::vector<CBannerWeight*>& list,
                              const CTypeWeights& totals) {
      out << "|" << kind << id << ":" << list.size();
      // Copied into a std::map, so types print in ascending order whatever order CTypeWeights
      // iterates in.
      for (const auto& [type, total] : std::map<int32_t, int32_t>(totals.begin(), totals.end())) {
        out << "," << type << "=" << total;
      }
    };
    for (const auto& c : m.Campaigns())
      owner("c", c->m_lCampId, c->m_listWeights, c->m_mapTypeWeights);
    for (const auto& o : m.Orders())
      owner("o", o->m_lOrderId, o->m_listWeights, o->m_mapTypeWeights);
    // Pointers print as addresses, so a page repointed to another array changes the text even when
    // the values match.
    for (const auto& page : m.Pages()) {
      out << "|p" << page->m_lPageId << ":" << page->m_pCapacityWeek << page->m_pCapacityHour
          << page->m_pCapacityDay << page->m_listZones.size();
    }
    return out.str();
  }

  // The model under test, handed to each refresh function directly.
  CAdModel m_model;
  CRefreshContext m_context;
};

// Every call here must fail or do nothing, and the fingerprint must match the one taken before.
// The rows inserted first make an Update of an id the model lacks fail on the held check rather
// than on a missing row.
TEST_P(ObjectRefreshTest, FailedAddsAndUpdatesAndUnknownDeletesChangeNothing) {
  // Rows that exist but whose ids the model does not hold.
  Exec("INSERT INTO advertisers (ad_id, ad_name) VALUES (3, 'Cedar Books')");
  Exec(
      "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
      "zone_master_zones_active) VALUES (8, 2, 2, 'news_side', 'News - Side', -1)");
  AddHourRows(2, 0, 23, 10);  // one row short of a day
  // Taken after the inserts, which touch only the database, so only the refresh calls can change
  // it.
  const std::string before = Fingerprint();

  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t expected;
  };
  CAdModel& m = m_model;
  const CRefreshContext& c = m_context;
  // From the demo data, advertiser 1, banner 1, weight (3, 2, 4), campaign 1, page 1, zone 1 and
  // page 1's weekday and hourly capacities are held. Id 99 has neither row nor record, and page 3
  // has no weekday row.
  const Case cases[] = {
      {"add of a held advertiser", [&] { return AddAdvertiser(m, 1); }, E_FAIL},
      {"add without a row", [&] { return AddAdvertiser(m, 99); }, E_FAIL},
      {"update of a row not held", [&] { return UpdateAdvertiser(m, 3); }, E_FAIL},
      {"add of a held banner", [&] { return AddBanner(m, 1); }, E_FAIL},
      {"update of a banner without a row", [&] { return UpdateBanner(m, 99); }, E_FAIL},
      {"add of a held weight", [&] { return AddBannerWeight(m, 3, 2, 4); }, E_FAIL},
      {"update of a weight without a row", [&] { return UpdateBannerWeight(m, 3, 2, 5); }, E_FAIL},
      {"add of a held campaign", [&] { return AddCampaign(m, 1, c); }, E_FAIL},
      {"update of a campaign without a row", [&] { return UpdateCampaign(m, 99, c); }, E_FAIL},
      {"add of a held page", [&] { return AddPage(m, 1, c); }, E_FAIL},
      {"update of a page without a row", [&] { return UpdatePage(m, 99, c); }, E_FAIL},
      {"add of held weekday capacities", [&] { return AddPageCapacities(m, 1, c); }, E_FAIL},
      {"update of weekday capacities without a row", [&] { return UpdatePageCapacity(m, 3, c); },
       E_FAIL},
      {"add of held hourly capacities", [&] { return AddPageCapacitiesDay(m, 1, c); }, E_FAIL},
      {"add of 23 hourly rows", [&] { return AddPageCapacitiesDay(m, 2, c); }, E_FAIL},
      {"update of 23 hourly rows", [&] { return UpdatePageCapacityDay(m, 2, c); }, E_FAIL},
      {"add of a held zone", [&] { return AddZone(m, 1, c); }, E_FAIL},
      {"update of a zone row not held", [&] { return UpdateZone(m, 8, c); }, E_FAIL},
      {"delete of an unknown advertiser", [&] { return DeleteAdvertiser(m, 99); }, 0},
      {"delete of an unknown banner", [&] { return DeleteBanner(m, 99); }, 0},
      {"delete of an unknown weight", [&] { return DeleteBannerWeight(m, 3, 3, 6); }, 0},
      {"delete of an unknown campaign", [&] { return DeleteCampaign(m, 99, c); }, 0},
      {"delete of a link that is not there", [&] { return DeleteCampaignZone(m, 2, 4); }, 0},
      {"delete of a link to an unknown zone", [&] { return DeleteCampaignZone(m, 1, 99); }, 0},
      {"delete of an unknown page", [&] { return DeletePage(m, 99, c); }, 0},
      {"delete of unknown weekday capacities", [&] { return DeletePageCapacity(m, 3, c); }, 0},
      {"delete of unknown hourly capacities", [&] { return DeletePageCapacityDay(m, 2, c); }, 0},
      {"delete of an unknown zone", [&] { return DeleteZone(m, 99, c); }, 0},
  };
  // All cases run in order on the same model, so a case that did change something would also show
  // in the final fingerprint.
  for (const Case& test : cases) EXPECT_EQ(test.call(), test.expected) << test.what;
  EXPECT_EQ(Fingerprint(), before);
  // Advertiser 3 has a row but was never added; the failed update must not enter it.
  EXPECT_EQ(m_model.FindAdvertiser(3), nullptr);
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, AdvertiserUpdatesInPlaceAndItsDeleteClearsItsOrders) {
  // Held before the update so the test can check that the address survives.
  CAdvertiser* acme = m_model.FindAdvertiser(1);
  Exec("UPDATE advertisers SET ad_name='Acme Gear' WHERE ad_id=1");
  EXPECT_EQ(UpdateAdvertiser(m_model, 1), 0);
  EXPECT_EQ(m_model.FindAdvertiser(1), acme);
  EXPECT_EQ(acme->m_strAdName, "Acme Gear");

  Exec("INSERT INTO advertisers (ad_id, ad_name) VALUES (3, 'Cedar Books')");
  EXPECT_EQ(AddAdvertiser(m_model, 3), 0);
  EXPECT_EQ(m_model.FindAdvertiser(3)->m_strAdName, "Cedar Books");
  EXPECT_EQ(m_model.Advertisers().size(), 3u);

  // Orders 1 and 2 belonged to advertiser 1 and lose their pointer; order 3 keeps advertiser 2.
  EXPECT_EQ(DeleteAdvertiser(m_model, 1), 0);
  EXPECT_EQ(m_model.FindAdvertiser(1), nullptr);
  EXPECT_EQ(m_model.FindOrder(1)->m_pAdvertiser, nullptr);
  EXPECT_EQ(m_model.FindOrder(2)->m_pAdvertiser, nullptr);
  EXPECT_EQ(m_model.FindOrder(3)->m_pAdvertiser, m_model.FindAdvertiser(2));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, WeightTotalsFollowAddUpdateAndDelete) {
  CCampaign* campaign = m_model.FindCampaign(3);  // banners 4 (70) and 6 (30), type 1
  ASSERT_EQ(campaign->m_mapTypeWeights, (CTypeWeights{{1, 100}}));
  CBannerWeight* six = m_model.FindBannerWeight(3, 2, 6);

  Exec(
      "UPDATE banner_weights SET banner_weight=50 WHERE object_id=3 AND object_type_id=2 AND "
      "banner_id=6");
  // Raising banner 6 from 30 to 50 adds 20 to type 1, so 100 + 20 = 120, and the weight stays
  // listed exactly once.
  EXPECT_EQ(UpdateBannerWeight(m_model, 3, 2, 6), 0);
  EXPECT_EQ(six->m_lBannerWeight, 50);
  EXPECT_EQ(campaign->m_mapTypeWeights, (CTypeWeights{{1, 120}}));
  EXPECT_EQ(std::count(campaign->m_listWeights.begin(), campaign->m_listWeights.end(), six), 1);

  Exec(
      "INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight) VALUES "
      "(3, 2, 5, 40), (2, 3, 5, 25), (3, 2, 77, 5)");
  EXPECT_EQ(AddBannerWeight(m_model, 3, 2, 5), 0);  // banner 5 is of type 3
  // Banner 5's 40 opens a type-3 entry beside type 1.
  EXPECT_EQ(campaign->m_mapTypeWeights, (CTypeWeights{{1, 120}, {3, 40}}));
  EXPECT_EQ(AddBannerWeight(m_model, 2, 3, 5), 0);  // on order 2
  // Order 2's type 3 rises by the new 25, to 125.
  EXPECT_EQ(m_model.FindOrder(2)->m_mapTypeWeights, (CTypeWeights{{1, 100}, {2, 100}, {3, 125}}));

  // Banner 77 is not loaded: held, but listed nowhere and never typed.
  EXPECT_EQ(AddBannerWeight(m_model, 3, 2, 77), 0);
  EXPECT_EQ(m_model.FindBannerWeight(3, 2, 77)->m_pBanner, nullptr);
  Exec("UPDATE banner_weights SET banner_weight=9 WHERE banner_id=77");
  // Changing the weight without a banner moves no total; the campaign still lists only the weights
  // of banners 4, 6 and 5.
  EXPECT_EQ(UpdateBannerWeight(m_model, 3, 2, 77), 0);
  EXPECT_EQ(campaign->m_listWeights.size(), 3u);
  EXPECT_EQ(campaign->m_mapTypeWeights, (CTypeWeights{{1, 120}, {3, 40}}));

  EXPECT_EQ(DeleteBannerWeight(m_model, 3, 2, 4), 0);
  EXPECT_EQ(m_model.FindBannerWeight(3, 2, 4), nullptr);
  // Deleting banner 4's weight of 70 drops type 1 from 120 to 50.
  EXPECT_EQ(campaign->m_mapTypeWeights, (CTypeWeights{{1, 50}, {3, 40}}));
  EXPECT_EQ(DeleteBannerWeight(m_model, 3, 2, 77), 0);
  EXPECT_EQ(m_model.BannerWeights().size(), 15u);  // 14, 3 added, 2 deleted
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, BannerUpdateRetypesItsWeightsAndDeleteUnlistsThem) {
  Exec("UPDATE banners SET banner_type_id=3, banner_html='" + std::string(5000, 'x') +
       "' WHERE banner_id=4");
  EXPECT_EQ(UpdateBanner(m_model, 4), 0);
  EXPECT_EQ(m_model.FindBanner(4)->m_strBannerHtml.size(), 5000u);  // whole, not cut
  // Banner 4's 70 moves from type 1 to type 3 in campaign 3, leaving 100 - 70 = 30 under type 1.
  EXPECT_EQ(m_model.FindCampaign(3)->m_mapTypeWeights, (CTypeWeights{{1, 30}, {3, 70}}));
  // Order 3's type 1 falls to 0 and stays as an entry rather than being erased.
  EXPECT_EQ(m_model.FindOrder(3)->m_mapTypeWeights, (CTypeWeights{{1, 0}, {3, 200}}));
  ExpectModelConsistent(m_model);

  CBannerWeight* six = m_model.FindBannerWeight(3, 2, 6);
  EXPECT_EQ(DeleteBanner(m_model, 6), 0);
  EXPECT_EQ(m_model.FindBanner(6), nullptr);
  EXPECT_EQ(six->m_pBanner, nullptr);  // the weight stays, without its banner
  EXPECT_EQ(m_model.FindCampaign(3)->m_listWeights,
            (std::vector<CBannerWeight*>{m_model.FindBannerWeight(3, 2, 4)}));
  // Banner 6's 30 leaves type 1, which held 30 after the retype, so 30 - 30 = 0.
  EXPECT_EQ(m_model.FindCampaign(3)->m_mapTypeWeights, (CTypeWeights{{1, 0}, {3, 70}}));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, AddedCampaignJoinsTheLinksOfItsZones) {
  // A daily campaign with sub-zones on the home box (zone 3, page 1,
  // position 3): it also serves the news box (zone 5, page 2 below page 1).
  Exec(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
      "camp_from_dt, camp_to_dt, camp_impr_count, camp_priority, camp_desc) VALUES (8, 3, 1, 20, "
      "-1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 300, 20, 'Boxes')");
  // On SQLite AddCampaign writes the same two rows itself, as the check below shows.
  if (IsPostgres()) Exec("INSERT INTO campaign_zones (camp_id, zone_id) VALUES (8, 3), (8, 5)");

  EXPECT_EQ(AddCampaign(m_model, 8, m_context), 0);
  const CCampaign* campaign = m_model.FindCampaign(8);
  EXPECT_EQ(campaign->m_pOrder, m_model.FindOrder(1));
  EXPECT_EQ(campaign->m_lViewed + campaign->m_lViewedToday + campaign->m_lViewedInterval, 0);
  EXPECT_TRUE(campaign->m_listWeights.empty());
  EXPECT_EQ(Linked(3), (std::vector<int32_t>{8, 2, 24}));  // priority 20 before 5 before none
  EXPECT_EQ(Linked(5), (std::vector<int32_t>{8, 5, 24}));
  // The new link's daily quota is the campaign's camp_impr_count, 300.
  EXPECT_EQ(m_model.FindZone(5)->m_listCampaigns.front()->lDayQuota, 300);
  EXPECT_EQ(CampaignZones("camp_id=8"), (CPairs{{8, 3}, {8, 5}}));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, UpdatedCampaignIsRelinkedAndKeepsItsCountersAndWeights) {
  CCampaign* daily = m_model.FindCampaign(2);  // zone 3, 5000 a day, order 3
  // Counters set by hand must survive the update.
  daily->m_lViewedToday = 7;
  daily->m_lViewed = 9;
  Exec("UPDATE campaigns SET camp_impr_count=6000, order_id=1 WHERE camp_id=2");
  EXPECT_EQ(UpdateCampaign(m_model, 2, m_context), 0);
  EXPECT_EQ(m_model.FindCampaign(2), daily);
  EXPECT_EQ(daily->m_pOrder, m_model.FindOrder(1));
  EXPECT_EQ(daily->m_lViewedToday, 7);
  EXPECT_EQ(daily->m_lViewed, 9);
  // Zone 3 is rebuilt even though the campaign's zones did not change, so its link carries the new
  // quota.
  ASSERT_EQ(Linked(3), (std::vector<int32_t>{2, 24}));
  EXPECT_EQ(m_model.FindZone(3)->m_listCampaigns.front()->lDayQuota, 6000);

  // Booked on another zone: the zone it left stops serving it.
  Exec("UPDATE campaigns SET zone_id=5 WHERE camp_id=2");
  if (IsPostgres()) Exec("UPDATE campaign_zones SET zone_id=5 WHERE camp_id=2");
  EXPECT_EQ(UpdateCampaign(m_model, 2, m_context), 0);
  // Zone 3 is no longer in campaign_zones but still linked campaign 2, so the second pass of
  // RefreshCampaignZones rebuilt it without the link.
  EXPECT_EQ(Linked(3), (std::vector<int32_t>{24}));
  EXPECT_EQ(Linked(5), (std::vector<int32_t>{2, 5, 24}));
  EXPECT_EQ(CampaignZones("camp_id=2"), (CPairs{{2, 5}}));

  CCampaign* weighted = m_model.FindCampaign(3);
  // A 300-character description checks that the whole text is kept while campaign 3's weights and
  // totals stay unchanged.
  Exec("UPDATE campaigns SET camp_desc='" + std::string(300, 'd') + "' WHERE camp_id=3");
  EXPECT_EQ(UpdateCampaign(m_model, 3, m_context), 0);
  EXPECT_EQ(weighted->m_strCampDesc.size(), 300u);
  EXPECT_EQ(weighted->m_listWeights.size(), 2u);
  EXPECT_EQ(weighted->m_mapTypeWeights, (CTypeWeights{{1, 100}}));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, DeletedCampaignLeavesNoLinkAndCampaignZoneRemovesOneLink) {
  EXPECT_EQ(Linked(4), (std::vector<int32_t>{1, 3, 6}));
  EXPECT_EQ(DeleteCampaign(m_model, 1, m_context), 0);
  EXPECT_EQ(m_model.FindCampaign(1), nullptr);
  for (const auto& zone : m_model.Zones()) {
    for (const auto& link : zone->m_listCampaigns) EXPECT_NE(link->pCampaign->m_lCampId, 1);
  }
  // The deleted campaign's weights stay in the model, so the count of 14 is unchanged.
  EXPECT_EQ(m_model.BannerWeights().size(), 14u);
  // SQLite lost campaign 1's rows with the delete; on PostgreSQL nothing was written and its three
  // rows remain.
  EXPECT_EQ(CampaignZones("camp_id=1").size(), IsPostgres() ? 3u : 0u);
  ExpectModelConsistent(m_model);

  // One link, in the model only.
  EXPECT_EQ(DeleteCampaignZone(m_model, 6, 4), 0);
  // Campaign 1 is already gone, so removing 6 from zone 4 leaves only 3, while zone 1 keeps its
  // own link to 6.
  EXPECT_EQ(Linked(4), (std::vector<int32_t>{3}));
  EXPECT_EQ(Linked(1), (std::vector<int32_t>{6}));
  EXPECT_EQ(CampaignZones("camp_id=6 AND zone_id=4"), (CPairs{{6, 4}}));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, PageAddRenameAndDelete) {
  Exec(
      "INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name) "
      "VALUES (5, 2, 10, 'news_local', 'Local news')");
  EXPECT_EQ(AddPage(m_model, 5, m_context), 0);
  CPage* local = m_model.FindPage(5);
  EXPECT_EQ(m_model.FindPageByCodeName("news_local"), local);
  EXPECT_EQ(local->m_lPageMasterId, 2);
  // Page 5 has no capacity rows and none are site-wide, so it takes the built-in defaults.
  EXPECT_EQ(local->m_pCapacityWeek, DefaultWeek(m_model));
  EXPECT_EQ(local->m_pCapacityHour, DefaultHour(m_model));
  if (!IsPostgres()) {
    // Each page lists itself and every ancestor: page 5, its master 2, and page 2's master 1.
    EXPECT_EQ(Pairs("SELECT page_master_id, page_id FROM pages_tree WHERE page_id=5"),
              (CPairs{{5, 5}, {2, 5}, {1, 5}}));
  }

  // A code-name change alone keeps the master, so UpdatePage re-keys the page and returns before
  // any relinking.
  Exec("UPDATE pages SET page_code_name='local' WHERE page_id=5");
  EXPECT_EQ(UpdatePage(m_model, 5, m_context), 0);
  EXPECT_EQ(m_model.FindPageByCodeName("news_local"), nullptr);
  EXPECT_EQ(m_model.FindPageByCodeName("local"), local);

  CZone* newsTop = m_model.FindZone(4);
  // Page 2's zones 4 and 5 stay in the model with their page pointer cleared.
  EXPECT_EQ(DeletePage(m_model, 2, m_context), 0);
  EXPECT_EQ(m_model.FindPage(2), nullptr);
  EXPECT_EQ(m_model.FindPageByCodeName("news"), nullptr);
  EXPECT_EQ(newsTop->m_pPage, nullptr);
  EXPECT_EQ(m_model.FindZone(5)->m_pPage, nullptr);
  if (!IsPostgres()) {
    // Page 5's tree rows go together with page 2's, and zones 4 and 5 lose their campaign_zones
    // rows.
    EXPECT_TRUE(
        Pairs("SELECT page_master_id, page_id FROM pages_tree WHERE page_id IN (2, 5)").empty());
    EXPECT_TRUE(CampaignZones("zone_id IN (4, 5)").empty());
  }
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, PageMadeTopLevelIsRelinkedAndThePagesBelowItKeepTheirTree) {
  // Sports (page 3, zone 6) with Sports results (page 4, zone 7) below it
  // leaves Home: zone 6 no longer inherits Home's sub-zone campaigns 1, 6.
  Exec("UPDATE pages SET page_master_id=NULL WHERE page_id=3");
  if (IsPostgres()) {  // the administration's part on the server database
    Exec("DELETE FROM pages_tree WHERE page_master_id=1 AND page_id IN (3, 4)");
    Exec("DELETE FROM campaign_zones WHERE zone_id=6");
  }
  EXPECT_EQ(Linked(6), (std::vector<int32_t>{1, 6}));
  EXPECT_EQ(UpdatePage(m_model, 3, m_context), 0);
  // The NULL master is held as -1, so UpdatePage reads the pages below page 3 itself and relinks
  // zones 6 and 7.
  EXPECT_EQ(m_model.FindPage(3)->m_lPageMasterId, -1);
  EXPECT_TRUE(Linked(6).empty());
  EXPECT_EQ(Linked(7), (std::vector<int32_t>{7}));
  // Pages 3 and 4 lose ancestor 1 but page 4 keeps 3; the rows of pages 0, 1 and 2 are as before.
  EXPECT_EQ(PagesTree(), (CPairs{{0, 0}, {1, 1}, {2, 2}, {1, 2}, {3, 3}, {4, 4}, {3, 4}}));
  EXPECT_EQ(CampaignZones("zone_id IN (6, 7)"), (CPairs{{7, 7}}));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, WeekdayCapacitiesRepointPagesAndRelinkTheirZones) {
  // Pages 1 and 2 have rows of their own, pages 3 and 4 none.
  Exec(
      "INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, "
      "page_capacity_tue, page_capacity_wed, page_capacity_thu, page_capacity_fri, "
      "page_capacity_sat) VALUES (0, 700, 700, 700, 700, 700, 700, 700)");
  // Zones on all four pages are marked, so the test sees which pages' zones were rebuilt.
  MarkLinks({1, 4, 6, 7});
  EXPECT_EQ(AddPageCapacities(m_model, 0, m_context), 0);
  CCapacityWeek* site = m_model.FindCapacityWeek(0);
  EXPECT_EQ(m_model.FindPage(3)->m_pCapacityWeek, site);
  EXPECT_EQ(m_model.FindPage(4)->m_pCapacityWeek, site);
  EXPECT_EQ(m_model.FindPage(1)->m_pCapacityWeek, m_model.FindCapacityWeek(1));
  // Only pages 3 and 4 moved from the built-in default to page 0's array, so only their zones 6
  // and 7 are rebuilt.
  EXPECT_TRUE(Rebuilt(6) && Rebuilt(7));
  EXPECT_FALSE(Rebuilt(1) || Rebuilt(4));

  Exec("UPDATE page_capacities SET page_capacity_sun=900 WHERE page_id=0");
  MarkLinks({1, 6});
  EXPECT_EQ(UpdatePageCapacity(m_model, 0, m_context), 0);
  // The update keeps the array's address and writes the new Sunday value, 900, into index 0.
  EXPECT_EQ(m_model.FindCapacityWeek(0), site);
  EXPECT_EQ((*site)[0], 900);
  EXPECT_TRUE(Rebuilt(6));
  EXPECT_FALSE(Rebuilt(1));

  // The site-wide rows go: their pages fall back to the built-in default.
  MarkLinks({6, 7});
  EXPECT_EQ(DeletePageCapacity(m_model, 0, m_context), 0);
  EXPECT_EQ(m_model.FindPage(3)->m_pCapacityWeek, DefaultWeek(m_model));
  EXPECT_EQ(m_model.FindPage(4)->m_pCapacityWeek, DefaultWeek(m_model));
  EXPECT_TRUE(Rebuilt(6) && Rebuilt(7));
  ExpectModelConsistent(m_model);

  MarkLinks({1, 2, 3});
  // Page 1's own rows go, and with no site-wide rows left it falls back to the default; zones 1, 2
  // and 3 are rebuilt.
  EXPECT_EQ(DeletePageCapacity(m_model, 1, m_context), 0);
  EXPECT_EQ(m_model.FindPage(1)->m_pCapacityWeek, DefaultWeek(m_model));
  EXPECT_TRUE(Rebuilt(1) && Rebuilt(2) && Rebuilt(3));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, HourlyCapacitiesCountOnlyAsAWholeDay) {
  // Page 1 has 24 rows of its own; page 2 none.
  CPage* news = m_model.FindPage(2);
  AddHourRows(2, 0, 23, 10);
  // Twenty-three rows are not a day, so the add fails and page 2 keeps the default arrays.
  EXPECT_EQ(AddPageCapacitiesDay(m_model, 2, m_context), E_FAIL);
  EXPECT_EQ(m_model.FindCapacityHour(2), nullptr);
  EXPECT_EQ(news->m_pCapacityHour, DefaultHour(m_model));

  // The 24th row completes the day.
  AddHourRows(2, 23, 24, 10);
  MarkLinks({4, 1});
  EXPECT_EQ(AddPageCapacitiesDay(m_model, 2, m_context), 0);
  EXPECT_EQ(news->m_pCapacityHour, m_model.FindCapacityHour(2));
  EXPECT_EQ(news->m_pCapacityDay, m_model.FindCapacityDay(2));
  // Twenty-four hours of 10 give a running sum of 240 at hour 23.
  EXPECT_EQ((*news->m_pCapacityDay)[23], 240);
  EXPECT_TRUE(Rebuilt(4));
  // Zone 1 is on page 1, whose arrays did not change.
  EXPECT_FALSE(Rebuilt(1));

  CCapacityHours* homeSums = m_model.FindCapacityDay(1);
  Exec("UPDATE page_capacities_day SET page_capacity=110 WHERE page_id=1 AND page_capacity_hour=0");
  MarkLinks({1});
  EXPECT_EQ(UpdatePageCapacityDay(m_model, 1, m_context), 0);
  // Page 1's sums are rewritten in place, so the pointer is the same.
  EXPECT_EQ(m_model.FindCapacityDay(1), homeSums);
  EXPECT_EQ((*homeSums)[23], 10000);  // 9990 + 10
  EXPECT_TRUE(Rebuilt(1));

  // Site-wide hourly rows, then their removal: back to the built-in defaults.
  AddHourRows(0, 0, 24, 5);
  // Page 0's hourly rows reach pages without rows of their own, such as sports.
  EXPECT_EQ(AddPageCapacitiesDay(m_model, 0, m_context), 0);
  CPage* sports = m_model.FindPage(3);
  EXPECT_EQ(sports->m_pCapacityDay, m_model.FindCapacityDay(0));
  MarkLinks({1, 6});
  // Page 1 falls back to page 0's arrays, not the defaults, so only its zones are rebuilt; sports
  // already pointed at page 0's.
  EXPECT_EQ(DeletePageCapacityDay(m_model, 1, m_context), 0);
  EXPECT_EQ(m_model.FindPage(1)->m_pCapacityHour, m_model.FindCapacityHour(0));
  EXPECT_TRUE(Rebuilt(1));
  EXPECT_FALSE(Rebuilt(6));
  // With page 0's rows gone as well, every page without rows of its own is back on the defaults.
  EXPECT_EQ(DeletePageCapacityDay(m_model, 0, m_context), 0);
  EXPECT_EQ(sports->m_pCapacityHour, DefaultHour(m_model));
  EXPECT_EQ(sports->m_pCapacityDay, DefaultDay(m_model));
  EXPECT_EQ(m_model.FindPage(1)->m_pCapacityDay, DefaultDay(m_model));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, AddedZoneIsKeyedOnItsPageAndLinked) {
  // A skyscraper on Sports results: campaign 4 (sub-zones on Home's
  // skyscraper) reaches it.
  Exec(
      "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
      "zone_master_zones_active) VALUES (8, 4, 2, 'results_side', 'Results - Side', -1)");
  if (IsPostgres()) Exec("INSERT INTO campaign_zones (camp_id, zone_id) VALUES (4, 8)");
  EXPECT_EQ(AddZone(m_model, 8, m_context), 0);
  CZone* zone = m_model.FindZone(8);
  EXPECT_EQ(m_model.FindZoneByCodeName("results_side"), zone);
  EXPECT_EQ(m_model.FindZoneAt(4, 2), zone);
  EXPECT_EQ(zone->m_pPage, m_model.FindPage(4));
  EXPECT_EQ(zone->m_pPagePosition, m_model.FindPagePosition(2));
  // A new zone is appended to its page's zone list.
  EXPECT_EQ(m_model.FindPage(4)->m_listZones.back(), zone);
  // Campaign 4 reaches zone 8 through the campaign_zones row, written by AddZone on SQLite and by
  // the test on PostgreSQL.
  EXPECT_EQ(Linked(8), (std::vector<int32_t>{4}));
  EXPECT_EQ(CampaignZones("zone_id=8"), (CPairs{{4, 8}}));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, MovedZoneIsFoundUnderItsNewKeysOnly) {
  CZone* box = m_model.FindZone(5);  // news_box, page 2, position 3
  // Both keys change in one update: the page from 2 to 3 and the code name.
  Exec("UPDATE zones SET page_id=3, zone_code_name='sports_box' WHERE zone_id=5");
  MarkLinks({5});
  EXPECT_EQ(UpdateZone(m_model, 5, m_context), 0);
  EXPECT_EQ(box->m_pPage, m_model.FindPage(3));
  EXPECT_EQ(m_model.FindPage(2)->m_listZones, (std::vector<CZone*>{m_model.FindZone(4)}));
  EXPECT_EQ(m_model.FindPage(3)->m_listZones.back(), box);
  // The old page-and-position key and the old code name are released.
  EXPECT_EQ(m_model.FindZoneAt(2, 3), nullptr);
  EXPECT_EQ(m_model.FindZoneAt(3, 3), box);
  EXPECT_EQ(m_model.FindZoneByCodeName("news_box"), nullptr);
  EXPECT_EQ(m_model.FindZoneByCodeName("sports_box"), box);
  EXPECT_TRUE(Rebuilt(5));
  // Still a sub-zone of campaign 24's home box: sports is below home too.
  EXPECT_EQ(Linked(5), (std::vector<int32_t>{5, 24}));
  EXPECT_EQ(CampaignZones("zone_id=5"), (CPairs{{5, 5}, {24, 5}}));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, ZoneMasterFlagDecidesWhetherTheSubZoneCampaignsAboveReachIt) {
  // Sports results' top banner (zone 7) below Home, whose top-banner
  // campaigns 1 and 6 have sub-zones; its master flag is off.
  ASSERT_EQ(Linked(7), (std::vector<int32_t>{7}));
  // Turning the flag on lets Home's campaigns 1 and 6 reach zone 7; turning it off again leaves
  // only campaign 7.
  const struct {
    int flag;
    std::vector<int32_t> linked;
  } steps[] = {{-1, {1, 6, 7}}, {0, {7}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.flag);
    Exec("UPDATE zones SET zone_master_zones_active=" + std::to_string(step.flag) +
         " WHERE zone_id=7");
    if (IsPostgres()) {  // the administration's part on the server database
      Exec(step.flag != 0 ? "INSERT INTO campaign_zones (camp_id, zone_id) VALUES (1, 7), (6, 7)"
                          : "DELETE FROM campaign_zones WHERE zone_id=7 AND camp_id<>7");
    }
    EXPECT_EQ(UpdateZone(m_model, 7, m_context), 0);
    EXPECT_EQ(Linked(7), step.linked);
    // On SQLite the campaign_zones rows follow the flag; on PostgreSQL the test wrote them.
    EXPECT_EQ(CampaignZones("zone_id=7").size(), step.linked.size());
  }
  // Campaigns 1 and 6 keep their other zones after the flag returns to 0.
  EXPECT_EQ(CampaignZones("camp_id IN (1, 6)"),
            (CPairs{{1, 1}, {1, 4}, {1, 6}, {6, 1}, {6, 4}, {6, 6}}));
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, DeletedZoneLeavesNoPointerAndGivesItsKeyBack) {
  // A second zone on Home's top banner takes the page-and-position key;
  // when it goes, zone 1 has it again.
  Exec(
      "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
      "zone_master_zones_active) VALUES (9, 1, 1, 'home_top_b', 'Home - Top B', -1)");
  EXPECT_EQ(AddZone(m_model, 9, m_context), 0);
  EXPECT_EQ(m_model.FindZoneAt(1, 1), m_model.FindZone(9));
  EXPECT_EQ(DeleteZone(m_model, 9, m_context), 0);
  EXPECT_EQ(m_model.FindZoneAt(1, 1), m_model.FindZone(1));

  // Deleting zone 4 releases its code name, its page-and-position key and its place in page 2's
  // list.
  EXPECT_EQ(DeleteZone(m_model, 4, m_context), 0);
  EXPECT_EQ(m_model.FindZone(4), nullptr);
  EXPECT_EQ(m_model.FindZoneByCodeName("news_top_banner"), nullptr);
  EXPECT_EQ(m_model.FindZoneAt(2, 1), nullptr);
  EXPECT_EQ(m_model.FindPage(2)->m_listZones, (std::vector<CZone*>{m_model.FindZone(5)}));
  if (!IsPostgres()) {
    EXPECT_TRUE(CampaignZones("zone_id=4 OR camp_id=3").empty());  // 3 was booked on zone 4
  }
  ExpectModelConsistent(m_model);
}

TEST_P(ObjectRefreshTest, DerivedTablesAreKeptOnlyOnSqlite) {
  // Snapshots of both tables before any refresh; on PostgreSQL they must match afterwards, since
  // the test itself writes neither table.
  const CPairs campaignZones = CampaignZones("1=1");
  const CPairs pagesTree = PagesTree();
  Exec(
      "INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name) "
      "VALUES (5, 3, 14, 'sports_local', 'Local sports')");
  Exec(
      "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
      "zone_master_zones_active) VALUES (8, 5, 1, 'local_top', 'Local - Top', -1)");
  EXPECT_EQ(AddPage(m_model, 5, m_context), 0);
  EXPECT_EQ(AddZone(m_model, 8, m_context), 0);
  Exec("UPDATE campaigns SET camp_sub_zones_active=-1 WHERE camp_id=7");
  EXPECT_EQ(UpdateCampaign(m_model, 7, m_context), 0);
  EXPECT_EQ(DeleteCampaign(m_model, 5, m_context), 0);

  const bool kept = !IsPostgres();
  // On SQLite each table must differ from its snapshot after the add, update and delete calls.
  EXPECT_EQ(CampaignZones("1=1") != campaignZones, kept);
  EXPECT_EQ(PagesTree() != pagesTree, kept);
  if (kept) {
    // The new zone inherits Home's top-banner campaigns through Sports.
    EXPECT_EQ(CampaignZones("zone_id=8"), (CPairs{{1, 8}, {6, 8}}));
    EXPECT_EQ(Pairs("SELECT page_master_id, page_id FROM pages_tree WHERE page_id=5"),
              (CPairs{{5, 5}, {3, 5}, {1, 5}}));
    // Deleting campaign 5 removed its rows.
    EXPECT_TRUE(CampaignZones("camp_id=5").empty());
    EXPECT_EQ(Linked(8), (std::vector<int32_t>{1, 6}));
  }
  ExpectModelConsistent(m_model);
}

VELMORA_INSTANTIATE_DB_TEST(ObjectRefreshTest);

}  // namespace
}  // namespace velmora::testing
