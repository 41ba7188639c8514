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
  const CDateTime expiry = ClickCookieExpiry(CDateTime::FromParts(2024, 1, 1));
  EXPECT_EQ(ClickCookieLine("ZCN_7_1", "http://t.example/?a=1&b=2", expiry, false),
            "Set-Cookie: ZCN_7_1=http://t.example/?a=1&b=2; expires=Fri, 31 Dec 2027 00:00:00 GMT; path=/;\r\n");
  EXPECT_EQ(ClickCookieLine("ZCN_7_1", "", expiry, false),
            "Set-Cookie: ZCN_7_1=; expires=Fri, 31 Dec 2027 00:00:00 GMT; path=/;\r\n");
  // Over TLS the cookie goes with the click from another site's page.
  EXPECT_EQ(ClickCookieLine("ZCN_7_1", "u", expiry, true),
            "Set-Cookie: ZCN_7_1=u; expires=Fri, 31 Dec 2027 00:00:00 GMT; path=/; SameSite=None; Secure;\r\n");
  EXPECT_EQ(ClickCookieLine("", "http://t.example/", expiry, true), "");
  // Never a name the administration uses, nor one that would swell every
  // later request of the browser.
  for (const char* taken : {"SessionId", "Cookies", "AdWizard", "LastStep", "ZonePos"}) {
    EXPECT_EQ(ClickCookieLine(taken, "http://t.example/", expiry, false), "") << taken;
  }
  EXPECT_NE(ClickCookieLine(std::string(kMaxClickCookieNameLength, 'z'), "u", expiry, false), "");
  EXPECT_EQ(ClickCookieLine(std::string(kMaxClickCookieNameLength + 1, 'z'), "u", expiry, false), "");
}

TEST(ClickCookieTest, FindsTheCookieByItsWholeName) {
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
    EXPECT_EQ(FindClickCookie(c.cookie, c.name), c.expected) << c.cookie.value_or("(none)") << " / " << c.name;
  }
}

TEST(ClickCookieTest, ValueOpensOnlyAsItsSignerSealedIt) {
  const CClickAddressSigner signer(std::string(64, 'k'));
  const CDateTime expiry = ClickCookieExpiry(CDateTime::FromParts(2026, 5, 4));
  const CDateTime now = CDateTime::FromParts(2026, 5, 4, 12, 0, 0);
  // Every address comes back whole, in a value a cookie can carry.
  for (const std::string address :
       {"http://t.example/land?a=1&b=2", "", "/local/page", "http://t.example/a b;c,d\"e\\f%41%zz",
        "http://t.example/caf\xc3\xa9"}) {
    const std::string value = signer.Seal("ZCN_1_1", address, expiry);
    EXPECT_EQ(value.find_first_of(" ;,\"\\\r\n"), std::string::npos) << value;
    EXPECT_EQ(signer.Open("ZCN_1_1", value, now), address) << value;
  }
  // Control characters never reach the value nor the address.
  const std::string broken = signer.Seal("ZCN_1_1", "http://a.example/\r\nX-Injected: 1\t\x7f", expiry);
  EXPECT_EQ(broken.find_first_of("\r\n\t\x7f"), std::string::npos);
  EXPECT_EQ(signer.Open("ZCN_1_1", broken, now), "http://a.example/X-Injected: 1");

  const std::string genuine = signer.Seal("ZCN_1_1", "http://a.example/", expiry);
  std::string later = genuine;
  later.replace(23, 4, "2099");  // the expiry put off
  const std::string refused[] = {
      "http://evil.example/",
      "//evil.example",
      "javascript:alert(1)",
      "",
      genuine.substr(0, 32),                                          // no address
      genuine + "x",                                                  // another address
      genuine.substr(0, 21) + genuine.substr(22),                     // a short signature
      std::string(22, 'A') + genuine.substr(22),
      genuine.substr(0, 32) + "%zz",                                  // an escape that is none
      genuine.substr(0, 32) + "%4",
      later,
      genuine.substr(0, 22) + "/http://a.example/",                   // as values were written before
      signer.Seal("ZCN_2_1", "http://a.example/", expiry),            // another place's
      signer.Seal("ZCN_1_1", "http://a.example/", CDateTime::FromParts(2026, 5, 4, 12, 0, 0)),  // expired now
      CClickAddressSigner(std::string(64, 'j')).Seal("ZCN_1_1", "http://a.example/", expiry),  // another installation
  };
  for (const std::string& value : refused) EXPECT_EQ(signer.Open("ZCN_1_1", value, now), std::nullopt) << value;

  // It opens until the day it expires, as the browser keeps it.
  EXPECT_EQ(signer.Open("ZCN_1_1", genuine, expiry.AddSeconds(-1)), "http://a.example/");
  EXPECT_EQ(signer.Open("ZCN_1_1", genuine, expiry), std::nullopt);
}

}  // namespace
}  // namespace velmora
