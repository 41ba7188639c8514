/*
 * Exercises banner serving through GetBanner, the banner draw in GetBannerWeight and the
 * time-of-day test IsInTimeWindow against an in-memory model filled by CModelBuilder. Each
 * BannerSelectionTest installs a fixed clock and a scripted random source as process-wide globals
 * in SetUp and removes them in TearDown, so every draw and every "now" the code under test reads
 * is set by the test. GetBanner takes request cookies in the reply and hands back outputs and
 * Set-Cookie lines in that same reply. It records each counted page view in the sink as {zone,
 * campaign, order, banner}, and the tests read that record to see which campaign won. Failures
 * fall back to the default cache and log a line that is limited to once a minute.
 */
#include "service/selection/banner_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "service/selection/banner_markup.h"
#include "service/selection/selection_test_support.h"
#include "shared/log/clock.h"
#include "shared/random/random_source.h"

namespace velmora {
namespace {

using testing::AddDefault;
using testing::CLogCapture;
using testing::CModelBuilder;
using testing::CRecordingSink;
using testing::CServeParts;
using testing::CVisibleLinkSigner;

// Pins every value to the same date, 1899-12-30, so cases differ only in their time of day.
CDateTime Tod(int hour, int minute, int second = 0) {
  return CDateTime::FromParts(1899, 12, 30, hour, minute, second);
}

// The source value whose draw gives trunc(r * total) == threshold.
int RandFor(int threshold, int total) {
  // Takes the smallest source value whose draw reaches the threshold. For example, RandFor(10, 40)
  // gives ceil(10 * 32767 / 40) = ceil(8191.75) = 8192, and 8192 / 32767 * 40 = 10.0003 truncates
  // back to 10. A threshold of 0 gives 0.
  const int value = static_cast<int>(std::ceil(threshold * 32767.0 / total));
  // Guards the inverse: if floating rounding ever made the chosen value truncate to a neighbouring
  // threshold, the test would be drawing the wrong slot without noticing.
  EXPECT_EQ(static_cast<int>(value / 32767.0 * total), threshold);
  return value;
}

// Suffix that every Set-Cookie line in a reply ends with. Each line closes with CRLF, so several
// cookies are expected as plain concatenation.
constexpr const char* kExpires = "; expires=Thu, 09 Mar 2028 00:00:00 GMT; path=/;\r\n";

std::string SetCookie(const std::string& pair) { return "Set-Cookie: " + pair + kExpires; }

class BannerSelectionTest : public ::testing::Test {
 protected:
  // Sunday 10 March 2024, 14:30; the zone's interval began at 14:00, so with
  // the one-hour period half of it has passed.
  static CDateTime Now() { return CDateTime::FromParts(2024, 3, 10, 14, 30, 0); }

  // The clock and random source are installed before the model is built, so nothing built here can
  // read a real clock or a real draw.
  void SetUp() override {
    SetClock(&m_clock);
    SetRandomSource(&m_random);
    // Type 7 has the size of position 1. That size match is how the zone finds a banner type; a
    // zone whose size matches no type serves nothing.
    m_type = m_build.BannerType(7, 468, 60);
    CPagePosition* position = m_build.Position(1, 468, 60);
    CPage* page = m_build.Page(1, "home");
    m_zone = m_build.Zone(10, page, position, "home_top", CDateTime::FromParts(2024, 3, 10, 14, 0));
    m_order = m_build.Order(5);
    // Banner 42 is of type 7, and its markup holds the {Counter} placeholder that
    // AServedBannerWithEveryOutput expects rendered.
    m_banner = m_build.Banner(42, 7, "<a href=x>{Counter}</a>", 0, "b.gif", "http://t/");
    AddDefault(m_parts.defaults, 99, 1, "home_top", {468, 60}, 500, "default markup");
  }
  // Resets the globals to null so later tests never reach this object's clock or random source
  // after it is destroyed.
  void TearDown() override {
    SetClock(nullptr);
    SetRandomSource(nullptr);
  }

