/*
 * Checks that every separator, control character, DEL and byte above 127 is dropped, while every
 * other token character and the order of what remains are kept unchanged.
 */
#include "platform/text/cookie_token.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CookieTokenTest, KeepsOnlyWhatACookieNameMayHold) {
  EXPECT_EQ(KeepCookieTokenCharacters("home_top_banner"), "home_top_banner");
  EXPECT_EQ(KeepCookieTokenCharacters("a b;c=d\r\ne,f\"g"), "abcdefg");
  EXPECT_EQ(KeepCookieTokenCharacters("x(y)<z>@:\\/[]?{}\x01\x7f\xc3\xa9!#$%&'*+-.^_`|~"), "xyz!#$%&'*+-.^_`|~");
  EXPECT_EQ(KeepCookieTokenCharacters("=;"), "");
}

}  // namespace
}  // namespace velmora
