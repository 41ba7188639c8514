/*
 * Tests the reload path against the demo database. The fixture loads the demo model and builds a
 * CServedModel from its own lock, exchange flag, placeholder counter and stamp.
 * CRecordingStatistics stands in for the statistics flush, recording the call order and what the
 * model held at the first flush. The tests check that a reload matches the database and resets the
 * counter, and that the flush comes before the load. They also check that the hourly step
 * recomputes in place or reloads on a new day, and that a failed reload leaves the served model as
 * it was.
 */
#include "service/core/model_reload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "service/core/ad_model_test_support.h"
#include "service/core/model_loader.h"
#include "service/core/model_test_support.h"
#include "shared/log/clock.h"
#include "shared/log/log_writer.h"

namespace velmora::testing {
namespace {

// Records the flush calls and what the model held at the first of them;
// `onPageFlush` stands in for the statistics the page-view flush writes.
class CRecordingStatistics : public IPendingStatistics {
 public:
  // Keeps references to the served model and counter, so it must not outlive the fixture.
  explicit CRecordingStatistics(const CServedModel& served)
      : m_model(served.model), m_placeholders(served.placeholders) {}
  int SaveStatPageList() override {
    m_calls.push_back("page");
    // Sums four container sizes so the test can tell whether the old or the new model was in
    // service at the flush.
    m_recordsAtFlush = m_model.Campaigns().size() + m_model.Zones().size() +
                       m_model.Banners().size() + m_model.Pages().size();
    m_counterAtFlush = m_placeholders.Last();
    // The hook runs inside the page flush, so the rows it writes exist before the load reads the
    // tables.
    if (m_onPageFlush) m_onPageFlush();
    return 1;
  }
  int SaveStatImageList() override {
    m_calls.push_back("image");
    return 1;
  }
  int SaveStatClickList() override {
    m_calls.push_back("click");
    return 1;
  }

  const CAdModel& m_model;
  const CPlaceholderCounter& m_placeholders;
  std::vector<std::string> m_calls;
  size_t m_recordsAtFlush = 0;
  uint32_t m_counterAtFlush = 0;
  std::function<void()> m_onPageFlush;
};

class ModelReloadTest : public CModelDbTest {
 protected:
  // Every test starts with the demo model already loaded and in service.
  void SetUp() override {
    CModelDbTest::SetUp();
    RunScript("demo");
    LoadModel(m_model, CIntervalPeriod{});
  }

  // Reads through every record pointer the model holds; under the
  // sanitizer build a pointer to a freed record fails here.
  std::vector<int32_t> CampaignsLinkedTo(int32_t zoneId) {
    for (auto& zone : m_model.Zones()) {
      for (auto& link : zone->m_listCampaigns) EXPECT_GT(link->pCampaign->m_lCampId, 0);
      if (zone->m_pPage != nullptr) {
        EXPECT_GT(zone->m_pPage->m_lPageId, 0);
      }
    }
    // FindZone(zoneId) is dereferenced, so the zone must exist.
    std::vector<int32_t> ids;
    for (auto& link : m_model.FindZone(zoneId)->m_listCampaigns) {
      ids.push_back(link->pCampaign->m_lCampId);
    }
    return ids;
  }

  bool LinkedAnywhere(int32_t campId) {
    for (auto& zone : m_model.Zones()) {
      for (auto& link : zone->m_listCampaigns) {
        if (link->pCampaign->m_lCampId == campId) return true;
      }
    }
    return false;
  }