  // A campaign of the zone's order with its own weight on the banner.
  CCampaign* AddCampaign(int32_t id, uint8_t type, int32_t viewInterval = 0,
                         int32_t dayQuota = 0) {
    // Each call appends a link to the zone, so calls made in order give the zone's campaign order.
    // The last free link relies on that position when it is taken without a draw.
    CCampaign* campaign = m_build.Campaign(id, m_order, type);
    // A single weight of 1 lets GetBannerWeight take this banner without a draw, so only campaign
    // choice consumes draws.
    m_build.Weight(campaign, m_banner, 1);
    m_build.Link(m_zone, campaign, viewInterval, dayQuota);
    return campaign;
  }

  CBannerReply Serve(const std::string& cookie = "", int32_t mask = qvContextTypeHtml) {
    // The cookie field is input and output: it carries the request's cookies in and the Set-Cookie
    // lines out.
    CBannerReply reply;
    reply.cookie = cookie;
    // Sentinel values show whether GetBanner overwrote or cleared the image and redirect outputs,
    // or left them alone.
    reply.image = "image kept";
    reply.redir = "redir kept";
    GetBanner(m_context, m_model, m_zone, mask, reply);
    return reply;
  }

  // The campaign of the page view the last request counted; 0 when none.
  int32_t ServedCampaign(const std::string& cookie = "") {
    const size_t before = m_sink.views.size();
    Serve(cookie);
    // Index 1 of a view record is the campaign; a request that counted no view leaves the sink's
    // size unchanged and gives 0.
    return m_sink.views.size() > before ? m_sink.views.back()[1] : 0;
  }

  CFixedClock m_clock{Now()};
  CScriptedRandom m_random{0};
  CAdModel m_model;
  // Member order matters. The builder and the context take references to members declared above
  // them, so reordering the declarations would hand them unconstructed objects.
  CModelBuilder m_build{m_model};
  CRecordingSink m_sink;
  CVisibleLinkSigner m_signer;
  CServeParts m_parts;
  CServeContext m_context = m_parts.Context({"http://s", m_signer}, m_sink);
  CBannerType* m_type = nullptr;
  CZone* m_zone = nullptr;
  COrder* m_order = nullptr;
  CBanner* m_banner = nullptr;
};

TEST_F(BannerSelectionTest, AMissingOrStaleZoneIsAnsweredFromTheDefaultCache) {
  AddCampaign(7, qvCampTypeFree);
  const CDateTime days[] = {CDateTime::FromParts(2024, 3, 9), CDateTime(),
                            CDateTime::FromParts(2024, 3, 11)};
  for (const CDateTime& day : days) {
    m_zone->m_dtDay = day;
    // A fresh minute each round keeps the once-a-minute log limiter from swallowing the expected
    // line.
    m_clock.Advance(CRequestLineLog::kPeriodSeconds);  // the line is written once a minute
    CLogCapture log;
    // Day before, no day, and day after all make the zone's day differ from the clock's day, and
    // each is treated as a missing zone.
    const CBannerReply reply = Serve("AKC_7=1");
    EXPECT_EQ(reply.html, "default markup");
    // The request's cookie is not echoed back, and no Set-Cookie is produced for the default
    // answer.
    EXPECT_EQ(reply.cookie, "");
    EXPECT_EQ(reply.lBannerTypeId, 5);
    // The entry of position 1 answers, counted under no zone: not under the
    // zone it was loaded for, which nobody asked for.
    EXPECT_EQ(m_sink.views.back(), (std::array<int32_t, 4>{0, 999, 899, 500}));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"[GetBanner] Zone not found"});
  }
  CBannerReply reply;
  // A null zone takes the same default path as a stale one.
  GetBanner(m_context, m_model, nullptr, qvContextTypeHtml, reply);
  EXPECT_EQ(reply.html, "default markup");
}

