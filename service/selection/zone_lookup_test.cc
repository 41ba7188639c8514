/*
 * Checks every GetZone form against a small model and checks the exact miss lines each one writes.
 * The fixture builds positions 1, 3 and -2, pages 12 "home", 0 "news" and 20 "bare", and zones 100
 * to 104, including a zone "other" and one at negative ids. A table test runs each lookup under
 * its own log capture. Further tests remove "other" to show whose miss the size form logs, and fix
 * the clock to show repeats suppressed within a minute, names cut and escaped, and a flood of new
 * names capped.
 */
#include "service/selection/zone_lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/text/log_text.h"
#include "shared/log/clock.h"

#include "service/selection/selection_test_support.h"

namespace velmora {
namespace {

using testing::CLogCapture;
using testing::CModelBuilder;

class ZoneLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CModelBuilder build(m_model);
    CPagePosition* top = build.Position(1, 468, 60);
    CPagePosition* side = build.Position(3, 120, 600);
    // Position -2 (88x31) is on no built page; only the hand-made zone 104 uses that id.
    build.Position(-2, 88, 31);
    CPage* home = build.Page(12, "home");
    // Page id 0 shows that 0 is looked up like any other id: page 0 with position 1 finds zone
    // 102.
    CPage* news = build.Page(0, "news");
    // "bare" has no zone, so the size form's fallback to position 1 misses there and logs the id
    // line.
    build.Page(20, "bare");
    build.Zone(100, home, top, "home_top", CDateTime::FromParts(2024, 3, 10));
    build.Zone(101, home, side, "home_side", CDateTime::FromParts(2024, 3, 10));
    build.Zone(102, news, top, "news_top", CDateTime::FromParts(2024, 3, 10));
    // With null page and position the builder stores 0 and 0, which does not clash with news_top
    // at page 0, position 1.
    build.Zone(103, nullptr, nullptr, "other", CDateTime::FromParts(2024, 3, 10));
    // A zone at a negative position id.
    auto odd = std::make_unique<CZone>();
    odd->m_lZoneId = 104;
    odd->m_lPageId = -5;
    odd->m_lPagePositionId = -2;
    odd->m_strZoneCodeName = "odd";
    m_model.AddZone(std::move(odd));
  }

  CAdModel m_model;
  CRequestLineLog m_misses;
};

TEST_F(ZoneLookupTest, EachKeyFindsItsZoneOrLogsItsOwnMiss) {
  struct Case {
    const char* what;
    std::function<CZone*(const CAdModel&)> lookup;
    int32_t zoneId;                    // 0: not found
    const char* logged;                // the one line a miss writes
  };
  const Case cases[] = {
      {"code name",
       [this](const CAdModel& m) { return GetZone(m, m_misses, std::string("home_side")); },
       101, nullptr},
      {"code name, other case",
       [this](const CAdModel& m) { return GetZone(m, m_misses, std::string("Home_Side")); },
        0, "[GetZone, lpszZoneCodeName = Home_Side] Zone not found"},
      {"page and position",
       [this](const CAdModel& m) { return GetZone(m, m_misses, 12, 3); },
       101, nullptr},
      {"page 0",
       [this](const CAdModel& m) { return GetZone(m, m_misses, 0, 1); }, 102,
       nullptr},
      {"negative ids",
       [this](const CAdModel& m) { return GetZone(m, m_misses, -5, -2); },
       104, nullptr},
      {"page and position, none",
       [this](const CAdModel& m) { return GetZone(m, m_misses, 12, 9); }, 0,
       "[GetZone, lPageId = 12, lPagePositionId = 9] Zone not found"},
      {"page code name",
       [this](const CAdModel& m) { return GetZone(m, m_misses, std::string("news"), 1); },
       102, nullptr},
      {"page code name, no page",
       [this](const CAdModel& m) { return GetZone(m, m_misses, std::string("nope"), 1); }, 0,
       "[GetZone, lpszPageCodeName = nope, lPagePositionId = 1] Zone not found"},
      {"page code name, no zone there",
       [this](const CAdModel& m) { return GetZone(m, m_misses, std::string("home"), 9); }, 0,
       "[GetZone, lpszPageCodeName = home, lPagePositionId = 9] Zone not found"},
      {"page and size",
       [this](const CAdModel& m) { return GetZone(m, m_misses, std::string("home"), 120, 600); },
       101, nullptr},
      {"page and unknown size: position 1",
       [this](const CAdModel& m) { return GetZone(m, m_misses, std::string("home"), 1, 1); },
       100, nullptr},
      {"unknown size, no zone at position 1",
       [this](const CAdModel& m) { return GetZone(m, m_misses, std::string("bare"), 1, 1); }, 0,
       "[GetZone, lPageId = 20, lPagePositionId = 1] Zone not found"},
      {"no such page: the zone \"other\"",
       [this](const CAdModel& m) { return GetZone(m, m_misses, std::string("nope"), 468, 60); },
       103, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh capture per case makes Take return only that case's lines. Every miss line in the
    // table is distinct, so the shared m_misses never holds one back as a repeat.
    CLogCapture log;
    CZone* found = c.lookup(m_model);
    EXPECT_EQ(found != nullptr ? found->m_lZoneId : 0, c.zoneId) << c.what;
    const std::vector<std::string> lines = log.Take();
    if (c.logged == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.what;
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.logged}) << c.what;
    }
  }
}

