/*
 * Exercises the ad-model loader against a test database, once for each setup the fixture is
 * instantiated with. Each test fills tables with SQL, either through the demo script or through
 * the fixture's AddPage and AddHours. It then loads a CAdModel and checks record counts and the
 * pointers that join records. It also checks the fallbacks for weekly and hourly page capacities,
 * how NULL, long and duplicate rows are read, how each zone's campaign links get their quotas, and
 * how a load ends when the database is unreachable or held. Tests that call Load share m_model;
 * the others build a fresh model for each load, so earlier results cannot leak in.
 */
#include "service/core/model_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/core/ad_model_test_support.h"
#include "service/core/model_test_support.h"
#include "shared/db/service_connection.h"
#include "shared/log/clock.h"
#include "shared/log/log_writer.h"

namespace velmora::testing {
namespace {

// Collects campaign ids in the order of the zone's link list, so comparing with a vector checks
// order as well as membership; every link is expected to point at a campaign.
std::vector<int32_t> LinkedCampaigns(const CZone& zone) {
  std::vector<int32_t> ids;
  for (const auto& link : zone.m_listCampaigns) ids.push_back(link->pCampaign->m_lCampId);
  return ids;
}

// Returns the first link to campId or nullptr; the tests dereference the result directly, so they
// rely on the link being there.
const CZoneCampaign* FindLink(const CZone& zone, int32_t campId) {
  for (const auto& link : zone.m_listCampaigns) {
    if (link->pCampaign->m_lCampId == campId) return link.get();
  }
  return nullptr;
}

// Parameterised fixture: VELMORA_INSTANTIATE_DB_TEST at the end runs each TEST_P once per database
// setup, and IsPostgres() tells the setups apart where their behaviour differs.
class ModelLoaderTest : public CModelDbTest {
 protected:
  // Loads into the shared m_model; only the test that prices links at a fixed time passes a period
  // of its own.
  void Load(const CIntervalPeriod& period = CIntervalPeriod{}) { LoadModel(m_model, period); }

  // Inserts a page with no master and category 10, using code as both code name and name; code is
  // pasted into the SQL as it is, so it must contain no quote.
  void AddPage(int id, const char* code) {
    Exec("INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, "
         "page_name) VALUES (" +
         std::to_string(id) + ", NULL, 10, '" + code + "', '" + code + "')");
  }

  // `count` hourly rows for a page, hour column from `firstHour`, value
  // `value` (or, with value 0, the row's number from 1).
  void AddHours(int page, int count, int firstHour, int value) {
    // Builds a single multi-row INSERT: AddHours(2, 3, 100, 0) gives rows (2, 100, 1), (2, 101,
    // 2), (2, 102, 3). count must be at least 1, or the statement has no rows.
    std::string sql =
        "INSERT INTO page_capacities_day (page_id, page_capacity_hour, page_capacity) VALUES ";
    for (int k = 0; k < count; ++k) {
      if (k > 0) sql += ", ";
      sql += "(" + std::to_string(page) + ", " + std::to_string(firstHour + k) + ", " +
             std::to_string(value != 0 ? value : k + 1) + ")";
    }
    Exec(sql);
  }