TEST_F(BannerSelectionTest, APacedCampaignPassesWhileBelowItsShareOfTheInterval) {
  struct Case {
    int32_t viewInterval;
    int32_t viewedInterval;
    bool served;
  };
  // Half the interval has passed: 10 planned views allow 5.
  const Case cases[] = {{0, 0, false}, {10, 4, true}, {10, 5, false}, {11, 5, true}};
  CCampaign* campaign = AddCampaign(7, qvCampTypeFixed);
  for (const Case& c : cases) {
    // The planned views sit on the zone's link, while the viewed counts sit on the campaign.
    m_zone->m_listCampaigns[0]->lViewInterval = c.viewInterval;
    campaign->m_lViewedInterval = c.viewedInterval;
    campaign->m_lViewedToday = 20;
    EXPECT_EQ(ServedCampaign(), c.served ? 7 : 0) << c.viewInterval << "/" << c.viewedInterval;
    EXPECT_EQ(campaign->m_lViewedInterval, c.viewedInterval + (c.served ? 1 : 0));
    EXPECT_EQ(campaign->m_lViewedToday, c.served ? 21 : 20);
  }
  // Fixed-type pacing never consumes a draw.
  EXPECT_EQ(m_random.Draws(), 0u);
}

TEST_F(BannerSelectionTest, DrawsDecidePercentageAndFreeCampaigns) {
  AddCampaign(7, qvCampTypePerc, 0, 30);
  AddCampaign(8, qvCampTypeFree);
  AddCampaign(9, qvCampTypeFree);
  struct Case {
    std::vector<int> draws;
    int32_t served;
    size_t drawsUsed;
  };
  // The percentage link compares draw / 32767 * 100 with its quota of 30. With two free links
  // left, the first is offered on a 50 % draw, and the last remaining link needs none.
  const Case cases[] = {
      {{9830}, 7, 1},           // 29.9997 % <= 30 %
      {{9831, 16383}, 8, 2},    // 30.0027 % misses; 49.998 % <= 50 %
      {{9831, 16384}, 9, 2},    // the coin fails; the last link takes it without a draw
  };
  for (const Case& c : cases) {
    // Draws are counted per case, because the scripted source keeps a running total across cases.
    const size_t before = m_random.Draws();
    m_random.SetValues(c.draws);
    EXPECT_EQ(ServedCampaign(), c.served) << c.draws[0];
    EXPECT_EQ(m_random.Draws() - before, c.drawsUsed) << c.draws[0];
  }
}

TEST(TimeWindowTest, BoundsAndWindowsOverMidnight) {
  struct Case {
    CDateTime from;
    CDateTime to;
    CDateTime now;
    bool passes;
  };
  // A start later than the end wraps past midnight, an empty bound leaves that side open, and the
  // end of a window is exclusive.
  const Case cases[] = {
      {Tod(22, 0), Tod(2, 0), Tod(23, 30), true},
      {Tod(22, 0), Tod(2, 0), Tod(1, 0), true},
      {Tod(22, 0), Tod(2, 0), Tod(12, 0), false},
      {Tod(22, 0), Tod(2, 0), Tod(2, 0), false},
      {Tod(22, 0), Tod(2, 0), Tod(23, 59, 59), false},  // the end becomes 23:59:59, exclusive
      {CDateTime(), Tod(18, 0), Tod(18, 0), false},
      {CDateTime(), Tod(18, 0), Tod(17, 59, 59), true},
      {Tod(10, 0), CDateTime(), Tod(9, 59, 59), false},
      {Tod(10, 0), CDateTime(), Tod(10, 0), true},
      {Tod(10, 0), Tod(10, 0), Tod(10, 0), false},  // start equals end: never
      {CDateTime(), CDateTime(), Tod(3, 0), true},
      // Only the time of day of a stored value counts.
      {CDateTime::FromParts(2020, 5, 1, 9, 0), CDateTime::FromParts(2020, 5, 1, 17, 0), Tod(12, 0),
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInTimeWindow(c.from, c.to, c.now), c.passes)
        << c.from.ToIsoText() << " - " << c.to.ToIsoText() << " at " << c.now.ToIsoText();
  }
}

