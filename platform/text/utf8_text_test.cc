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

// A cut keeps the start and the end, the ellipsis counted as a character,
// and never splits one.
TEST(Utf8TextTest, CutsInTheMiddleKeepingTheEnd) {
  struct Case {
    std::string_view text;
    size_t limit;
    std::string_view head;
    std::string_view tail;  // an ellipsis between them, unless both are the text
    bool cut;
  };
  const Case kCases[] = {
      {"Campaign | Spring - Top, 31", 27, "Campaign | Spring - Top, 31", "", false},
      {"Campaign | Spring - Top, 31", 16, "Campaign", "Top, 31", true},
      {"Campaign | Spring - Top, 31", 15, "Campaig", "Top, 31", true},
      {kWord, 4, kWord, "", false},
      {kWord, 3, "\xC5\xBE", "\xC5\xA5", true},  // ž…ť
      {kWord, 2, "\xC5\xBE", "", true},
      {kWord, 1, "", "", true},
      {kWord, 0, "", "", false},
      {"", 0, "", "", false},
  };
  for (const Case& c : kCases) {
    const CUtf8MiddleCut cut = CutUtf8InMiddle(c.text, c.limit);
    EXPECT_EQ(cut.head, c.head) << c.text << " to " << c.limit;
    EXPECT_EQ(cut.tail, c.tail) << c.text << " to " << c.limit;
    EXPECT_EQ(cut.cut, c.cut) << c.text << " to " << c.limit;
  }
}

}  // namespace
}  // namespace velmora
