/*
 * Tests the token rule: a header-like name and every allowed punctuation mark pass, while empty
 * text, blanks, controls, DEL, non-ASCII bytes, separators and an embedded NUL fail.
 */
#include "platform/text/http_token.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(HttpTokenTest, IsMadeOfVisibleAsciiButTheSeparators) {
  EXPECT_TRUE(IsHttpToken("X-Velmora-Zone"));
  EXPECT_TRUE(IsHttpToken("!#$%&'*+-.^_`|~09azAZ"));
  // The explicit length 3 keeps the NUL inside the last view; without it the text would end at "a"
  // and pass.
  for (const std::string_view text : {std::string_view(""), std::string_view("a b"), std::string_view("a:b"),
                                      std::string_view("a\tb"), std::string_view("a\r\nb"), std::string_view("\x7f"),
                                      std::string_view("\xc3\xa9"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(IsHttpToken(text)) << text;
  }
  for (const char separator : std::string_view("()<>@,;:\\\"/[]?={}")) {
    EXPECT_FALSE(IsHttpTokenCharacter(separator)) << separator;
  }
}

}  // namespace
}  // namespace velmora