TEST_F(BannerSelectionTest, CampaignWindowAndWeekdays) {
  CCampaign* campaign = AddCampaign(7, qvCampTypeFree);
  struct Case {
    CDateTime now;
    CDateTime from;
    CDateTime to;
    int32_t weekdays;
    bool served;
  };
  const CDateTime sunday = CDateTime::FromParts(2024, 3, 10, 23, 30);
  const CDateTime monday = CDateTime::FromParts(2024, 3, 11, 12, 0);
  const CDateTime saturday = CDateTime::FromParts(2024, 3, 16, 1, 0);
  // The weekday mask puts Sunday on bit 1 through Saturday on bit 7. So 2 is Sunday only, 1 << 7
  // is Saturday, 0x7C (bits 2 to 6) is Monday to Friday, and -1 is every day. Sunday 23:30 and
  // Saturday 01:00 fall inside 22:00 to 02:00, while Monday noon does not.
  const Case cases[] = {
      {sunday, Tod(22, 0), Tod(2, 0), -1, true},
      {monday, Tod(22, 0), Tod(2, 0), -1, false},
      {saturday, Tod(22, 0), Tod(2, 0), -1, true},
      {sunday, CDateTime(), CDateTime(), 2, true},         // Sunday only
      {monday, CDateTime(), CDateTime(), 2, false},
      {sunday, CDateTime(), CDateTime(), 1, false},        // bit 0 is no day
      {saturday, CDateTime(), CDateTime(), 1, false},
      {saturday, CDateTime(), CDateTime(), 1 << 7, true},  // Saturday
      {monday, CDateTime(), CDateTime(), 0x7C, true},      // Monday to Friday
      {sunday, CDateTime(), CDateTime(), 0x7C, false},
  };
  for (const Case& c : cases) {
    m_clock.Set(c.now);
    // The zone's day and interval follow the clock. Otherwise the zone would count as stale and
    // the default cache would answer, recording a view that is not campaign 7.
    m_zone->m_dtDay = c.now.DatePart();
    m_zone->m_dtInterval = c.now;
    campaign->m_tmCampFrom = c.from;
    campaign->m_tmCampTo = c.to;
    campaign->m_lCampWeekday = c.weekdays;
    EXPECT_EQ(ServedCampaign(), c.served ? 7 : 0) << c.now.ToIsoText() << " " << c.weekdays;
  }
}

TEST_F(BannerSelectionTest, FrequencyCapsReadAndWriteTheirCookies) {
  CCampaign* campaign = AddCampaign(7, qvCampTypeFree);
  const std::string now = "2024-03-10T14:30:00";
  // Thirty minutes before Now, inside the 60-minute period; hourAgo is 61 minutes before, outside
  // it.
  const std::string halfHourAgo = "2024-03-10T14:00:00";
  const std::string hourAgo = "2024-03-10T13:29:00";
  struct Case {
    int16_t maxCount;
    int16_t periodCount;
    int16_t periodTime;
    std::string cookie;
    bool served;
    std::string setCookie;
  };
  // AKC_<id> holds the campaign's view count, and the ring slot read and rewritten is count mod
  // periodCount. With 2 slots, count 5 uses slot 1 and count 2 uses slot 0. A stored slot time
  // within periodTime minutes blocks the request. A missing or unreadable slot blocks as well, a
  // periodTime of 0 lets it pass, and a ring of no slots never passes. Names must match exactly,
  // so AKC_77 and AKC_71 are ignored.
  const Case cases[] = {
      {-1, -1, -1, "", true, ""},
      {-1, -1, -1, "AKC_7=9", true, ""},
      {-1, 2, -1, "x=1", true, ""},  // a period count without a time is no cap
      {3, -1, -1, "", false, ""},    // capped, and the browser sends no cookies
      {3, -1, -1, "AKC_7=3", false, ""},
      {3, -1, -1, "AKC_7=2", true, SetCookie("AKC_7=3")},
      {3, -1, -1, "x=1", true, SetCookie("AKC_7=1")},
      {3, -1, -1, "AKC_77=3; AKC_7=1", true, SetCookie("AKC_7=2")},
      {3, -1, -1, "AKC_71=3", true, SetCookie("AKC_7=1")},  // another campaign's count
      {-1, 2, 60, "AKC_7=5; AKD_7_1=" + halfHourAgo, false, ""},
      {-1, 2, 60, "AKC_7=5; AKD_7_1=" + hourAgo, true,
       SetCookie("AKC_7=6") + SetCookie("AKD_7_1=" + now)},
      {-1, 2, 60, "AKC_7=1", true, SetCookie("AKC_7=2") + SetCookie("AKD_7_1=" + now)},
      {-1, 2, 60, "AKC_7=5", false, ""},                  // a missing slot stands for now
      {-1, 2, 60, "AKC_7=5; AKD_7_1=yesterday", false, ""},
      {-1, 2, 0, "AKC_7=5", true, SetCookie("AKC_7=6") + SetCookie("AKD_7_1=" + now)},
      {-1, 0, 60, "x=1", false, ""},                      // a ring of no slots
      {3, 2, 60, "AKC_7=2; AKD_7_0=" + hourAgo, true,
       SetCookie("AKC_7=3") + SetCookie("AKD_7_0=" + now)},
      {3, 2, 60, "AKC_7=3; AKD_7_1=" + hourAgo, false, ""},
      {-1, 2, 60, "AKC_7=32767; AKD_7_1=" + hourAgo, true,  // the count does not wrap
       SetCookie("AKC_7=32767") + SetCookie("AKD_7_1=" + now)},
  };
  for (const Case& c : cases) {
    campaign->m_nCampClientMaxCount = c.maxCount;
    campaign->m_nCampClientPeriodCount = c.periodCount;
    campaign->m_nCampClientPeriodTime = c.periodTime;
    const size_t views = m_sink.views.size();
    const CBannerReply reply = Serve(c.cookie);
    const std::string what = std::to_string(c.maxCount) + "/" + std::to_string(c.periodCount) +
                             "/" + std::to_string(c.periodTime) + " " + c.cookie;
    // Whether a view was counted decides "served", because capped requests here leave no view and
    // no cookie.
    EXPECT_EQ(m_sink.views.size() > views, c.served) << what;
    EXPECT_EQ(reply.cookie, c.setCookie) << what;
  }
}