  CAdModel m_model;
  CRecursiveMutex m_modelLock;
  CModelExchange m_exchange;
  CPlaceholderCounter m_placeholders;
  CModelLoadStamp m_stamp;
  // Declared after the members it refers to, so they are constructed first.
  CServedModel m_served{m_model, m_modelLock, m_exchange, m_placeholders, m_stamp};
};

TEST_P(ModelReloadTest, ReloadBringsTheModelInLineWithTheDatabase) {
  // The counter stands at 500 before the reload; it must still read 500 during the flush and 0
  // after the exchange.
  m_placeholders.Restart(500);
  ASSERT_TRUE(LinkedAnywhere(5));

  // A campaign added on the side skyscraper, campaign 5 deleted.
  Exec("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
       "camp_impr_count, camp_priority) VALUES (8, 2, 3, 20, 0, 300, 99)");
  Exec("INSERT INTO campaign_zones (camp_id, zone_id) VALUES (8, 2)");
  Exec("DELETE FROM campaign_zones WHERE camp_id = 5");
  Exec("DELETE FROM campaigns WHERE camp_id = 5");

  const size_t recordsBefore = m_model.Campaigns().size() + m_model.Zones().size() +
                               m_model.Banners().size() + m_model.Pages().size();
  CRecordingStatistics statistics(m_served);
  // The page views flushed during the reload count in the reloaded campaign.
  statistics.m_onPageFlush = [this] {
    Exec("INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, "
         "stat_image_count, stat_click_count, write_dt) VALUES (2, 2, 1, " + Day(0) +
         ", 7, 0, 0, " + Day(0) + ")");
  };
  // Afterwards zone 2 lists campaign 8 (priority 99) before 4, and campaign 5 is gone, leaving
  // zone 5 only 24. Campaign 2 counts the 7 views written during the flush. The totals stay at 11
  // campaigns, 9 zones and 10 banners, since one campaign came and one went.
  EXPECT_EQ(ReInitAllData(m_served, statistics, CIntervalPeriod{}), 1);

  EXPECT_EQ(statistics.m_calls, (std::vector<std::string>{"page", "image", "click"}));
  // Written while the model in service still answered: before the load.
  EXPECT_EQ(statistics.m_recordsAtFlush, recordsBefore);
  EXPECT_EQ(statistics.m_counterAtFlush, 500u);
  EXPECT_EQ(m_placeholders.Last(), 0u);

  ASSERT_NE(m_model.FindCampaign(8), nullptr);
  EXPECT_EQ(CampaignsLinkedTo(2), (std::vector<int32_t>{8, 4}));
  EXPECT_EQ(m_model.FindCampaign(5), nullptr);
  EXPECT_FALSE(LinkedAnywhere(5));
  EXPECT_EQ(CampaignsLinkedTo(5), (std::vector<int32_t>{24}));
  EXPECT_EQ(m_model.FindCampaign(2)->m_lViewedToday, 7);
  EXPECT_EQ(m_model.Campaigns().size(), 11u);
  EXPECT_EQ(m_model.Zones().size(), 9u);
  EXPECT_EQ(m_model.Banners().size(), 10u);

  // After FreeModelAtStop the lists are empty, the capacity entries are 0 and the default day is
  // gone.
  FreeModelAtStop(m_model);
  EXPECT_TRUE(m_model.Campaigns().empty());
  EXPECT_TRUE(m_model.BannerTypes().empty());
  EXPECT_EQ(CAdModelInspector::CapacityEntries(m_model)[0], 0u);
  EXPECT_EQ(DefaultDay(m_model), nullptr);
}

// At 11:20 on the model's own day, the step only recomputes: there is no flush and the records
// stay the same. Every interval count is reset from 9 to 0, and the link's share is recomputed
// from its day quota of 5000, the coefficient and the 100 views already made today.
TEST_P(ModelReloadTest, HourlyStepRecomputesPacingOnTheSameDay) {
  CFixedClock clock(GetToday().AddSeconds(11 * 3600 + 20 * 60));
  SetClock(&clock);
  CCampaign* daily = m_model.FindCampaign(2);
  CZoneCampaign* link = m_model.FindZone(3)->m_listCampaigns.front().get();
  ASSERT_EQ(link->pCampaign, daily);
  for (auto& campaign : m_model.Campaigns()) campaign->m_lViewedInterval = 9;
  daily->m_lViewedToday = 100;
  // Set to -1 so that a recomputed value is seen to replace it.
  link->lViewInterval = -1;

  CDateTime today = GetToday();
  CRecordingStatistics statistics(m_served);
  EXPECT_EQ(ReInitAllIntervals(m_served, today, statistics, CIntervalPeriod{}), 1);
  const CPage& home = *m_model.FindPage(1);
  // Computed while the clock still reads 11:20, as the step did.
  const double coeff = GetCampCoeff(home.m_pCapacityWeek, home.m_pCapacityDay,
                                    home.m_pCapacityHour, CDateTime(), CDateTime());
  SetClock(nullptr);

  EXPECT_TRUE(statistics.m_calls.empty());
  EXPECT_EQ(m_model.FindCampaign(2), daily);  // same records, recomputed in place
  for (auto& campaign : m_model.Campaigns()) EXPECT_EQ(campaign->m_lViewedInterval, 0);
  EXPECT_EQ(link->lViewInterval, ComputeIntervalViews(5000, coeff, 100));
  EXPECT_GT(link->lViewInterval, 0);
  // With the default period, the interval starts at 11:00.
  EXPECT_EQ(m_model.FindZone(3)->m_dtInterval, GetToday().AddSeconds(11 * 3600));
}

// A model day of yesterday takes the reload path: three flush calls, the new impression count
// read, and the day moved to today.
TEST_P(ModelReloadTest, HourlyStepOnANewDayReloads) {
  Exec("UPDATE campaigns SET camp_impr_count = 4321 WHERE camp_id = 2");
  CDateTime modelDay = GetToday().AddDays(-1);
  CRecordingStatistics statistics(m_served);
  EXPECT_EQ(ReInitAllIntervals(m_served, modelDay, statistics, CIntervalPeriod{}), 1);
  EXPECT_EQ(statistics.m_calls.size(), 3u);
  EXPECT_EQ(modelDay, GetToday());
  EXPECT_EQ(m_model.FindCampaign(2)->m_lCampImprCount, 4321);
  EXPECT_EQ(CampaignsLinkedTo(3), (std::vector<int32_t>{2, 24}));
}

// A reload, by hand or on a new day, that cannot read the whole database
// leaves the model in service as it was, record for record, and says so.
TEST_P(ModelReloadTest, AReloadThatCannotReadEverythingKeepsTheModelInService) {
  struct Case {
    const char* name;
    std::function<void()> breakDatabase;
    std::function<void()> mendDatabase;
  };
  const std::string rename = "ALTER TABLE zones RENAME TO ";
  const Case cases[] = {
      {"database unreachable",
       [this] { SetDbSettings({ProviderName(), UnreachableConnectionString()}); },
       [this] { SetDbSettings({ProviderName(), ConnectionString()}); }},
      {"a table missing halfway", [&] { Exec(rename + "zones_away"); },
       [&] { Exec("ALTER TABLE zones_away RENAME TO zones"); }},
  };
  // Each case runs both as a manual reload and as the daily step; the campaign pointer, the
  // counter at 500 and a drained log are set afresh each time.
  for (const Case& c : cases) {
    for (const bool daily : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (daily ? ", daily reload" : ", reload"));
      CCampaign* campaign = m_model.FindCampaign(2);
      const size_t campaigns = m_model.Campaigns().size();
      m_placeholders.Restart(500);
      CRecordingStatistics statistics(m_served);
      TakeLogLines();

      c.breakDatabase();
      // A model day of yesterday forces the daily step into the reload.
      CDateTime modelDay = GetToday().AddDays(-1);
      const int result =
          daily ? ReInitAllIntervals(m_served, modelDay, statistics, CIntervalPeriod{})
                : ReInitAllData(m_served, statistics, CIntervalPeriod{});
      // Mended before the checks, so a failed expectation still leaves the next iteration a
      // working database.
      c.mendDatabase();

      // The flush still happens, yet nothing in the model changes: same campaign record, same
      // count, same links, and the counter still at 500.
      EXPECT_EQ(result, 0);
      EXPECT_EQ(statistics.m_calls.size(), 3u) << "the counts are written all the same";
      EXPECT_EQ(m_model.FindCampaign(2), campaign);
      EXPECT_EQ(m_model.Campaigns().size(), campaigns);
      EXPECT_EQ(CampaignsLinkedTo(3), (std::vector<int32_t>{2, 24}));
      EXPECT_EQ(m_placeholders.Last(), 500u);
      const std::vector<std::string> lines = TakeLogLines();
      // The log line must start with the message and carry the outcome text between the
      // parentheses.
      EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                             [](const std::string& line) {
                               return line.rfind("[ReInitAllData] The data could not be read whole (", 0) == 0 &&
                                      line.find("): the data in service stays") != std::string::npos;
                             }),
                lines.end())
          << ::testing::PrintToString(lines);
    }
  }
  // Once the database answers again, the reload goes through.
  CRecordingStatistics statistics(m_served);
  // After both cases the reload succeeds and the counter restarts at 0.
  EXPECT_EQ(ReInitAllData(m_served, statistics, CIntervalPeriod{}), 1);
  EXPECT_EQ(m_placeholders.Last(), 0u);
  EXPECT_EQ(CampaignsLinkedTo(3), (std::vector<int32_t>{2, 24}));
}

VELMORA_INSTANTIATE_DB_TEST(ModelReloadTest);

}  // namespace
}  // namespace velmora::testing
