/*
 * Tests CDateTime by checking FromParts against a table of day counts computed independently, then
 * reading each getter and building the value back with FromDays. Further tests cover out-of-range
 * parts, the null date, rounding and range checks in FromDays, and long round trips over days and
 * seconds. They also cover weekday cycling, addition across midnight, year end and the range ends,
 * and exactness after a million steps. The rest check date and time parts, comparisons across the
 * zero date, and the strict text format that ParseIsoText accepts.
 */
#include "shared/log/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velmora {
namespace {

// One row of the table: the parts, the whole seconds that Days() must equal once divided by 86400,
// and the expected weekday and day of year.
struct Conversion {
  int year, month, day, hour, minute, second;
  long long seconds;  // since 1899-12-30 00:00:00
  int dayOfWeek;      // 1 Sunday .. 7 Saturday
  int dayOfYear;
};

// Expected values computed independently (Python's proleptic Gregorian
// datetime).
const Conversion kConversions[] = {
    {1899, 12, 30, 0, 0, 0, 0, 7, 364},
    {1899, 12, 29, 23, 59, 59, -1, 6, 363},
    {1899, 12, 29, 6, 0, 0, -64800, 6, 363},
    {1899, 12, 31, 0, 0, 0, 86400, 1, 365},
    {1900, 1, 1, 0, 0, 0, 2 * 86400LL, 2, 1},
    {1900, 2, 28, 0, 0, 0, 60 * 86400LL, 4, 59},
    {1900, 3, 1, 0, 0, 0, 61 * 86400LL, 5, 60},
    {1800, 6, 15, 12, 0, 0, -3141201600LL, 1, 166},
    {1600, 2, 29, 0, 0, 0, -109512 * 86400LL, 3, 60},
    {100, 1, 1, 0, 0, 0, -657434 * 86400LL, 6, 1},
    {1970, 1, 1, 0, 0, 0, 25569 * 86400LL, 5, 1},
    {2000, 1, 1, 0, 0, 0, 36526 * 86400LL, 7, 1},
    {2000, 2, 29, 0, 0, 0, 36585 * 86400LL, 3, 60},
    {2000, 12, 31, 23, 59, 59, 36891 * 86400LL + 86399, 1, 366},
    {2100, 2, 28, 0, 0, 0, 73109 * 86400LL, 1, 59},
    {2100, 3, 1, 0, 0, 0, 73110 * 86400LL, 2, 60},
    {2038, 1, 19, 3, 14, 8, 4356645248LL, 3, 19},
    {2026, 5, 7, 8, 5, 9, 3987302709LL, 5, 127},
    {9999, 12, 31, 23, 59, 59, 255611462399LL, 6, 365},
};

// Rows on both sides of the zero date are included, so the floor division in the getters is
// exercised; for example, -1 second must read back as 1899-12-29 23:59:59, not as a time on the
// zero date.
TEST(DateTimeTest, ConversionTable) {
  for (const Conversion& c : kConversions) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                    << ":" << c.minute << ":" << c.second);
    const CDateTime date =
        CDateTime::FromParts(c.year, c.month, c.day, c.hour, c.minute, c.second);
    ASSERT_TRUE(date.IsValid());
    EXPECT_EQ(date.GetStatus(), CDateTime::kValid);
    // Within a few units in the last place, since most second counts divided by 86400 have no
    // exact double.
    EXPECT_DOUBLE_EQ(date.Days(), static_cast<double>(c.seconds) / 86400.0);
    EXPECT_EQ(date.GetYear(), c.year);
    EXPECT_EQ(date.GetMonth(), c.month);
    EXPECT_EQ(date.GetDay(), c.day);
    EXPECT_EQ(date.GetHour(), c.hour);
    EXPECT_EQ(date.GetMinute(), c.minute);
    EXPECT_EQ(date.GetSecond(), c.second);
    EXPECT_EQ(date.GetDayOfWeek(), c.dayOfWeek);
    EXPECT_EQ(date.GetDayOfYear(), c.dayOfYear);

    // Back from the day count.
    const CDateTime back = CDateTime::FromDays(static_cast<double>(c.seconds) / 86400.0);
    // operator== compares rounded whole seconds, so the two values are equal even if their doubles
    // differed in the last bits.
    EXPECT_EQ(back, date);
    EXPECT_EQ(back.GetYear(), c.year);
    EXPECT_EQ(back.GetSecond(), c.second);
  }
}