TEST_F(BannerSelectionTest, AnUnreadableCountAnswersFromTheZonesDefault) {
  CCampaign* campaign = AddCampaign(7, qvCampTypeFree);
  campaign->m_nCampClientMaxCount = 3;
  CLogCapture log;
  // A count cookie that is not a 16-bit number aborts selection. The zone's default answers under
  // zone 10, and the campaign's counters stay untouched.
  const CBannerReply reply = Serve("AKC_7=abc");
  EXPECT_EQ(reply.html, "default markup");
  EXPECT_EQ(reply.cookie, "");
  EXPECT_EQ(m_sink.views.back(), (std::array<int32_t, 4>{10, 999, 899, 500}));
  EXPECT_EQ(log.Take(),
            std::vector<std::string>{"[GetBanner, lZoneId = 10] cookie AKC_7 holds no 16-bit number"});
  EXPECT_EQ(campaign->m_lViewedToday, 0);
}

TEST_F(BannerSelectionTest, ClickPaidCampaignsCountAPageViewButNoViews) {
  // A click-paid campaign records the page view, but its own view counters stay at zero even with
  // 10 planned views.
  CCampaign* clicks = AddCampaign(7, qvCampTypeClicks, 10);
  EXPECT_EQ(ServedCampaign(), 7);
  EXPECT_EQ(clicks->m_lViewedInterval, 0);
  EXPECT_EQ(clicks->m_lViewedToday, 0);
  EXPECT_EQ(clicks->m_lViewed, 0);
}

