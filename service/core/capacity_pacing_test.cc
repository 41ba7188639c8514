/*
 * Tests the capacity and pacing arithmetic: zone day quotas, interval view targets, the grid
 * intervals start on, the hour coefficient over running sums, and a campaign's capacity over a day
 * and over its remaining days. The fixture pins the global clock to a fixed Monday so results that
 * depend on "now" can be checked, and StandAt moves only the time of day. ZoneIntervalsTest builds
 * a zone with owned campaigns and links, then checks that ReInitZoneIntervals fills the intervals
 * of paced links and leaves the others untouched.
 */
#include "service/core/capacity_pacing.h"

#include <gtest/gtest.h>

#include <limits>

#include "service/core/ad_model_test_support.h"
#include "shared/log/clock.h"

namespace velmora {
namespace {

using testing::DefaultDay;
using testing::DefaultHour;
using testing::DefaultWeek;

// Expected value wherever a result that does not fit 32 bits is clamped.
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// Builds the time-of-day values that windows pass as tmFrom and tmTo; the date part is the same
// fixed date in each, so only hour, minute and second differ.
CDateTime Time(int hour, int minute, int second = 0) {
  return CDateTime::FromParts(1899, 12, 30, hour, minute, second);
}

// Monday 15 January 2024; tests move the time of day.
class PacingClockTest : public ::testing::Test {
 protected:
  // Installs m_clock as the clock the code under test reads; the destructor detaches it before
  // m_clock is destroyed, so no later test reads a destroyed clock.
  PacingClockTest() : m_clock(CDateTime::FromParts(2024, 1, 15, 11, 20, 0)) { SetClock(&m_clock); }
  ~PacingClockTest() override { SetClock(nullptr); }

  void StandAt(int hour, int minute) { m_clock.Set(CDateTime::FromParts(2024, 1, 15, hour, minute, 0)); }