// Exact equality holds because these are whole days or quarter days; for example, 1899-12-29 18:00
// is -86400 + 64800 = -21600 seconds, or -0.25.
TEST(DateTimeTest, WholeDaysOfWellKnownDates) {
  EXPECT_EQ(CDateTime::FromParts(1899, 12, 30).Days(), 0.0);
  EXPECT_EQ(CDateTime::FromParts(1900, 1, 1).Days(), 2.0);
  EXPECT_EQ(CDateTime::FromParts(2000, 1, 1).Days(), 36526.0);
  EXPECT_EQ(CDateTime::FromParts(1899, 12, 30, 12).Days(), 0.5);
  EXPECT_EQ(CDateTime::FromParts(1899, 12, 29, 18).Days(), -0.25);
}

TEST(DateTimeTest, InvalidParts) {
  // Each row breaks one rule of FromParts: month or day out of range, 29 February in 2026, 2100 or
  // 1900 (century years not divisible by 400), hour, minute or second out of range, or a year
  // outside 100..9999.
  const int kInvalid[][6] = {
      {2026, 0, 1, 0, 0, 0},   {2026, 13, 1, 0, 0, 0},  {2026, 1, 0, 0, 0, 0},
      {2026, 1, 32, 0, 0, 0},  {2026, 2, 29, 0, 0, 0},  {2100, 2, 29, 0, 0, 0},
      {1900, 2, 29, 0, 0, 0},  {2026, 4, 31, 0, 0, 0},  {2026, 1, 1, 24, 0, 0},
      {2026, 1, 1, -1, 0, 0},  {2026, 1, 1, 0, 60, 0},  {2026, 1, 1, 0, -1, 0},
      {2026, 1, 1, 0, 0, 60},  {2026, 1, 1, 0, 0, -1},  {99, 12, 31, 0, 0, 0},
      {10000, 1, 1, 0, 0, 0},  {-1, 1, 1, 0, 0, 0},
  };
  for (const auto& p : kInvalid) {
    SCOPED_TRACE(testing::Message() << p[0] << "-" << p[1] << "-" << p[2] << " " << p[3] << ":"
                                    << p[4] << ":" << p[5]);
    const CDateTime date = CDateTime::FromParts(p[0], p[1], p[2], p[3], p[4], p[5]);
    EXPECT_EQ(date.GetStatus(), CDateTime::kInvalid);
    EXPECT_FALSE(date.IsValid());
    EXPECT_FALSE(date.IsNull());
    EXPECT_EQ(date.GetYear(), -1);
    EXPECT_EQ(date.ToIsoText(), "");
  }
  // 2000 is divisible by 400, so it has a leap day despite being a century year.
  EXPECT_TRUE(CDateTime::FromParts(2000, 2, 29).IsValid());
  EXPECT_TRUE(CDateTime::FromParts(2024, 2, 29).IsValid());
}

TEST(DateTimeTest, NullDate) {
  const CDateTime date;
  EXPECT_TRUE(date.IsNull());
  EXPECT_EQ(date.GetStatus(), CDateTime::kNull);
  EXPECT_EQ(CDateTime::Null(), date);
  EXPECT_EQ(date.ToIsoText(), "");
  EXPECT_EQ(date.GetDay(), -1);
  EXPECT_TRUE(date.AddSeconds(10).IsNull());
  EXPECT_TRUE(date.DatePart().IsNull());
  EXPECT_EQ(date.SecondsSince(CDateTime::FromParts(2026, 1, 1)), 0);
  // Both have Days() of 0, but operator== compares status first, so null differs from the valid
  // zero date.
  EXPECT_FALSE(date == CDateTime::FromDays(0));
}