  CAdModel m_model;
};

// The demo script fixes all the counts below; the checks then follow the pointers from orders to
// advertisers, campaigns to orders and banners, zones to pages and positions, and zones to their
// campaign links.
TEST_P(ModelLoaderTest, DemoInventoryIsLinkedThroughout) {
  RunScript("demo");
  Load();

  EXPECT_EQ(m_model.Advertisers().size(), 2u);
  EXPECT_EQ(m_model.Orders().size(), 3u);
  EXPECT_EQ(m_model.Banners().size(), 10u);
  EXPECT_EQ(m_model.BannerTypes().size(), 3u);
  EXPECT_EQ(m_model.BannerWeights().size(), 14u);
  EXPECT_EQ(m_model.PagePositions().size(), 3u);
  EXPECT_EQ(m_model.Pages().size(), 4u);
  EXPECT_EQ(m_model.Zones().size(), 9u);
  EXPECT_EQ(m_model.Campaigns().size(), 11u);
  EXPECT_FALSE(m_model.PageCategories().empty());

  const COrder* order1 = m_model.FindOrder(1);
  EXPECT_EQ(order1->m_pAdvertiser, m_model.FindAdvertiser(1));
  EXPECT_EQ(order1->m_listWeights.size(), 3u);
  EXPECT_EQ(order1->m_mapTypeWeights, (CTypeWeights{{1, 100}, {2, 100}, {3, 100}}));

  const CCampaign* campaign3 = m_model.FindCampaign(3);
  EXPECT_EQ(campaign3->m_pOrder, m_model.FindOrder(3));
  ASSERT_EQ(campaign3->m_listWeights.size(), 2u);
  EXPECT_EQ(campaign3->m_listWeights[0]->m_pBanner, m_model.FindBanner(4));
  EXPECT_EQ(campaign3->m_listWeights[1]->m_pBanner, m_model.FindBanner(6));
  EXPECT_EQ(campaign3->m_mapTypeWeights, (CTypeWeights{{1, 100}}));
  // A NULL weekday is read as -1 and a NULL start time stays a null time.
  EXPECT_EQ(campaign3->m_lCampWeekday, -1);
  EXPECT_TRUE(campaign3->m_tmCampFrom.IsNull());
  EXPECT_EQ(m_model.FindCampaign(4)->m_lCampPriority, 0);  // NULL priority

  const CZone* news = m_model.FindZoneByCodeName("news_top_banner");
  EXPECT_EQ(news->m_pPage, m_model.FindPage(2));
  EXPECT_EQ(news->m_pPagePosition, m_model.FindPagePosition(1));
  // FindZoneAt looks a zone up by page id and page position id (page 2, position 1 here) and must
  // return the same record as the code-name lookup.
  EXPECT_EQ(m_model.FindZoneAt(2, 1), news);
  EXPECT_EQ(m_model.FindPage(2)->m_listZones,
            (std::vector<CZone*>{m_model.FindZone(4), m_model.FindZone(5)}));
  // A NULL page_master_id is read as -1, while a set one (3 for sports_results) is kept.
  EXPECT_EQ(m_model.FindPageByCodeName("sports_results")->m_lPageMasterId, 3);
  EXPECT_EQ(m_model.FindPage(1)->m_lPageMasterId, -1);

  // Links in serving order, priced per campaign type.
  EXPECT_EQ(LinkedCampaigns(*m_model.FindZone(1)), (std::vector<int32_t>{1, 6}));
  EXPECT_EQ(LinkedCampaigns(*news), (std::vector<int32_t>{1, 3, 6}));
  EXPECT_EQ(FindLink(*news, 3)->lDayQuota, 50);
  EXPECT_EQ(FindLink(*news, 3)->lViewInterval, 0);
  // Quotas differ per link: 50 for campaign 3 on news, 5000 for campaign 2 on zone 3, 0 for
  // campaign 4 on zone 2, and a positive value for campaign 1 on zone 1.
  EXPECT_EQ(FindLink(*m_model.FindZone(3), 2)->lDayQuota, 5000);
  EXPECT_EQ(FindLink(*m_model.FindZone(2), 4)->lDayQuota, 0);
  EXPECT_GT(FindLink(*m_model.FindZone(1), 1)->lDayQuota, 0);
  // Every zone is stamped with the database's current day at load.
  for (const auto& zone : m_model.Zones()) EXPECT_EQ(zone->m_dtDay, GetToday());

  // Page 1 has its own weekly and hourly rows, page 2 weekly rows only.
  const CPage* home = m_model.FindPage(1);
  EXPECT_EQ(home->m_pCapacityWeek, m_model.FindCapacityWeek(1));
  // The day array is the running total of the hourly array, so index 23 holds the whole day's
  // capacity, 9990 for page 1.
  EXPECT_EQ((*home->m_pCapacityDay)[23], 9990);
  const CPage* news2 = m_model.FindPage(2);
  EXPECT_EQ(news2->m_pCapacityWeek, m_model.FindCapacityWeek(2));
  // Without hourly rows page 2 shares the model's default hourly array: the same pointer, not an
  // array of its own.
  EXPECT_EQ(news2->m_pCapacityHour, DefaultHour(m_model));
  // Page 3 has no weekly row, so it shares the default week.
  EXPECT_EQ(m_model.FindPage(3)->m_pCapacityWeek, DefaultWeek(m_model));
}

// Pages 1, 2 and 3 get 23, 24 and 25 hourly rows, and only page 2's exactly 24 become its own
// array. The others fall back to page 0's arrays only when pages has a page 0 and page 0 has 24
// rows; otherwise they get the defaults. Each case loads a fresh model.
TEST_P(ModelLoaderTest, HourlyCapacitiesCountOnlyWithExactlyTwentyFourRows) {
  AddPage(1, "p23");
  AddPage(2, "p24");
  AddPage(3, "p25");
  AddHours(1, 23, 0, 2);
  AddHours(2, 24, 100, 0);  // hour column 100..123: only the row order counts
  AddHours(3, 25, 0, 2);

  struct Case {
    const char* name;
    bool pageZeroRow;    // pages has a row with page_id 0
    bool pageZeroHours;  // page_capacities_day has 24 rows for page 0
  };
  for (const Case& c : {Case{"no page 0", false, false}, Case{"page 0 with hours", true, true},
                        Case{"hours of a page 0 that pages lacks", false, true}}) {
    // Page 0's rows are removed at the start of every case, so each case sees only the rows it
    // adds.
    Exec("DELETE FROM page_capacities_day WHERE page_id = 0");
    Exec("DELETE FROM pages WHERE page_id = 0");
    if (c.pageZeroRow) AddPage(0, "site");
    if (c.pageZeroHours) AddHours(0, 24, 0, 3);
    CAdModel model;
    LoadModel(model, CIntervalPeriod{});

    const CPage* full = model.FindPage(2);
    EXPECT_EQ(full->m_pCapacityHour, model.FindCapacityHour(2)) << c.name;
    // Values follow row order: [0] is 1 and [23] is 24, although the hour column runs from 100.
    EXPECT_EQ((*full->m_pCapacityHour)[0], 1) << c.name;
    EXPECT_EQ((*full->m_pCapacityHour)[23], 24) << c.name;
    // Running total 1 + 2 + ... + 24 = 300.
    EXPECT_EQ((*full->m_pCapacityDay)[23], 300) << c.name;

    const bool usesPageZero = c.pageZeroRow && c.pageZeroHours;
    for (int32_t id : {1, 3}) {
      const CPage* page = model.FindPage(id);
      // Pages with 23 or 25 rows never get an hourly array of their own, whatever page 0 holds.
      EXPECT_EQ(model.FindCapacityHour(id), nullptr) << c.name;
      if (usesPageZero) {
        EXPECT_EQ(page->m_pCapacityHour, model.FindCapacityHour(0)) << c.name;
        EXPECT_EQ(page->m_pCapacityDay, model.FindCapacityDay(0)) << c.name;
        // Page 0's 24 rows of 3 add up to 24 x 3 = 72 by the last hour.
        EXPECT_EQ((*page->m_pCapacityDay)[23], 72) << c.name;
      } else {
        // This also covers the third case, where page 0 has 24 hourly rows but no pages row, so
        // its rows are not used.
        EXPECT_EQ(page->m_pCapacityHour, DefaultHour(model)) << c.name;
        EXPECT_EQ(page->m_pCapacityDay, DefaultDay(model)) << c.name;
      }
    }
  }
}

// Page 1 has its own weekly row, while page 2 has none and shares the default week, which holds
// kDefaultCapacityWeek. Once a weekly row for page 0 exists, page 2 shares that row instead,
// unlike hourly rows, which need page 0 in pages.
TEST_P(ModelLoaderTest, WeeklyCapacitiesFallBackToPageZeroThenDefault) {
  AddPage(1, "own");
  AddPage(2, "other");
  const char* insert =
      "INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, "
      "page_capacity_tue, page_capacity_wed, page_capacity_thu, page_capacity_fri, "
      "page_capacity_sat) VALUES ";
  Exec(std::string(insert) + "(1, 1, 2, 3, 4, 5, 6, 7)");
  {
    // This model lives only in the block, so it is destroyed before the second load.
    CAdModel model;
    LoadModel(model, CIntervalPeriod{});
    // Index 0 holds the Sunday column and index 6 the Saturday column.
    EXPECT_EQ(*model.FindPage(1)->m_pCapacityWeek, (CCapacityWeek{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(model.FindPage(2)->m_pCapacityWeek, DefaultWeek(model));
    EXPECT_EQ(*DefaultWeek(model), kDefaultCapacityWeek);
  }
  // Page 0's weekly row counts although pages has no page 0.
  Exec(std::string(insert) + "(0, 9, 9, 9, 9, 9, 9, 9)");
  CAdModel model;
  LoadModel(model, CIntervalPeriod{});
  EXPECT_EQ(model.FindPage(2)->m_pCapacityWeek, model.FindCapacityWeek(0));
}

// Two positions and two banner types share the size 728x90, and two zones share page 1 at position
// 5. Each lookup by size or place keeps one record (position 5, banner type 5, zone 11), yet both
// zones stay in Zones().
TEST_P(ModelLoaderTest, EqualKeysKeepTheRowReadLast) {
  Exec("INSERT INTO page_positions (page_position_id, page_position_name, page_position_width, "
       "page_position_height) VALUES (5, 'Leaderboard A', 728, 90), (6, 'Leaderboard B', 728, 90)");
  Exec("INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, "
       "banner_type_height) VALUES (4, 'Leaderboard', 728, 90), (5, 'Leaderboard 2', 728, 90)");
  AddPage(1, "home");
  Exec("INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
       "zone_master_zones_active) VALUES (10, 1, 5, 'a', 'a', 0), (11, 1, 5, 'b', 'b', 0)");
  Load();
  EXPECT_EQ(m_model.FindPagePositionBySize({728, 90})->m_lPagePositionId, 5);
  EXPECT_EQ(m_model.FindBannerTypeBySize({728, 90})->m_lBannerTypeId, 5);
  EXPECT_EQ(m_model.FindZoneAt(1, 5)->m_lZoneId, 11);
  EXPECT_EQ(m_model.Zones().size(), 2u);
}

// Checks column reading: long texts, NULL columns, rows that point at missing records, and view
// counts summed from stats rows.
TEST_P(ModelLoaderTest, ColumnValuesNullsAndLongTexts) {
  const std::string html(10000, 'h');
  const std::string desc(3000, 'd');
  const std::string name(300, 'n');
  Exec("INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html) "
       "VALUES (1, 1, 3, '" + name + "', '" + html + "')");
  Exec("INSERT INTO advertisers (ad_id, ad_name) VALUES (1, 'Ad')");
  Exec("INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active) VALUES "
       "(1, 1, 'O1', -1, -1), (2, 99, 'O2', 0, -1)");
  Exec("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, "
       "banner_weight_from_tm, banner_weight_to_tm) VALUES (1, 3, 1, 40, NULL, " +
       TimeOfDay("18:30:00") + "), (1, 3, 99, 60, NULL, NULL)");
  Exec("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
       "camp_from_dt, camp_to_dt, camp_from_tm, camp_to_tm, camp_weekday, camp_client_max_count, "
       "camp_client_period_count, camp_client_period_time, camp_impr_count, camp_priority, "
       "camp_desc) VALUES "
       "(1, 1, 1, 10, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 100, NULL, '" + desc +
       "'), (2, 1, 2, 20, -1, " + Day(-3) + ", " + Day(3) + ", " + TimeOfDay("08:00:00") + ", " +
       TimeOfDay("20:15:00") + ", 6, 3, 2, 60, 500, 7, 'short')");
  // Deliveries of campaign 1 recorded today and two days ago.
  Exec("INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, "
       "stat_image_count, stat_click_count, write_dt) VALUES "
       "(1, 2, 1, " + Day(0) + ", 12, 0, 0, " + Day(0) + "), "
       "(1, 2, 1, " + Day(-2) + ", 30, 0, 0, " + Day(0) + ")");
  Load();

  const CBanner* banner = m_model.FindBanner(1);
  EXPECT_EQ(banner->m_strBannerHtml, html);
  // The 300-character name is cut to 254 characters, while the 10000-character HTML is kept whole.
  EXPECT_EQ(banner->m_strBannerName, name.substr(0, 254));

  const COrder* order1 = m_model.FindOrder(1);
  EXPECT_EQ(order1->m_pAdvertiser, m_model.FindAdvertiser(1));
  // Order 2 names advertiser 99, which does not exist, so its pointer stays null and the order
  // still loads.
  EXPECT_EQ(m_model.FindOrder(2)->m_pAdvertiser, nullptr);
  // The weight of banner 99 is loaded, but without its banner it is not listed.
  EXPECT_EQ(m_model.FindBannerWeight(1, 3, 99)->m_pBanner, nullptr);
  ASSERT_EQ(order1->m_listWeights.size(), 1u);
  // Banner 1 is of type 1, so only its weight 40 counts for type 1; the 60 of the missing banner
  // 99 is not added.
  EXPECT_EQ(order1->m_mapTypeWeights, (CTypeWeights{{1, 40}}));
  const CBannerWeight* weight = order1->m_listWeights[0];
  EXPECT_TRUE(weight->m_tmBannerWeightFrom.IsNull());
  EXPECT_EQ(weight->m_tmBannerWeightTo.GetHour(), 18);
  EXPECT_EQ(weight->m_tmBannerWeightTo.GetMinute(), 30);

  const CCampaign* open = m_model.FindCampaign(1);
  EXPECT_EQ(open->m_strCampDesc, desc);
  EXPECT_TRUE(open->m_dtCampFrom.IsNull());
  EXPECT_TRUE(open->m_dtCampTo.IsNull());
  EXPECT_TRUE(open->m_tmCampTo.IsNull());
  EXPECT_EQ(open->m_lCampWeekday, -1);
  // NULL client limits are read as -1.
  EXPECT_EQ(open->m_nCampClientMaxCount, -1);
  EXPECT_EQ(open->m_nCampClientPeriodCount, -1);
  EXPECT_EQ(open->m_nCampClientPeriodTime, -1);
  // Campaign 1's stats rows give 12 today and 30 two days ago: 12 for today, 12 + 30 = 42 in all,
  // and nothing yet for the current interval.
  EXPECT_EQ(open->m_lViewedToday, 12);
  EXPECT_EQ(open->m_lViewed, 42);
  EXPECT_EQ(open->m_lViewedInterval, 0);

  const CCampaign* windowed = m_model.FindCampaign(2);
  EXPECT_EQ(windowed->m_dtCampFrom, GetToday().AddDays(-3));
  EXPECT_EQ(windowed->m_tmCampTo.GetHour(), 20);
  EXPECT_EQ(windowed->m_tmCampTo.GetMinute(), 15);
  EXPECT_EQ(windowed->m_lCampWeekday, 6);
  EXPECT_EQ(windowed->m_nCampClientMaxCount, 3);
  // camp_sub_zones_active -1 is kept as given.
  EXPECT_EQ(windowed->m_nCampSubZonesActive, -1);
  EXPECT_EQ(windowed->m_lCampPriority, 7);
  EXPECT_EQ(windowed->m_pOrder, m_model.FindOrder(2));
}

// With a fixed clock and period, each link gets a day quota and the share of it due so far. Zone
// 2's page 99 does not exist, which shows how links are priced without a page.
TEST_P(ModelLoaderTest, ZoneLinksQuotasAndSkippedRows) {
  // Stand the clock at 10:37:12 on the database's today.
  CFixedClock clock(GetToday().AddSeconds(10 * 3600 + 37 * 60 + 12));
  // The loader reads the fixed time; the clock is reset right after the load so nothing later
  // reads it.
  SetClock(&clock);
  AddPage(1, "home");
  Exec("INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, "
       "page_capacity_tue, page_capacity_wed, page_capacity_thu, page_capacity_fri, "
       "page_capacity_sat) VALUES (1, 1000, 1000, 1000, 1000, 1000, 1000, 1000)");
  Exec("INSERT INTO advertisers (ad_id, ad_name) VALUES (1, 'Ad')");
  Exec("INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active) VALUES "
       "(1, 1, 'O1', -1, -1)");
  Exec("INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
       "zone_master_zones_active) VALUES (1, 1, 1, 'z1', 'z1', 0), (2, 99, 1, 'z2', 'z2', 0)");
  // 1: 10 000 over ten days of 1000 views; 2: ended yesterday; 3: daily 240.
  Exec("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
       "camp_from_dt, camp_to_dt, camp_impr_count, camp_priority) VALUES "
       "(1, 1, 1, 10, 0, " + Day(0) + ", " + Day(9) + ", 10000, 3), "
       "(2, 1, 1, 10, 0, " + Day(-9) + ", " + Day(-1) + ", 10000, 2), "
       "(3, 1, 1, 20, 0, NULL, NULL, 240, 1)");
  Exec("INSERT INTO campaign_zones (camp_id, zone_id) VALUES (1, 1), (2, 1), (3, 1), (1, 2), "
       "(3, 2)");
  LoadModel(m_model, CIntervalPeriod{0, 15, 0});
  SetClock(nullptr);

  // Flat default hours: 11 of 24 hours are due by the end of hour 10.
  const CZone* zone = m_model.FindZone(1);
  // Campaign 2 ended yesterday and gets no link; campaign 1 (priority 3) comes before campaign 3
  // (priority 1).
  EXPECT_EQ(LinkedCampaigns(*zone), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(FindLink(*zone, 1)->lDayQuota, 1000);
  EXPECT_EQ(FindLink(*zone, 1)->lViewInterval, 458);  // trunc(1000 x 11/24 + 0.5)
  EXPECT_EQ(FindLink(*zone, 3)->lDayQuota, 240);
  EXPECT_EQ(FindLink(*zone, 3)->lViewInterval, 110);  // trunc(240 x 11/24 + 0.5)
  EXPECT_EQ(zone->m_dtDay, GetToday());
  // The interval start is 10:30 for a clock at 10:37:12 and the period given to the load.
  EXPECT_EQ(zone->m_dtInterval, GetToday().AddSeconds(10 * 3600 + 30 * 60));

  // A zone whose page is not loaded gets its links priced with no capacity.
  const CZone* orphan = m_model.FindZone(2);
  EXPECT_EQ(orphan->m_pPage, nullptr);
  EXPECT_EQ(LinkedCampaigns(*orphan), (std::vector<int32_t>{1, 3}));
  // Without a page there is no capacity, so campaign 1's share comes to 0; campaign 3 keeps its
  // 240 a day but gets 0 for the interval.
  EXPECT_EQ(FindLink(*orphan, 1)->lDayQuota, 0);
  EXPECT_EQ(FindLink(*orphan, 3)->lDayQuota, 240);
  EXPECT_EQ(FindLink(*orphan, 3)->lViewInterval, 0);

  // With no zone and no connection, InitZoneCampaigns returns 0.
  EXPECT_EQ(InitZoneCampaigns(m_model, nullptr, nullptr, CIntervalPeriod{}), 0);
}

// Zone 4's links are freed and rebuilt through InitZoneCampaigns with a null connection; it
// returns 1 and restores the same links in the same order.
TEST_P(ModelLoaderTest, InitZoneCampaignsOpensItsOwnConnectionWhenGivenNone) {
  RunScript("demo");
  Load();
  CZone* zone = m_model.FindZone(4);
  m_model.FreeZoneCampaigns(zone);
  EXPECT_EQ(InitZoneCampaigns(m_model, zone, nullptr, CIntervalPeriod{}), 1);
  EXPECT_EQ(LinkedCampaigns(*zone), (std::vector<int32_t>{1, 3, 6}));
}

// When the database cannot be reached, LoadModel returns 0 and every table stays empty, yet the
// default week and day are still built; the default hours add up to 24 by the last hour.
TEST_P(ModelLoaderTest, UnreachableDatabaseLeavesAnEmptyModelWithDefaults) {
  SetDbSettings({ProviderName(), UnreachableConnectionString()});
  EXPECT_EQ(LoadModel(m_model, CIntervalPeriod{}), 0);  // nothing could be read
  EXPECT_TRUE(m_model.Banners().empty());
  EXPECT_TRUE(m_model.Campaigns().empty());
  EXPECT_TRUE(m_model.Zones().empty());
  ASSERT_NE(DefaultWeek(m_model), nullptr);
  ASSERT_NE(DefaultDay(m_model), nullptr);
  EXPECT_EQ((*DefaultDay(m_model))[23], 24);
}

// A load the database holds (a lock another connection keeps on a table it
// reads; a statement that runs on) ends by its deadline with what ended
// it, and a load once it is free reads everything.
TEST_P(ModelLoaderTest, ALoadHeldOnTheDatabaseEndsByItsDeadline) {
  // On Postgres, a second connection holds an exclusive lock on zones inside an open transaction
  // until the rollback.
  RunScript("demo");
  CAdoConnection holder;
  std::string query;
  if (IsPostgres()) {
    ASSERT_TRUE(OpenServiceConnection(&holder));
    ASSERT_TRUE(holder.BeginTrans());
    ASSERT_TRUE(holder.Execute("LOCK TABLE zones IN ACCESS EXCLUSIVE MODE", nullptr));
  } else {
    // Readers of the database file never wait for a writer: a statement that
    // never ends stands in for the held read.
    ASSERT_TRUE(m_connection.ForEachRow(
        "SELECT query_sql FROM named_queries WHERE query_name = 'get_all_zone_campaigns'", {},
        [&](const std::vector<CDbValue>& row) {
          // Saves the stored query text so it can be put back after the timed-out load.
          query = row[0].AsText();
          return true;
        }));
    // The recursive query counts up without end and its WHERE never matches, so the statement
    // yields no rows and never finishes.
    Exec("UPDATE named_queries SET query_sql = 'WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL "
         "SELECT k + 1 FROM n) SELECT k, k FROM n WHERE k < 0' "
         "WHERE query_name = 'get_all_zone_campaigns'");
  }

  // A 500 ms deadline ends the held load with kTimedOut.
  EXPECT_EQ(LoadModelWithin(m_model, CIntervalPeriod{}, std::chrono::milliseconds(500)),
            CLoadOutcome::kTimedOut);

  // Releasing the lock, or restoring the query, lets a fresh model load all 9 demo zones within 60
  // s.
  if (IsPostgres()) {
    ASSERT_TRUE(holder.RollbackTrans());
  } else {
    ASSERT_TRUE(m_connection.Execute(
        "UPDATE named_queries SET query_sql = ? WHERE query_name = 'get_all_zone_campaigns'", {query},
        nullptr));
  }
  CAdModel loaded;
  EXPECT_EQ(LoadModelWithin(loaded, CIntervalPeriod{}, std::chrono::seconds(60)), CLoadOutcome::kLoaded);
  EXPECT_EQ(loaded.Zones().size(), 9u);
}

VELMORA_INSTANTIATE_DB_TEST(ModelLoaderTest);

}  // namespace
}  // namespace velmora::testing