  CFixedClock m_clock;
  const CCapacityWeek m_week = kDefaultCapacityWeek;
  const CCapacityHours m_hours = DefaultCapacityHours();
  const CCapacityHours m_sums = DefaultCapacityRunningSums();
};

// The expected values fit one pattern. For the fixed case, what is left of the booking plus
// today's views is spread by today's share of the total: (1000 − 400 + 100) × 50 / 200 = 175. The
// interval is then quota × coeff − viewedToday, floored at 0: 175 − 100 = 75, and for image loads
// 87.5 − 100 gives 0. Daily takes the booked count as its quota, and percentage gets no interval.
TEST(ZoneQuotaTest, QuotaAndFirstIntervalByCampaignType) {
  struct Case {
    const char* name;
    uint8_t type;
    int32_t impr, viewed, viewedToday;
    int64_t total, today;
    double coeff;
    int32_t quota, interval;
  };
  const Case cases[] = {
      {"fixed", 10, 1000, 400, 100, 200, 50, 1.0, 175, 75},
      {"clicks", 30, 1000, 400, 100, 200, 50, 1.0, 175, 75},
      {"image loads", 35, 1000, 400, 100, 200, 50, 0.5, 175, 0},
      {"daily", 20, 500, 9999, 100, 0, 0, 0.5, 500, 150},
      {"percentage", 40, 25, 0, 3, 100, 10, 1.0, 25, 0},
      {"free", 50, 1000, 0, 0, 100, 10, 1.0, 0, 0},
      {"unknown type", 60, 1000, 0, 0, 100, 10, 1.0, 0, 0},
      {"over-delivered", 10, 1000, 1001, 0, 200, 50, 1.0, 0, 0},
      {"no days left", 10, 1000, 0, 0, 0, 50, 1.0, 0, 0},
      // 2e9 x 2e9 does not fit 32 bits; the quota itself does.
      {"large booking", 10, 2000000000, 0, 0, 2000000000, 2000000000, 1.0, 2000000000,
       2000000000},
      {"quota past 32 bits", 10, 2000000000, 0, 0, 2000000000, 4000000000, 1.0, kMax32, kMax32},
  };
  // Each case uses a fresh campaign, so no field set for one case leaks into the next.
  for (const Case& c : cases) {
    CCampaign campaign;
    campaign.m_bCampTypeId = c.type;
    campaign.m_lCampImprCount = c.impr;
    campaign.m_lViewed = c.viewed;
    campaign.m_lViewedToday = c.viewedToday;
    const CZoneQuota quota = ComputeZoneQuota(campaign, c.total, c.today, c.coeff);
    EXPECT_EQ(quota.lDayQuota, c.quota) << c.name;
    EXPECT_EQ(quota.lViewInterval, c.interval) << c.name;
  }
}

TEST(IntervalViewsTest, TargetSlackAndCaps) {
  struct Case {
    int32_t quota;
    double coeff;
    int32_t viewedToday;
    int32_t views;
  };
  const Case cases[] = {
      {1000, 0.5, 300, 327},  // trunc(550.5 - 300) = 250, x 1.31 = 327
      {1000, 0.5, 900, 0},    // negative target
      {100, 1.0, 10, 90},     // 131 held to what is left of the quota
      {100, 1.0, 150, 0},     // quota already passed
      {0, 0.0, 0, 0},
      {kMax32, 1.0, 0, kMax32},  // 1.44 x 2^31 computed without overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeIntervalViews(c.quota, c.coeff, c.viewedToday), c.views)
        << c.quota << " " << c.coeff << " " << c.viewedToday;
  }
}

// The hour part of the period counts from midnight (11:37 on a 2-hour grid gives 10:00). The
// minute part counts within the hour, so 10:50 on a 45-minute grid gives 10:45 rather than 10:30.
TEST(IntervalGridTest, BringsTheTimeDownOntoThePeriodGrid) {
  struct Case {
    CIntervalPeriod period;
    int hour, minute, second;
    const char* expected;
  };
  const Case cases[] = {
      {{0, 15, 0}, 10, 37, 12, "2024-01-15 10:30:00"},
      {{1, 0, 0}, 10, 37, 12, "2024-01-15 10:00:00"},
      {{2, 0, 0}, 11, 37, 12, "2024-01-15 10:00:00"},
      {{0, 45, 0}, 10, 50, 0, "2024-01-15 10:45:00"},
      {{0, 0, 30}, 10, 37, 42, "2024-01-15 10:00:30"},
  };
  for (const Case& c : cases) {
    const CDateTime now = CDateTime::FromParts(2024, 1, 15, c.hour, c.minute, c.second);
    EXPECT_EQ(AlignToIntervalGrid(now, c.period).ToIsoText(), c.expected);
  }
}

TEST_F(PacingClockTest, HourCoeffOverRunningSums) {
  struct Case {
    int hour;
    double coeff;
  };
  // The default running sums go 1..24, so the coefficient is sums[hour] over sums[23]: hour 11
  // gives 12/24 = 0.5, and hour 0 gives 1/24.
  for (const Case& c : {Case{11, 0.5}, Case{23, 1.0}, Case{0, 1.0 / 24}}) {
    StandAt(c.hour, 30);
    EXPECT_DOUBLE_EQ(GetHourCoeff(m_sums), c.coeff) << c.hour;
  }
  CCapacityHours empty{};
  // The clock still stands at 00:30 from the last loop case, so a share of the day taken at hour 0
  // would also give 0.
  EXPECT_EQ(GetHourCoeff(empty), 0);
  // Weight only in hour 0 that later hours cancel out: the total is 0, so
  // the share falls back to the hour's part of the day.
  CCapacityHours cancelled{};
  cancelled.fill(5);
  cancelled[23] = 0;
  StandAt(12, 0);
  EXPECT_DOUBLE_EQ(GetHourCoeff(cancelled), 0.5);
}

TEST_F(PacingClockTest, CampCapacityDayWithinWindow) {
  const CDateTime monday = CDateTime::FromParts(2024, 1, 15);
  const CDateTime saturday = CDateTime::FromParts(2024, 1, 20);
  // Monday: 100 views over 24 flat hours, 4.1667 per hour.
  EXPECT_EQ(GetCampCapacityDay(1, m_week, m_sums, m_hours, monday, 10, 30, 12, 15), 2 + 1 + 4);
  EXPECT_EQ(GetCampCapacityDay(1, m_week, m_sums, m_hours, monday, 10, 15, 10, 45), 2);
  // 23 full hours of 4, plus the last hour at 59 of 60 minutes, which truncates to 4.
  EXPECT_EQ(GetCampCapacityDay(1, m_week, m_sums, m_hours, monday, 0, 0, 23, 59), 23 * 4 + 4);
  // Saturday: 50 views, 2.083 per hour.
  EXPECT_EQ(GetCampCapacityDay(1, m_week, m_sums, m_hours, saturday, 10, 30, 12, 15), 1 + 1 + 2);
  // Parts out of range read nothing.
  EXPECT_EQ(GetCampCapacityDay(1, m_week, m_sums, m_hours, monday, 10, 0, 24, 0), 0);
  CCapacityHours noWeight{};
  // With all-zero running sums, the day's weight cannot be shared out, so nothing is returned.
  EXPECT_EQ(GetCampCapacityDay(1, m_week, noWeight, m_hours, monday, 10, 0, 12, 0), 0);
}

TEST_F(PacingClockTest, CapacityOverRemainingDays) {
  const CDateTime null;
  const CDateTime today = CDateTime::FromParts(2024, 1, 15);
  struct Case {
    const char* name;
    CDateTime from, to, tmFrom, tmTo;
    int32_t weekday;
    int standHour;
    int64_t total, today;
  };
  // Weekday masks use bit n for GetDayOfWeek n, with Sunday 1, Monday 2 and Saturday 7. The
  // default week holds 100 views on weekdays and 50 at weekends, so Monday to Sunday gives 5 × 100
  // + 2 × 50 = 600. With the 10:30–12:15 window, this is 7 per weekday and 4 per weekend day.
  const Case cases[] = {
      {"no dates: today only", null, null, null, null, -1, 11, 100, 100},
      {"ended yesterday", CDateTime::FromParts(2023, 12, 1), today.AddDays(-1), null, null, -1, 11,
       0, 100},
      {"began before today: counted from today", today.AddDays(-30), today.AddDays(6), null, null,
       -1, 11, 600, 100},
      {"starts tomorrow", today.AddDays(1), today.AddDays(2), null, null, -1, 11, 200, 100},
      {"Mondays only", today, today.AddDays(6), null, null, 1 << 2, 11, 100, 100},
      {"weekends only, today excluded", today, today.AddDays(6), null, null, (1 << 1) | (1 << 7),
       11, 100, 0},
      {"window over a week", today, today.AddDays(6), Time(10, 30), Time(12, 15), -1, 11,
       5 * 7 + 2 * 4, 7},
      {"window on Mondays", today, today.AddDays(6), Time(10, 30), Time(12, 15), 1 << 2, 11, 7, 7},
      {"over midnight, late half", null, null, Time(22, 0), Time(2, 0), -1, 23, 4 + 4, 8},
      {"over midnight, early half", null, null, Time(22, 0), Time(2, 0), -1, 1, 4 + 4, 8},
  };
  for (const Case& c : cases) {
    StandAt(c.standHour, 0);
    // Both outputs start at −1, so each case proves that GetCapacity writes them.
    int64_t total = -1;
    int64_t todayViews = -1;
    EXPECT_EQ(GetCapacity(1, &m_week, &m_sums, &m_hours, c.from, c.to, c.tmFrom, c.tmTo, c.weekday,
                          &total, &todayViews),
              1);
    EXPECT_EQ(total, c.total) << c.name;
    EXPECT_EQ(todayViews, c.today) << c.name;
  }
}

// Days are counted per weekday rather than walked; the sum must be the
// one a walk over every day gives.
TEST_F(PacingClockTest, CapacityEqualsASumOverEveryDay) {
  CCapacityHours hours;
  for (int h = 0; h < 24; ++h) hours[h] = 10 + 7 * h;
  const CCapacityHours sums = BuildRunningSums(hours);
  const CCapacityWeek week = {300, 710, 820, 930, 1040, 1150, 260};
  const CDateTime today = CDateTime::FromParts(2024, 1, 15);
  // The second set is Monday, Thursday and Saturday (bits 2, 5 and 7).
  const int32_t weekdaySets[] = {-1, (1 << 2) | (1 << 5) | (1 << 7)};
  const CDateTime windows[][2] = {{{}, {}}, {Time(9, 20), Time(17, 45)}};
  // The spans cover the day itself, partial and whole weeks, and a span of 400 days that crosses a
  // year end.
  for (int lastDay : {0, 1, 6, 7, 13, 40, 400}) {
    for (int32_t weekdays : weekdaySets) {
      for (const auto& window : windows) {
        int64_t walked = 0;
        for (int k = 0; k <= lastDay; ++k) {
          const CDateTime day = today.AddDays(k);
          const int dow = day.GetDayOfWeek();
          if (weekdays >= 0 && (weekdays & (1 << dow)) == 0) continue;
          walked += window[0].IsValid()
                        ? GetCampCapacityDay(1, week, sums, hours, day, 9, 20, 17, 45)
                        : week[dow - 1];
        }
        int64_t total = 0;
        int64_t todayViews = 0;
        GetCapacity(1, &week, &sums, &hours, today, today.AddDays(lastDay), window[0], window[1],
                    weekdays, &total, &todayViews);
        EXPECT_EQ(total, walked) << lastDay << " " << weekdays;
      }
    }
  }
}

TEST_F(PacingClockTest, CapacityPastThirtyTwoBitsAndMissingRecords) {
  CCapacityWeek busy;
  busy.fill(2000000000);
  const CDateTime today = CDateTime::FromParts(2024, 1, 15);
  int64_t total = 0;
  int64_t todayViews = 0;
  GetCapacity(1, &busy, &m_sums, &m_hours, today, today.AddDays(29), {}, {}, -1, &total,
              &todayViews);
  // Thirty days of 2e9 come to 6e10, which only a 64-bit total holds.
  EXPECT_EQ(total, 30 * 2000000000LL);
  // A campaign running to the calendar's end walks to it and stops.
  GetCapacity(1, &m_week, &m_sums, &m_hours, CDateTime::FromParts(9999, 12, 25),
              CDateTime::FromParts(9999, 12, 31, 23, 59, 59), {}, {}, -1, &total, &todayViews);
  EXPECT_GT(total, 0);

  // A missing week record makes GetCapacity return 0 and zero both outputs, although they still
  // held the previous call's totals.
  EXPECT_EQ(GetCapacity(1, nullptr, &m_sums, &m_hours, today, today, {}, {}, -1, &total,
                        &todayViews),
            0);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(todayViews, 0);
  EXPECT_EQ(GetCampCoeff(&m_week, nullptr, &m_hours, {}, {}), 0);
}

TEST_F(PacingClockTest, CampCoeffForTimeWindows) {
  const CDateTime open;
  struct Case {
    const char* name;
    CDateTime from, to;
    int hour;
    double coeff;
  };
  // The clock stands at minute 10 of each hour. With flat hours, the coefficient is the hours of
  // the window up to and including the current one, over the window's hours: 20–22 at 20 is 1/2,
  // from 18:00 at 18 is 1/6, and until 06:00 at 2 is 3/6.
  const Case cases[] = {
      {"no window", open, open, 11, 0.5},
      {"20-22 before", Time(20, 0), Time(22, 0), 19, 0.0},
      {"20-22 first hour", Time(20, 0), Time(22, 0), 20, 0.5},
      {"20-22 second hour", Time(20, 0), Time(22, 0), 21, 1.0},
      {"20-22 after", Time(20, 0), Time(22, 0), 23, 1.0},
      // Over midnight: the half that holds the present time counts.
      {"22-02 at 22", Time(22, 0), Time(2, 0), 22, 0.5},
      {"22-02 at 23", Time(22, 0), Time(2, 0), 23, 1.0},
      {"22-02 at 00", Time(22, 0), Time(2, 0), 0, 0.5},
      {"22-02 at 01", Time(22, 0), Time(2, 0), 1, 1.0},
      // Inside one hour: nothing due before it, all of it from then on.
      {"10:00-10:45 before", Time(10, 0), Time(10, 45), 9, 0.0},
      {"10:00-10:45 during", Time(10, 0), Time(10, 45), 10, 1.0},
      {"10:00-10:45 after", Time(10, 0), Time(10, 45), 14, 1.0},
      {"from 18:00", Time(18, 0), open, 18, 1.0 / 6},
      {"from 18:30", Time(18, 30), open, 18, 2.0 / 22},
      {"until 06:00", open, Time(6, 0), 2, 0.5},
      {"until 06:30", open, Time(6, 30), 6, 1.0},
  };
  for (const Case& c : cases) {
    StandAt(c.hour, 10);
    EXPECT_NEAR(GetCampCoeff(&m_week, &m_sums, &m_hours, c.from, c.to), c.coeff, 1e-12) << c.name;
  }
}

// Lookup order: the page's own record, then page 0's record, then the model default; removing page
// 0's record makes page 7 fall through to the default.
TEST(CapacityLookupTest, OwnRecordThenPageZeroThenDefault) {
  CAdModel model;
  model.SetDefaultCapacityWeek(kDefaultCapacityWeek);
  model.SetDefaultCapacityHours(DefaultCapacityHours(), DefaultCapacityRunningSums());
  model.SetCapacityWeek(5, {});
  model.SetCapacityWeek(0, {});

  CCapacityWeek* week = nullptr;
  CCapacityHours* hours = nullptr;
  GetCapacityWeek(model, 5, &week);
  EXPECT_EQ(week, model.FindCapacityWeek(5));
  GetCapacityWeek(model, 7, &week);
  EXPECT_EQ(week, model.FindCapacityWeek(0));
  model.RemoveCapacityWeek(0);
  GetCapacityWeek(model, 7, &week);
  EXPECT_EQ(week, DefaultWeek(model));
  GetCapacityHour(model, 9, &hours);
  EXPECT_EQ(hours, DefaultHour(model));
  GetCapacityDay(model, 9, &hours);
  EXPECT_EQ(hours, DefaultDay(model));
}

TEST(RunningSumsTest, SumsHeldToThirtyTwoBits) {
  EXPECT_EQ(DefaultCapacityRunningSums()[0], 1);
  EXPECT_EQ(DefaultCapacityRunningSums()[23], 24);
  CCapacityHours large;
  // Each sum is held to 32 bits: sums[1] = 2e9 still fits, but 3e9 at sums[2] is clamped to kMax32
  // and stays there.
  large.fill(1000000000);
  const CCapacityHours sums = BuildRunningSums(large);
  EXPECT_EQ(sums[1], 2000000000);
  EXPECT_EQ(sums[2], kMax32);
  EXPECT_EQ(sums[23], kMax32);
}

class ZoneIntervalsTest : public PacingClockTest {
 protected:
  // Campaign ids are assigned 1, 2, … in order of creation. Both dates are left invalid, so no
  // date range limits the campaign. The fixture owns each campaign and the zone owns each link, so
  // the returned link pointer lives as long as the test.
  CZoneCampaign* Link(uint8_t type, int32_t quota, int32_t viewedToday) {
    auto campaign = std::make_unique<CCampaign>();
    campaign->m_lCampId = static_cast<int32_t>(m_campaigns.size()) + 1;
    campaign->m_bCampTypeId = type;
    campaign->m_tmCampFrom = CDateTime();
    campaign->m_tmCampTo = CDateTime();
    campaign->m_lViewedToday = viewedToday;
    auto link = std::make_unique<CZoneCampaign>();
    link->lDayQuota = quota;
    link->lViewInterval = -7;  // marks a value loading left
    link->pCampaign = campaign.get();
    m_campaigns.push_back(std::move(campaign));
    m_zone.m_listCampaigns.push_back(std::move(link));
    return m_zone.m_listCampaigns.back().get();
  }