// Worked value for d: -1.25 days is -108000 s; FloorDiv by 86400 gives day -2 (1899-12-28), and
// FloorMod gives 64800 s, which is 18:00 or 0.75 of a day.
TEST(DateTimeTest, FromDaysRoundsToTheSecondAndChecksRange) {
  // Half a second and less rounds to the nearest whole second.
  const CDateTime a = CDateTime::FromDays(0.4 / 86400.0);
  EXPECT_EQ(a, CDateTime::FromParts(1899, 12, 30));
  const CDateTime b = CDateTime::FromDays(1.6 / 86400.0);
  EXPECT_EQ(b.GetSecond(), 2);
  const CDateTime c = CDateTime::FromDays(-0.4 / 86400.0);
  EXPECT_EQ(c, CDateTime::FromParts(1899, 12, 30));
  // The date part is the floor and the time of day never negative.
  const CDateTime d = CDateTime::FromDays(-1.25);
  EXPECT_EQ(d.ToIsoText(), "1899-12-28 18:00:00");
  EXPECT_EQ(d.DatePart().Days(), -2.0);
  EXPECT_EQ(d.TimePart().Days(), 0.75);
  // Out of range or not a number: invalid.
  EXPECT_EQ(CDateTime::FromDays(2958466.0).GetStatus(), CDateTime::kInvalid);
  EXPECT_EQ(CDateTime::FromDays(-657435.0).GetStatus(), CDateTime::kInvalid);
  EXPECT_EQ(CDateTime::FromDays(1e300).GetStatus(), CDateTime::kInvalid);
  EXPECT_EQ(CDateTime::FromDays(std::numeric_limits<double>::quiet_NaN()).GetStatus(),
            CDateTime::kInvalid);
  EXPECT_EQ(CDateTime::FromDays(std::numeric_limits<double>::infinity()).GetStatus(),
            CDateTime::kInvalid);
  // The very last second of the range, 9999-12-31 23:59:59, must stay valid.
  EXPECT_TRUE(CDateTime::FromDays(2958465.0 + 86399.0 / 86400.0).IsValid());
}

TEST(DateTimeTest, RoundTripOverManyDays) {
  // Every day from 1890 to 2110 and a stride of seconds through the range.
  const CDateTime start = CDateTime::FromParts(1890, 1, 1);
  const CDateTime end = CDateTime::FromParts(2110, 12, 31);
  // The weekday advances 1..7 and wraps: 7 % 7 + 1 is 1.
  int expectedDayOfWeek = start.GetDayOfWeek();
  for (CDateTime day = start; day <= end; day = day.AddDays(1)) {
    const CDateTime parts = CDateTime::FromParts(day.GetYear(), day.GetMonth(), day.GetDay());
    ASSERT_EQ(parts, day) << day.ToIsoText();
    ASSERT_EQ(CDateTime::FromDays(day.Days()), day);
    ASSERT_EQ(day.GetDayOfWeek(), expectedDayOfWeek) << day.ToIsoText();
    // AddDays from midnight must land on whole days, with no fraction creeping into the double.
    ASSERT_EQ(std::floor(day.Days()), day.Days());
    expectedDayOfWeek = expectedDayOfWeek % 7 + 1;
  }
  // Starts at 100-01-01 00:00:00 (-657434 days). The stride of 987654328 s is not a multiple of
  // 86400, so each step lands at a different time of day; it also checks the ISO text round trip.
  for (long long s = -56802297600LL; s <= 255611462399LL; s += 987654321LL + 7) {
    const CDateTime date = CDateTime::FromDays(static_cast<double>(s) / 86400.0);
    ASSERT_TRUE(date.IsValid()) << s;
    const CDateTime parts =
        CDateTime::FromParts(date.GetYear(), date.GetMonth(), date.GetDay(), date.GetHour(),
                             date.GetMinute(), date.GetSecond());
    ASSERT_EQ(parts, date) << s;
    // FromDays(0) is the zero date, so the difference is the raw second count.
    ASSERT_EQ(date.SecondsSince(CDateTime::FromDays(0)), s);
    ASSERT_EQ(CDateTime::ParseIsoText(date.ToIsoText()), date) << s;
  }
}

TEST(DateTimeTest, DayOfWeek) {
  EXPECT_EQ(CDateTime::FromParts(2026, 5, 3).GetDayOfWeek(), 1);   // Sunday
  EXPECT_EQ(CDateTime::FromParts(2026, 5, 4).GetDayOfWeek(), 2);   // Monday
  EXPECT_EQ(CDateTime::FromParts(2026, 5, 9, 23, 59, 59).GetDayOfWeek(), 7);  // Saturday
  EXPECT_EQ(CDateTime::FromParts(1970, 1, 1).GetDayOfWeek(), 5);   // Thursday
  // Dates before the zero date test FloorMod on negative days: 1899-12-23 is day -7, and
  // FloorMod(-7 + 6, 7) is 6, giving 7 (Saturday).
  EXPECT_EQ(CDateTime::FromParts(1899, 12, 24).GetDayOfWeek(), 1);  // Sunday
  EXPECT_EQ(CDateTime::FromParts(1899, 12, 23, 23, 59, 59).GetDayOfWeek(), 7);
}