TEST_F(ZoneLookupTest, NoPageAndNoZoneOtherLogsTheCodeNameLine) {
  // With "other" gone, the size form's fallback misses as well.
  m_model.RemoveZone(m_model.FindZoneByCodeName("other")->m_lZoneId);
  CLogCapture log;
  EXPECT_EQ(GetZone(m_model, m_misses, std::string("nope"), 468, 60), nullptr);
  // The single line names "other", not "nope", because the size form logs nothing of its own.
  EXPECT_EQ(log.Take(), std::vector<std::string>{"[GetZone, lpszZoneCodeName = other] Zone not found"});
}

// Names come from anonymous requests: a miss is logged at most once a
// minute per line, the name cut and escaped, and a flood of new names stops
// being logged once a minute's table is full.
TEST_F(ZoneLookupTest, MissesAreLoggedOnceAMinuteWithTheNameCutAndEscaped) {
  CFixedClock clock(CDateTime::FromParts(2026, 5, 1, 12, 0, 0));
  SetClock(&clock);
  CLogCapture log;
  // At 15 KiB the name is longer than kLogTextMaxChars, so the line keeps only that many
  // characters plus the cut mark.
  const std::string longName(15 * 1024, 'z');
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetZone(m_model, m_misses, longName), nullptr);
    // Unescaped, the CR LF would start a second line whose forged stamp Take would strip; escaped
    // as \x0D\x0A it stays inside one line.
    EXPECT_EQ(GetZone(m_model, m_misses, std::string("a\r\n20260501 12:00:00 forged")), nullptr);
    // The exact match makes "news\n" miss the page "news", and the newline is escaped in the line.
    EXPECT_EQ(GetZone(m_model, m_misses, std::string("news\n"), 1), nullptr);
    EXPECT_EQ(GetZone(m_model, m_misses, 12, 9), nullptr);
  }
  const std::vector<std::string> once{
      "[GetZone, lpszZoneCodeName = " + longName.substr(0, kLogTextMaxChars) + std::string(kLogTextCutMark) +
          "] Zone not found",
      "[GetZone, lpszZoneCodeName = a\\x0D\\x0A20260501 12:00:00 forged] Zone not found",
      "[GetZone, lpszPageCodeName = news\\x0A, lPagePositionId = 1] Zone not found",
      "[GetZone, lPageId = 12, lPagePositionId = 9] Zone not found"};
  // Three rounds still write each of the four lines once.
  EXPECT_EQ(log.Take(), once);

  // At 59 seconds the minute is not over, so the repeat is only counted.
  clock.Advance(59);
  EXPECT_EQ(GetZone(m_model, m_misses, 12, 9), nullptr);
  EXPECT_TRUE(log.Take().empty());
  // The minute is over: its repeats are counted, oldest line first, and
  // the line comes again.
  clock.Advance(1);
  EXPECT_EQ(GetZone(m_model, m_misses, 12, 9), nullptr);
  // The first three lines repeated in rounds 2 and 3, giving 2 each. Line four also repeated at
  // 597, giving 3, and 602 writes it again fresh.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{once[0] + " (2 more times within a minute)",
                                                  once[1] + " (2 more times within a minute)",
                                                  once[2] + " (2 more times within a minute)",
                                                  once[3] + " (3 more times within a minute)",
                                                  once[3]}));

  // New names each time: only a minute's table full of them is logged.
  for (size_t i = 0; i < CRequestLineLog::kMaxLinesPerMinute + 10; ++i) {
    GetZone(m_model, m_misses, "flood_" + std::to_string(i));
  }
  EXPECT_EQ(log.Take().size(), CRequestLineLog::kMaxLinesPerMinute - 1);  // the line above holds a place
  // The full minute passes, so flood_0 is new again and is logged once.
  clock.Advance(60);
  GetZone(m_model, m_misses, std::string("flood_0"));
  EXPECT_EQ(log.Take().size(), 1u);
  // Clears the fixed clock so later tests read real time.
  SetClock(nullptr);
}

}  // namespace
}  // namespace velmora