  CCapacityWeek m_pageWeek = kDefaultCapacityWeek;
  CCapacityHours m_pageHours = DefaultCapacityHours();
  CCapacityHours m_pageSums = DefaultCapacityRunningSums();
  CPage m_page;
  CZone m_zone;
  std::vector<std::unique_ptr<CCampaign>> m_campaigns;
};

TEST_F(ZoneIntervalsTest, PacedLinksRecomputedOthersKept) {
  m_page.m_pCapacityWeek = &m_pageWeek;
  m_page.m_pCapacityHour = &m_pageHours;
  m_page.m_pCapacityDay = &m_pageSums;
  m_zone.m_pPage = &m_page;
  CZoneCampaign* fixed = Link(10, 1000, 300);
  CZoneCampaign* daily = Link(20, 100, 10);
  CZoneCampaign* perc = Link(40, 25, 0);
  CZoneCampaign* free = Link(50, 0, 0);
  // At hour 11 the default sums give 12/24. The fixed link matches the first IntervalViews case
  // (quota 1000, 300 viewed today) and gets 327.
  m_clock.Set(CDateTime::FromParts(2024, 1, 15, 11, 37, 12));  // coefficient 0.5

  EXPECT_EQ(ReInitZoneIntervals(&m_zone, CIntervalPeriod{0, 15, 0}), 1);
  EXPECT_EQ(fixed->lViewInterval, 327);
  EXPECT_EQ(daily->lViewInterval, 58);  // trunc(55.5 - 10) = 45, x 1.31 = 58
  // Percentage and free links keep the −7 that Link set, which shows they were not recomputed.
  EXPECT_EQ(perc->lViewInterval, -7);
  EXPECT_EQ(free->lViewInterval, -7);
  // 11:37:12 on the 15-minute grid gives 11:30.
  EXPECT_EQ(m_zone.m_dtInterval.ToIsoText(), "2024-01-15 11:30:00");
}

TEST_F(ZoneIntervalsTest, NullZoneAndZoneWithoutPage) {
  EXPECT_EQ(ReInitZoneIntervals(nullptr, CIntervalPeriod{}), 0);
  CZoneCampaign* fixed = Link(10, 1000, 0);
  // Without a page, the zone is still processed: the fixed link's interval becomes 0, and the
  // empty period leaves the interval start at 11:00 for the fixture's 11:20.
  EXPECT_EQ(ReInitZoneIntervals(&m_zone, CIntervalPeriod{}), 1);
  EXPECT_EQ(fixed->lViewInterval, 0);
  EXPECT_EQ(m_zone.m_dtInterval.ToIsoText(), "2024-01-15 11:00:00");
}

}  // namespace
}  // namespace velmora