TEST_F(BannerSelectionTest, NothingToServe) {
  CCampaign* campaign = AddCampaign(7, qvCampTypeFree);
  // A maximum of 0 blocks every request for this campaign, whatever the cookie holds.
  campaign->m_nCampClientMaxCount = 0;  // never passes
  const int32_t mask = qvContextTypeHtml | qvContextTypeImage | qvContextTypeRedir;
  {
    CLogCapture log;
    const CBannerReply reply = Serve("AKC_7=0", mask);
    EXPECT_EQ(reply.html, "");
    EXPECT_EQ(reply.image, "");
    EXPECT_EQ(reply.redir, "");
    EXPECT_EQ(reply.cookie, "");
    // With no fallback, every output named in the mask is cleared, the type becomes
    // kEmptyBannerTypeId, and nothing is logged.
    EXPECT_EQ(reply.lBannerTypeId, kEmptyBannerTypeId);
    EXPECT_TRUE(m_sink.views.empty());
    EXPECT_TRUE(log.Take().empty());
    // An HTML-only mask leaves the image sentinel alone, so only the outputs in the mask are
    // cleared.
    EXPECT_EQ(Serve("", qvContextTypeHtml).image, "image kept");
  }
  {
    // Setting -1 turns an empty selection into a default-cache answer under the zone, logged once
    // a minute.
    m_zone->m_nZoneMasterZonesActive = -1;
    CLogCapture log;
    const CBannerReply reply = Serve("AKC_7=0", mask);
    EXPECT_EQ(reply.html, "default markup");
    EXPECT_EQ(reply.cookie, "");
    EXPECT_EQ(m_sink.views.back(), (std::array<int32_t, 4>{10, 999, 899, 500}));
    EXPECT_EQ(log.Take(), std::vector<std::string>{
                              "[GetBanner, lZoneId = 10] Banner weight is null, default banner sended"});
  }
}

// Anyone can ask for a place the inventory cannot serve as often as the web
// host lets them: each such line is written once a minute per place, and
// the minute's repeats are counted when it ends.
TEST_F(BannerSelectionTest, LinesOfRequestsThatCannotBeServedComeOnceAMinuteWithTheirCount) {
  CCampaign* passing = AddCampaign(7, qvCampTypeFree);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const CZone* zone;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no zone", [] {}, nullptr, {"[GetBanner] Zone not found"}},
      {"no campaign passes",
       [&] { passing->m_nCampClientMaxCount = 0; },
       m_zone,
       {"[GetBanner, lZoneId = 10] Banner weight is null, default banner sended"}},
      {"the campaign has no banner of the type",
       [&] {
         passing->m_listWeights.clear();
         passing->m_nCampClientMaxCount = -1;
       },
       m_zone,
       {"[GetBannerWeight, lCampId = 7, lBannerTypeId = 7] Banner weight is null",
        "[GetBanner, lZoneId = 10] Banner weight is null, default banner sended"}},
  };
  // Every case needs the default-cache fallback so that its failure is logged.
  m_zone->m_nZoneMasterZonesActive = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    // A new minute starts each case, so the previous case's lines cannot suppress this one's.
    m_clock.Advance(CRequestLineLog::kPeriodSeconds);
    CLogCapture log;
    const auto serve = [&] {
      CBannerReply reply;
      reply.cookie = "AKC_7=0";
      GetBanner(m_context, m_model, c.zone, qvContextTypeHtml, reply);
      EXPECT_EQ(reply.html, "default markup");
    };
    for (int i = 0; i < 100; ++i) serve();
    // The second batch comes 59 seconds later, still inside the same minute, so none of its 100
    // requests logs again.
    m_clock.Advance(CRequestLineLog::kPeriodSeconds - 1);
    for (int i = 0; i < 100; ++i) serve();
    EXPECT_EQ(log.Take(), c.lines);
    // Completing the minute makes the next request flush the 199 suppressed repeats (200 requests
    // minus the one logged) and then log its own line afresh.
    m_clock.Advance(1);
    serve();
    std::vector<std::string> next;
    for (const std::string& line : c.lines) next.push_back(line + " (199 more times within a minute)");
    next.insert(next.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(log.Take(), next);
  }
}

TEST_F(BannerSelectionTest, AZoneWhoseSizeHasNoBannerTypeServesNothing) {
  AddCampaign(7, qvCampTypeFree);
  // Width 120 matches no banner type, so nothing is served. A zone with no position fails the same
  // way.
  m_zone->m_pPagePosition->m_nPagePositionWidth = 120;
  EXPECT_EQ(ServedCampaign(), 0);
  m_zone->m_pPagePosition = nullptr;
  EXPECT_EQ(ServedCampaign(), 0);
}