TEST(DateTimeTest, AddSecondsAcrossMidnightAndYearEnd) {
  EXPECT_EQ(CDateTime::FromParts(2026, 5, 7, 23, 59, 59).AddSeconds(1).ToIsoText(),
            "2026-05-08 00:00:00");
  EXPECT_EQ(CDateTime::FromParts(2026, 5, 8).AddSeconds(-1).ToIsoText(), "2026-05-07 23:59:59");
  EXPECT_EQ(CDateTime::FromParts(2025, 12, 31, 23, 59, 59).AddSeconds(1).ToIsoText(),
            "2026-01-01 00:00:00");
  EXPECT_EQ(CDateTime::FromParts(2024, 2, 28, 12).AddSeconds(86400).ToIsoText(),
            "2024-02-29 12:00:00");
  EXPECT_EQ(CDateTime::FromParts(1899, 12, 30).AddSeconds(-1).ToIsoText(),
            "1899-12-29 23:59:59");
  EXPECT_EQ(CDateTime::FromParts(1899, 12, 29, 23, 59, 59).AddSeconds(1),
            CDateTime::FromParts(1899, 12, 30));
  // 1460 is 4 × 365, but the span holds 29 February 2028, so the result lands one calendar day
  // earlier.
  EXPECT_EQ(CDateTime::FromParts(2026, 5, 7).AddDays(1460).ToIsoText(), "2030-05-06 00:00:00");
  EXPECT_EQ(CDateTime::FromParts(2038, 1, 19, 3, 14, 7).AddSeconds(1).ToIsoText(),
            "2038-01-19 03:14:08");
  // Leaving the range gives an invalid date.
  EXPECT_EQ(CDateTime::FromParts(9999, 12, 31, 23, 59, 59).AddSeconds(1).GetStatus(),
            CDateTime::kInvalid);
  EXPECT_EQ(CDateTime::FromParts(100, 1, 1).AddSeconds(-1).GetStatus(), CDateTime::kInvalid);
  // The limits of long long are rejected by the span check before the addition, so base + seconds
  // never overflows.
  EXPECT_EQ(CDateTime::FromParts(2026, 1, 1).AddSeconds(std::numeric_limits<long long>::max())
                .GetStatus(),
            CDateTime::kInvalid);
  EXPECT_EQ(CDateTime::FromParts(2026, 1, 1).AddSeconds(std::numeric_limits<long long>::min())
                .GetStatus(),
            CDateTime::kInvalid);
}

// Each step goes through whole seconds and back, so rounding cannot accumulate drift; Days() must
// match exactly, not only by operator==.
TEST(DateTimeTest, ArithmeticIsExact) {
  // Adding and taking away a second a million times lands exactly.
  CDateTime date = CDateTime::FromParts(2026, 5, 7, 8, 5, 9);
  const CDateTime start = date;
  for (int i = 0; i < 1000000; ++i) date = date.AddSeconds(1);
  EXPECT_EQ(date.SecondsSince(start), 1000000);
  for (int i = 0; i < 1000000; ++i) date = date.AddSeconds(-1);
  EXPECT_EQ(date, start);
  EXPECT_EQ(date.Days(), start.Days());
}

// TimePart puts the time of day on the zero date, even for dates before it.
TEST(DateTimeTest, DateAndTimeParts) {
  const CDateTime date = CDateTime::FromParts(2026, 5, 7, 8, 5, 9);
  EXPECT_EQ(date.DatePart(), CDateTime::FromParts(2026, 5, 7));
  EXPECT_EQ(date.TimePart(), CDateTime::FromParts(1899, 12, 30, 8, 5, 9));
  EXPECT_DOUBLE_EQ(date.TimePart().Days(), (8 * 3600 + 5 * 60 + 9) / 86400.0);
  const CDateTime early = CDateTime::FromParts(1850, 3, 4, 22, 30, 0);
  EXPECT_EQ(early.DatePart(), CDateTime::FromParts(1850, 3, 4));
  EXPECT_EQ(early.TimePart(), CDateTime::FromParts(1899, 12, 30, 22, 30, 0));
  // Times of day of different dates compare as times of day.
  EXPECT_LT(CDateTime::FromParts(2030, 1, 1, 8).TimePart(), date.TimePart());
  EXPECT_GT(early.TimePart(), date.TimePart());
}

