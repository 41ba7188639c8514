/*
 * Tests the date literal each database kind gets and the process-wide kind. FormatSqlDate(date,
 * kind) is checked against a table of dates and kinds, and FormatSqlDate(date) is checked after
 * each SetDbKind. The stored kind is also checked under concurrent writers, and tests that set the
 * kind leave it at DB_KIND_OTHER.
 */
#include "shared/db/sql_date.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmora {
namespace {

TEST(SqlDateTest, FormatSqlServerDate) {
  EXPECT_EQ(FormatSqlServerDate(CDateTime::FromParts(2026, 5, 7, 8, 5, 9)), "20260507 8:5:9");
  EXPECT_EQ(FormatSqlServerDate(CDateTime::FromParts(2026, 1, 1)), "20260101 0:0:0");
  EXPECT_EQ(FormatSqlServerDate(CDateTime::FromParts(2026, 12, 31, 23, 59, 59)),
            "20261231 23:59:59");
  EXPECT_EQ(FormatSqlServerDate(CDateTime::FromParts(1899, 12, 30, 10, 10, 10)),
            "18991230 10:10:10");
  EXPECT_EQ(FormatSqlServerDate(CDateTime::Null()), "");
  // February 30 is no real day, so the date is invalid and its text is empty, as a null date's is.
  EXPECT_EQ(FormatSqlServerDate(CDateTime::FromParts(2026, 2, 30)), "");
}

TEST(SqlDateTest, FormatSqlDateForEveryKind) {
  struct Case {
    CDateTime date;
    int kind;
    const char* expected;
  };
  const CDateTime may = CDateTime::FromParts(2026, 5, 7, 8, 5, 9);
  const CDateTime newYear = CDateTime::FromParts(2027, 1, 1);
  const CDateTime late = CDateTime::FromParts(2026, 11, 12, 13, 14, 15);
  // Month 13 makes an invalid date, which every kind writes as Null.
  const CDateTime invalid = CDateTime::FromParts(2026, 13, 1);
  // Kind 7 is no known kind, so it falls to the #M/D/YYYY# form. The PostgreSQL form pads only
  // month and day, so 8:5:9 stays unpadded, while SQLite pads every part.
  const Case kCases[] = {
      {may, DB_KIND_POSTGRESQL, "'20260507 8:5:9'"},
      {may, DB_KIND_SQLITE, "'2026-05-07 08:05:09'"},
      {may, DB_KIND_OTHER, "#5/7/2026 8:5:9#"},
      {may, 7, "#5/7/2026 8:5:9#"},
      {newYear, DB_KIND_POSTGRESQL, "'20270101 0:0:0'"},
      {newYear, DB_KIND_SQLITE, "'2027-01-01 00:00:00'"},
      {newYear, DB_KIND_OTHER, "#1/1/2027 0:0:0#"},
      {late, DB_KIND_POSTGRESQL, "'20261112 13:14:15'"},
      {late, DB_KIND_SQLITE, "'2026-11-12 13:14:15'"},
      {late, DB_KIND_OTHER, "#11/12/2026 13:14:15#"},
      {CDateTime::Null(), DB_KIND_POSTGRESQL, "Null"},
      {CDateTime::Null(), DB_KIND_SQLITE, "Null"},
      {CDateTime::Null(), DB_KIND_OTHER, "Null"},
      {invalid, DB_KIND_POSTGRESQL, "Null"},
      {invalid, DB_KIND_SQLITE, "Null"},
      {invalid, DB_KIND_OTHER, "Null"},
  };
  for (const Case& c : kCases) {
    // Names the failing case by its date and kind, since one loop checks every row.
    SCOPED_TRACE(testing::Message() << c.date.ToIsoText() << " kind " << c.kind);
    EXPECT_EQ(FormatSqlDate(c.date, c.kind), c.expected);
  }
}

TEST(SqlDateTest, FormatSqlDateUsesTheConfiguredKind) {
  const CDateTime date = CDateTime::FromParts(2026, 5, 7, 8, 5, 9);
  SetDbKind(DB_KIND_POSTGRESQL);
  EXPECT_EQ(FormatSqlDate(date), "'20260507 8:5:9'");
  SetDbKind(DB_KIND_SQLITE);
  EXPECT_EQ(FormatSqlDate(date), "'2026-05-07 08:05:09'");
  SetDbKind(DB_KIND_OTHER);
  EXPECT_EQ(FormatSqlDate(date), "#5/7/2026 8:5:9#");
  EXPECT_EQ(FormatSqlDate(CDateTime::Null()), "Null");
}

TEST(SqlDateTest, ConfiguredKindIsWholeAcrossThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20000; ++i) {
        // i % 3 writes only kinds 0 to 2, so any read below 3 shows a value that was written
        // whole.
        SetDbKind(i % 3);
        ASSERT_LT(GetDbKind(), 3);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Leaves the kind at DB_KIND_OTHER, the value it starts with.
  SetDbKind(DB_KIND_OTHER);
}

}  // namespace
}  // namespace velmora