TEST_F(BannerSelectionTest, AServedBannerWithEveryOutput) {
  CCampaign* campaign = AddCampaign(7, qvCampTypeFixed, 10);
  campaign->m_nCampClientMaxCount = 3;
  m_banner->m_lBannerFlagId = qvBannerFlagImage | qvBannerFlagClickThrough;
  // Restarting the placeholder counter at 41 renders {Counter} as the ten-digit 0000000042.
  m_parts.placeholders.Restart(41);
  CLogCapture log(/*traceOn=*/true);
  const CBannerReply reply =
      Serve("AKC_7=1", qvContextTypeHtml | qvContextTypeImage | qvContextTypeRedir);
  // Links are signed through the test signer and carry zone, campaign, order and banner as
  // 10/7/5/42. The banner's flags add the image and click-through outputs.
  EXPECT_EQ(reply.html, "<a href=http://s/corvane.dll?AddClickCount?10/7/5/42/[x]/x>0000000042</a>");
  EXPECT_EQ(reply.image, "http://s/corvane.dll?AddImageCount?10/7/5/42/(b.gif)/b.gif");
  EXPECT_EQ(reply.redir, "http://s/corvane.dll?AddClickCount?10/7/5/42/(http://t/)/http://t/");
  // The count cookie goes from 1 to 2. Fixed pacing and the count cap pass together, and all three
  // view counters rise by one.
  EXPECT_EQ(reply.cookie, SetCookie("AKC_7=2"));
  EXPECT_EQ(reply.lBannerTypeId, 7);
  EXPECT_EQ(m_sink.views, (std::vector<std::array<int32_t, 4>>{{10, 7, 5, 42}}));
  EXPECT_EQ(campaign->m_lViewedInterval, 1);
  EXPECT_EQ(campaign->m_lViewedToday, 1);
  EXPECT_EQ(campaign->m_lViewed, 1);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            "lZoneId = 10, lCampId = 7, lOrderId = 5, m_lBannerId = 42",
                            "lBannerTypeId = 7", "m_lViewedToday = 1"}));
}

class BannerWeightTest : public BannerSelectionTest {
 protected:
  void SetUp() override {
    BannerSelectionTest::SetUp();
    m_campaign = m_build.Campaign(7, m_order);
    m_first = m_build.Banner(1, 7, "first");
    m_other = m_build.Banner(2, 8, "other type");
    m_second = m_build.Banner(3, 7, "second");
  }

  int32_t Pick(const std::vector<int>& draws, const CDateTime& now = Tod(14, 30)) {
    m_random.SetValues(draws);
    // Asks for a type-7 banner at the given time of day and gives its id, or 0 when no weight is
    // chosen.
    const CBannerWeight* weight = GetBannerWeight(m_campaign, 7, now);
    return weight != nullptr ? weight->m_lBannerId : 0;
  }

  CCampaign* m_campaign = nullptr;
  CBanner* m_first = nullptr;
  CBanner* m_other = nullptr;
  CBanner* m_second = nullptr;
};

TEST_F(BannerWeightTest, CumulativeThresholds) {
  m_build.Weight(m_campaign, m_first, 10);
  m_build.Weight(m_campaign, m_other, 50);  // another type changes nothing
  m_build.Weight(m_campaign, m_second, 30);
  // Weights of type 7 total 40 and accumulate in list order. Thresholds 0 to 10 fall on banner 1,
  // and 11 to 40 fall on banner 3.
  const std::map<int, int32_t> expected = {{0, 1}, {10, 1}, {11, 3}, {40, 3}};
  for (const auto& [threshold, banner] : expected) {
    EXPECT_EQ(Pick({RandFor(threshold, 40)}), banner) << threshold;
  }
  // Without a total for the type the draw runs over 100.
  m_campaign->m_mapTypeWeights.erase(7);
  EXPECT_EQ(Pick({RandFor(40, 100)}), 3);
  CLogCapture log;
  EXPECT_EQ(Pick({RandFor(41, 100)}), 0);
  EXPECT_EQ(log.Take(), std::vector<std::string>{
                            "[GetBannerWeight, lCampId = 7, lBannerTypeId = 7] Banner weight is null"});
}

