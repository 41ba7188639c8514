#include "web/counting/count_argument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace velmora {
namespace {

TEST(ParseCountArgumentTest, Cases) {
  struct Case {
    std::string raw;
    bool parsed;
    int32_t zone = 0, camp = 0, order = 0, banner = 0;
    std::string signature = "";
    std::string target = "";
  };
  const Case cases[] = {
      {"3/17/5/42/S-g_9/http://a.example/x.gif", true, 3, 17, 5, 42, "S-g_9", "http://a.example/x.gif"},
      // The target is taken as written, "&", "?" and escapes included.
      {"3/17/5/42/S/http://a.example/?q=1&r=%20x", true, 3, 17, 5, 42, "S", "http://a.example/?q=1&r=%20x"},
      {"3/17/5/42/S//demo/banner1.gif", true, 3, 17, 5, 42, "S", "/demo/banner1.gif"},
      // White space before a number or the target is skipped; the target ends at the next.
      {" 3/\t17/ 5/42/S/   http://a.example/ trailing", true, 3, 17, 5, 42, "S", "http://a.example/"},
      {"3/17/5/42/S/http://a.example/\r\nX", true, 3, 17, 5, 42, "S", "http://a.example/"},
      {"-3/+17/-0/-2147483648/S/t", true, -3, 17, 0, INT32_MIN, "S", "t"},
      {"2147483647/0/0/0/S/t", true, INT32_MAX, 0, 0, 0, "S", "t"},
      {"007/08/0/1/S/t", true, 7, 8, 0, 1, "S", "t"},
      {"1/2/3/4/S/t\0hidden", true, 1, 2, 3, 4, "S", "t"},
      // A link without a signature reads its target's scheme as one, and fails later.
      {"3/17/5/42/http://a.example/x", true, 3, 17, 5, 42, "http:", "/a.example/x"},
      // Fewer than six fields.
      {"", false},
      {"3/17/5/42/S/", false},
      {"3/17/5/42/S/   ", false},
      {"3/17/5/42/S", false},
      {"3/17/5/42//t", false},  // an empty signature
      {"3/17/5/42/", false},
      {"3/17/5/42", false},
      {"3/17/5/S/http://a/", false},
      {"3 /17/5/42/S/t", false},  // the "/" must follow the number directly
      {"3/x/5/42/S/t", false},
      {"3/-/5/42/S/t", false},
      {"3/+-1/5/42/S/t", false},
      {"0x10/1/2/3/S/t", false},
      {"2147483648/1/2/3/S/t", false},  // does not fit 32 bits
      {"-2147483649/1/2/3/S/t", false},
      {"99999999999999999999999/1/2/3/S/t", false},
      {std::string("1/2\0/3/4/S/t", 12), false},
  };
  for (const Case& c : cases) {
    CCountArgument argument;
    const std::string label = ::testing::PrintToString(c.raw);
    ASSERT_EQ(ParseCountArgument(c.raw, &argument), c.parsed) << label;
    if (!c.parsed) continue;
    EXPECT_EQ(argument.ids.lZoneId, c.zone) << label;
    EXPECT_EQ(argument.ids.lCampId, c.camp) << label;
    EXPECT_EQ(argument.ids.lOrderId, c.order) << label;
    EXPECT_EQ(argument.ids.lBannerId, c.banner) << label;
    EXPECT_EQ(argument.signature, c.signature) << label;
    EXPECT_EQ(argument.target, c.target) << label;
  }
}

TEST(IsRedirectTargetTest, OnlyHttpAddressesAndPathsOfThisSite) {
  for (const std::string_view target : {"http://a.example/", "HTTPS://a.example/x", "/demo/banner1.gif", "/"}) {
    EXPECT_TRUE(IsRedirectTarget(target)) << target;
  }
  for (const std::string_view target : {"javascript:alert(1)", "//evil.example/", "/\\evil.example", "data:x",
                                        "ftp://a.example/", "http:/a", "evil.example", ""}) {
    EXPECT_FALSE(IsRedirectTarget(target)) << target;
  }
}

// Random texts against the C library's own reading of
// "%d/%d/%d/%d/%[^/]/%s" (int is 32 bits here, as the identifiers are). Numbers stay short, so
// the reference never meets an overflow, where it has no defined result.
TEST(ParseCountArgumentTest, AgreesWithScanfOnRandomTexts) {
  const std::string alphabet = "0123456789/-+ \t\nxS?&=:.";
  std::mt19937 random(1234);
  int parsedCount = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string raw;
    // Mostly well-formed prefixes, so the late fields get exercised too.
    const int prefixFields = static_cast<int>(random() % 6);
    for (int f = 0; f < prefixFields; ++f) {
      raw += (f == 4 ? std::string("Sg") : std::to_string(static_cast<int>(random() % 2000) - 1000)) + "/";
    }
    const size_t tail = random() % 12;
    for (size_t k = 0; k < tail; ++k) raw += alphabet[random() % alphabet.size()];
    bool longNumber = false;
    for (size_t k = 0, run = 0; k < raw.size(); ++k) {
      run = (raw[k] >= '0' && raw[k] <= '9') ? run + 1 : 0;
      longNumber = longNumber || run > 9;
    }
    if (longNumber) continue;

    int zone = 0, camp = 0, order = 0, banner = 0;
    std::string signature(raw.size() + 1, '\0');
    std::string target(raw.size() + 1, '\0');
    const bool expected = std::sscanf(raw.c_str(), "%d/%d/%d/%d/%[^/]/%s", &zone, &camp, &order, &banner,
                                      signature.data(), target.data()) == 6;
    CCountArgument argument;
    const bool parsed = ParseCountArgument(raw, &argument);
    ASSERT_EQ(parsed, expected) << ::testing::PrintToString(raw);
    if (!parsed) continue;
    ++parsedCount;
    EXPECT_EQ(argument.ids.lZoneId, zone);
    EXPECT_EQ(argument.ids.lCampId, camp);
    EXPECT_EQ(argument.ids.lOrderId, order);
    EXPECT_EQ(argument.ids.lBannerId, banner);
    EXPECT_EQ(argument.signature, std::string(signature.c_str())) << ::testing::PrintToString(raw);
    EXPECT_EQ(argument.target, std::string(target.c_str())) << ::testing::PrintToString(raw);
  }
  EXPECT_GT(parsedCount, 1000);  // the comparison covered the success path
}

}  // namespace
}  // namespace velmora