// a has a negative day count and b a positive one; the 7200 s difference must hold across the zero
// date.
TEST(DateTimeTest, SecondsSinceAndComparisons) {
  const CDateTime a = CDateTime::FromParts(1899, 12, 29, 23, 0, 0);
  const CDateTime b = CDateTime::FromParts(1899, 12, 30, 1, 0, 0);
  EXPECT_EQ(b.SecondsSince(a), 7200);
  EXPECT_EQ(a.SecondsSince(b), -7200);
  EXPECT_LT(a, b);
  EXPECT_LE(a, a);
  EXPECT_GT(b, a);
  EXPECT_GE(b, b);
  EXPECT_FALSE(a == b);
}

TEST(DateTimeTest, IsoText) {
  EXPECT_EQ(CDateTime::FromParts(2026, 5, 7, 8, 5, 9).ToIsoText(), "2026-05-07 08:05:09");
  // %04d pads year 100 to four digits, which ParseIsoText needs to read it back.
  EXPECT_EQ(CDateTime::FromParts(100, 1, 1).ToIsoText(), "0100-01-01 00:00:00");
}

TEST(DateTimeTest, ParseIsoText) {
  struct Case {
    const char* text;
    // An invalid case must report kInvalid, not kNull.
    const char* expected;  // nullptr: invalid
  };
  // The rejected texts cover wrong digit counts, other separators, leading or trailing characters,
  // a lower-case t, and well-formed text whose parts FromParts rejects, including year 99 below
  // the range.
  const Case kCases[] = {
      {"2026-05-07", "2026-05-07 00:00:00"},
      {"2026-05-07 08:05", "2026-05-07 08:05:00"},
      {"2026-05-07 08:05:09", "2026-05-07 08:05:09"},
      {"2026-05-07T08:05:09", "2026-05-07 08:05:09"},
      {"2026-05-07T08:05", "2026-05-07 08:05:00"},
      {"1899-12-29 23:59:59", "1899-12-29 23:59:59"},
      {"2000-02-29 00:00:00", "2000-02-29 00:00:00"},
      {"9999-12-31 23:59:59", "9999-12-31 23:59:59"},
      {"", nullptr},
      {"2026", nullptr},
      {"2026-05", nullptr},
      {"2026-5-7", nullptr},
      {"2026-05-7", nullptr},
      {"26-05-07", nullptr},
      {"2026/05/07", nullptr},
      {"2026-05-07 ", nullptr},
      {" 2026-05-07", nullptr},
      {"2026-05-07x", nullptr},
      {"2026-05-07 8:05", nullptr},
      {"2026-05-07 08", nullptr},
      {"2026-05-07 08:5", nullptr},
      {"2026-05-07 08:05:9", nullptr},
      {"2026-05-07 08:05:09 ", nullptr},
      {"2026-05-07 08:05:09.5", nullptr},
      {"2026-05-07 08:05:09Z", nullptr},
      {"2026-05-07t08:05:09", nullptr},
      {"2026-05-07_08:05:09", nullptr},
      {"2026-13-01", nullptr},
      {"2026-00-01", nullptr},
      {"2026-02-29", nullptr},
      {"2100-02-29", nullptr},
      {"2026-05-07 24:00:00", nullptr},
      {"2026-05-07 23:60:00", nullptr},
      {"2026-05-07 23:59:60", nullptr},
      {"+026-05-07", nullptr},
      {"-026-05-07", nullptr},
      {"abcd-ef-gh", nullptr},
      {"0099-12-31", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const CDateTime date = CDateTime::ParseIsoText(c.text);
    if (c.expected == nullptr) {
      EXPECT_EQ(date.GetStatus(), CDateTime::kInvalid);
    } else {
      ASSERT_TRUE(date.IsValid());
      EXPECT_EQ(date.ToIsoText(), c.expected);
    }
  }
  // An embedded zero ends nothing early.
  EXPECT_FALSE(CDateTime::ParseIsoText(std::string("2026-05-07\0", 11)).IsValid());
}

}  // namespace
}  // namespace velmora