TEST_F(BannerWeightTest, APickOutsideItsWindowPassesTheTurnOn) {
  m_build.Weight(m_campaign, m_first, 10, Tod(8, 0), Tod(9, 0));
  m_build.Weight(m_campaign, m_second, 30);
  // Draw 0 lands on banner 1, but at 14:30 that weight is outside its 08:00 to 09:00 window, so
  // the pick moves on to banner 3.
  EXPECT_EQ(Pick({0}), 3);
  EXPECT_EQ(Pick({0}, Tod(8, 30)), 1);
}

TEST_F(BannerWeightTest, TheOrdersWeightsOnlyWhenTheCampaignHasNone) {
  m_build.Weight(m_order, m_first, 10);
  m_build.Weight(m_order, m_second, 10);
  // The order's weights are used only while the campaign has none. The top draw lands on the last
  // of them.
  EXPECT_EQ(Pick({kRandMax}), 3);
  m_build.Weight(m_campaign, m_other, 10);  // own weights, all of another type
  // Any own weight, even of another type, hides the order's weights, so no type-7 banner is found.
  EXPECT_EQ(Pick({0}), 0);
}

TEST_F(BannerWeightTest, ASingleWeightIsTakenWithoutADraw) {
  m_build.Weight(m_campaign, m_first, 1, Tod(14, 0), Tod(15, 0));
  EXPECT_EQ(Pick({}), 1);
  // A lone weight still keeps to its window, and the end at 15:00 is exclusive.
  EXPECT_EQ(Pick({}, Tod(15, 0)), 0);
  EXPECT_EQ(m_random.Draws(), 0u);

  CCampaign* otherType = m_build.Campaign(8, m_order);
  m_build.Weight(otherType, m_other, 1);
  EXPECT_EQ(GetBannerWeight(otherType, 7, Tod(12, 0)), nullptr);

  CLogCapture log;
  EXPECT_EQ(GetBannerWeight(nullptr, 7, Tod(12, 0)), nullptr);
  EXPECT_EQ(log.Take(),
            std::vector<std::string>{"[GetBannerWeight, lBannerTypeId = 7] lpAdvertiser is null"});
}

// Over 100,000 draws of the process source, banners come in proportion to
// their weights, and a percentage campaign takes its share of requests.
TEST_F(BannerWeightTest, SharesOverManyDraws) {
  constexpr int kDraws = 100000;
  // A seeded process source keeps the counts repeatable while testing real proportions within one
  // percentage point.
  CDefaultRandom source(20240310);
  SetRandomSource(&source);

  m_build.Weight(m_campaign, m_first, 100);
  m_build.Weight(m_campaign, m_second, 300);
  CBanner* third = m_build.Banner(4, 7, "third");
  m_build.Weight(m_campaign, third, 600);
  std::map<int32_t, int> picks;
  for (int i = 0; i < kDraws; ++i) {
    ++picks[GetBannerWeight(m_campaign, 7, Tod(12, 0))->m_lBannerId];
  }
  EXPECT_NEAR(picks[1] / double(kDraws), 0.1, 0.01);
  EXPECT_NEAR(picks[3] / double(kDraws), 0.3, 0.01);
  EXPECT_NEAR(picks[4] / double(kDraws), 0.6, 0.01);

  AddCampaign(20, qvCampTypePerc, 0, 30);
  AddCampaign(21, qvCampTypeFree);
  std::map<int32_t, int> served;
  CBannerReply reply;
  for (int i = 0; i < kDraws; ++i) {
    // The reply is reused, so its cookie must be emptied each round, or the previous round's
    // output would be read as this request's cookies.
    reply.cookie.clear();
    GetBanner(m_context, m_model, m_zone, qvContextTypeHtml, reply);
    ++served[m_sink.views.back()[1]];
  }
  EXPECT_NEAR(served[20] / double(kDraws), 0.3, 0.01);
  // Every request goes to one of the two campaigns, because the free link takes whatever the
  // percentage link declines.
  EXPECT_EQ(served[20] + served[21], kDraws);
}

}  // namespace
}  // namespace velmora
