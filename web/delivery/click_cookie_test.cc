#include "web/delivery/click_cookie.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ClickCookieTest, NamesByCommand) {
  EXPECT_EQ(ClickCookieNameOfPage(7, 1), "ZCN_7_1");
  EXPECT_EQ(ClickCookieNameOfPage(-3, 0), "ZCN_-3_0");
  EXPECT_EQ(ClickCookieNameOfPageCode("home", 2), "ZCN_home_2");
  EXPECT_EQ(ClickCookieNameOfZone("home_top_banner"), "home_top_banner");
  EXPECT_EQ(ClickCookieNameOfCategory("sport", 468, 60), "PCN_sport_468_60");
  // Request text keeps only what a cookie name may hold.
  EXPECT_EQ(ClickCookieNameOfPageCode("a b;c=d\r\ne,f\"g", 2), "ZCN_abcdefg_2");
  EXPECT_EQ(ClickCookieNameOfZone("x(y)<z>@:\\/[]?{}\x01\x7f\xc3\xa9!#$%&'*+-.^_`|~"), "xyz!#$%&'*+-.^_`|~");
  EXPECT_EQ(ClickCookieNameOfZone("=;"), "");
}

TEST(ClickCookieTest, LineExpiresAfter1460DaysAtMidnight) {
  const CDateTime today = CDateTime::FromParts(2024, 1, 1);
  EXPECT_EQ(ClickCookieLine("ZCN_7_1", "http://t.example/?a=1&b=2", today),
            "Set-Cookie: ZCN_7_1=http://t.example/?a=1&b=2; expires=Fri, 31 Dec 2027 00:00:00 GMT; path=/;\r\n");
  EXPECT_EQ(ClickCookieLine("ZCN_7_1", "", today),
            "Set-Cookie: ZCN_7_1=; expires=Fri, 31 Dec 2027 00:00:00 GMT; path=/;\r\n");
  // No line break of the address can end the line early.
  EXPECT_EQ(ClickCookieLine("n", "a\r\nSet-Cookie: x=1\n", today),
            "Set-Cookie: n=aSet-Cookie: x=1; expires=Fri, 31 Dec 2027 00:00:00 GMT; path=/;\r\n");
  EXPECT_EQ(ClickCookieLine("", "http://t.example/", today), "");
  // Never a name the administration uses, nor one that would swell every
  // later request of the browser.
  for (const char* taken : {"SessionId", "Cookies", "AdWizard", "LastStep", "ZonePos"}) {
    EXPECT_EQ(ClickCookieLine(taken, "http://t.example/", today), "") << taken;
  }
  EXPECT_NE(ClickCookieLine(std::string(kMaxClickCookieNameLength, 'z'), "u", today), "");
  EXPECT_EQ(ClickCookieLine(std::string(kMaxClickCookieNameLength + 1, 'z'), "u", today), "");
}

TEST(ClickCookieTest, FindsTheStoredAddressByItsWholeName) {
  const struct {
    std::optional<std::string> cookie;
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, "ZCN_7_1", std::nullopt},
      {"", "ZCN_7_1", std::nullopt},
      {"ZCN_7_1=http://a/?x=1", "ZCN_7_1", "http://a/?x=1"},
      {"a=1; ZCN_7_1=http://a/; b=2", "ZCN_7_1", "http://a/"},
      {"ZCN_7_12=http://other/", "ZCN_7_1", std::nullopt},
      {"ZCN_7_1=", "ZCN_7_1", ""},
      {"x=ZCN_7_1=http://inside-a-value/", "ZCN_7_1", std::nullopt},
      {"ZCN_7_1", "ZCN_7_1", std::nullopt},
      {"ZCN_7_1=a", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindClickAddress(c.cookie, c.name), c.expected) << c.cookie.value_or("(none)") << " / " << c.name;
  }
}

}  // namespace
}  // namespace velmora
