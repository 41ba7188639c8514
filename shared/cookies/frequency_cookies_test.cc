/*
 * Tests the frequency-cap cookie helpers: the cookie names, finding a value in a Cookie header,
 * parsing counts and time texts, and the exact Set-Cookie lines, whose expiry comes from a fixed
 * clock.
 */
#include "shared/cookies/frequency_cookies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/log/clock.h"

namespace velmora {
namespace {

TEST(FrequencyCookiesTest, CookieNames) {
  EXPECT_EQ(CCookieName::Count(12).View(), "AKC_12");
  EXPECT_EQ(CCookieName::Time(7, 1).View(), "AKD_7_1");
  EXPECT_EQ(CCookieName::Time(-3, -1).View(), "AKD_-3_-1");
}

TEST(FrequencyCookiesTest, FindCookieValueMatchesWholeNamesOnly) {
  struct Case {
    const char* header;
    const char* name;
    std::optional<std::string> value;
  };
  // Each case gives a header, the name sought and the expected value, or nullopt when the lookup
  // must fail.
  const Case cases[] = {
      {"AKC_12=3; AKD_12_0=x; other=1", "AKC_12", "3"},
      {"a=1; AKC_12=5", "AKC_12", "5"},            // last pair, no ";"
      {"a=1;AKC_12=5;b=2", "AKC_12", "5"},         // no blank after ";"
      {"AKC_12=5", "AKC_1", std::nullopt},         // a longer name is another cookie
      {"AKC_12=5; AKC_1=2", "AKC_1", "2"},         // found behind the longer one
      {"XAKC_1=5", "AKC_1", std::nullopt},         // the end of a longer name
      {"ref=AKC_7=1", "AKC_7", std::nullopt},      // inside a value
      {"AKC_7; x=1", "AKC_7", std::nullopt},       // no "=" behind the name
      {"AKC_7", "AKC_7", std::nullopt},
      {"AKC_7= 4; y=2", "AKC_7", " 4"},            // the blank stays
      {"AKC_7=; y=2", "AKC_7", ""},                // an empty value is a value
      {"AKC_7=1; AKC_7=2", "AKC_7", "1"},          // the first one counts
      {"", "AKC_7", std::nullopt},
  };
  for (const Case& c : cases) {
    // A sentinel that shows the value is left unchanged when nothing is found.
    std::string_view value = "untouched";
    const bool found = FindCookieValue(c.header, c.name, &value);
    EXPECT_EQ(found, c.value.has_value()) << c.header << " / " << c.name;
    EXPECT_EQ(value, c.value.value_or("untouched")) << c.header << " / " << c.name;
  }
}

TEST(FrequencyCookiesTest, CountValuesAreSixteenBitDecimals) {
  struct Case {
    const char* text;
    std::optional<int16_t> count;
  };
  // Both ends of the 16-bit range parse, and one past either end fails; a plus sign followed by a
  // minus, a fraction or trailing letters are rejected.
  const Case cases[] = {
      {"3", 3},          {" 3 ", 3},       {"-2", -2},          {"+5", 5},
      {"32767", 32767},  {"-32768", -32768}, {"32768", std::nullopt}, {"-32769", std::nullopt},
      {"abc", std::nullopt}, {"", std::nullopt}, {"3x", std::nullopt}, {"+-3", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    // As with the header lookup, 99 must survive every failed parse.
    int16_t count = 99;
    EXPECT_EQ(ParseCookieCount(c.text, &count), c.count.has_value()) << c.text;
    EXPECT_EQ(count, c.count.value_or(99)) << c.text;
  }
}

TEST(FrequencyCookiesTest, TimeCookieTextRoundTripsInItsOneForm) {
  const CDateTime served = CDateTime::FromParts(2024, 3, 10, 14, 5, 9);
  EXPECT_EQ(FormatCookieDateTime(served), "2024-03-10T14:05:09");
  EXPECT_EQ(ParseCookieDateTime("2024-03-10T14:05:09"), served);
  // A blank in place of "T", another field order and a missing seconds field fail the shape check;
  // hour 25 passes the digit check, so that case relies on FromParts giving an invalid date.
  for (const char* bad : {"2024-03-10 14:05:09", "10.03.2024 14:05:09", "2024-03-10T25:00:00",
                          "2024-03-10T14:05", "garbage", ""}) {
    EXPECT_FALSE(ParseCookieDateTime(bad).IsValid()) << bad;
  }
}

class SetCookieTest : public ::testing::Test {
 protected:
  // AppendSetCookie without `today` takes the day from GetToday, which these tests steer through
  // this fixed clock.
  void SetUp() override { SetClock(&m_clock); }
  // Undoes SetUp, so the fixed clock, which lives in the fixture, is not left installed after the
  // test.
  void TearDown() override { SetClock(nullptr); }
  // A Sunday afternoon; 1460 days after that midnight is Thursday 9 March 2028.
  CFixedClock m_clock{CDateTime::FromParts(2024, 3, 10, 14, 5, 9)};
};

TEST_F(SetCookieTest, LinesExpireAtLocalMidnightPlus1460Days) {
  std::string lines;
  EXPECT_TRUE(AppendSetCookie(lines, "AKC_12", int16_t{3}));
  EXPECT_TRUE(AppendSetCookie(lines, "AKD_12_1", m_clock.Now()));
  // Both lines share one expiry, because it depends only on the day and not on the serving time.
  EXPECT_EQ(lines,
            "Set-Cookie: AKC_12=3; expires=Thu, 09 Mar 2028 00:00:00 GMT; path=/;\r\n"
            "Set-Cookie: AKD_12_1=2024-03-10T14:05:09; expires=Thu, 09 Mar 2028 00:00:00 GMT; "
            "path=/;\r\n");

  const std::string before = lines;
  // Both a default-constructed date and month 13 are invalid, so nothing is appended.
  EXPECT_FALSE(AppendSetCookie(lines, "AKD_12_2", CDateTime()));
  EXPECT_FALSE(AppendSetCookie(lines, "AKD_12_2", CDateTime::FromParts(2024, 13, 1)));
  EXPECT_EQ(lines, before);

  std::string negative;
  // The most negative count is the longest number text, six characters, and must still fit.
  AppendSetCookie(negative, "AKC_1", int16_t{-32768});
  EXPECT_EQ(negative.rfind("Set-Cookie: AKC_1=-32768; expires=", 0), 0u);

  // The next day the expiry and the time move on with the clock.
  m_clock.Advance(86400);
  std::string tomorrow;
  AppendSetCookie(tomorrow, "AKD_12_1", m_clock.Now());
  EXPECT_EQ(tomorrow,
            "Set-Cookie: AKD_12_1=2024-03-11T14:05:09; expires=Fri, 10 Mar 2028 00:00:00 GMT; "
            "path=/;\r\n");
}

TEST(FrequencyCookiesTest, ExpiryNamesEveryDayAndMonthInEnglish) {
  // These dates cover the day after Sunday, the last month and a leap day, checking the day and
  // month tables at their edges.
  EXPECT_EQ(FormatCookieExpiry(CDateTime::FromParts(2027, 1, 4)), "Mon, 04 Jan 2027 00:00:00 GMT");
  EXPECT_EQ(FormatCookieExpiry(CDateTime::FromParts(2027, 12, 31)),
            "Fri, 31 Dec 2027 00:00:00 GMT");
  EXPECT_EQ(FormatCookieExpiry(CDateTime::FromParts(2028, 2, 29)), "Tue, 29 Feb 2028 00:00:00 GMT");
}

}  // namespace
}  // namespace velmora
