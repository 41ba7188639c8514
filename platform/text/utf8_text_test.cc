#include "platform/text/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// "žluť" is six bytes, four characters: ž and ť take two bytes each.
constexpr std::string_view kWord = "\xC5\xBElu\xC5\xA5";

TEST(Utf8TextTest, CutsWithoutSplittingACharacter) {
  struct Case {
    size_t limit;
    std::string_view toBytes;
    std::string_view toChars;
  };
  const Case kCases[] = {
      {0, "", ""},
      {1, "", "\xC5\xBE"},                 // ž would be split by bytes
      {2, "\xC5\xBE", "\xC5\xBEl"},
      {4, "\xC5\xBElu", kWord},            // ť would be split by bytes
      {5, "\xC5\xBElu", kWord},
      {6, kWord, kWord},
      {50, kWord, kWord},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CutUtf8ToBytes(kWord, c.limit), c.toBytes) << c.limit;
    EXPECT_EQ(CutUtf8ToChars(kWord, c.limit), c.toChars) << c.limit;
  }
  EXPECT_EQ(CutUtf8ToChars(kWord, 3), "\xC5\xBElu");
}

TEST(Utf8TextTest, CountsCharactersNotBytes) {
  EXPECT_EQ(CountUtf8Chars(""), 0u);
  EXPECT_EQ(CountUtf8Chars("ab"), 2u);
  EXPECT_EQ(CountUtf8Chars(kWord), 4u);
  EXPECT_EQ(CountUtf8Chars("\xF0\x9F\x98\x80!"), 2u);  // a four-byte character
}

}  // namespace
}  // namespace velmora
