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

// What a page may show, byte by byte: well-formed UTF-8 without control
// characters or noncharacters. A text of one line takes no tab or line
// break, direction control or zero-width no-break space either. `kept` is
// what PageTextOf leaves of the text.
TEST(Utf8TextTest, PageTextIsWellFormedUtf8WithoutControlsOrNoncharacters) {
  struct Case {
    std::string_view label;
    std::string_view text;
    bool oneLine;
    bool manyLines;
    std::string_view kept;  // of a text of one line
  };
  const Case kCases[] = {
      {"empty", "", true, true, ""},
      {"ascii", "Spring 2024", true, true, "Spring 2024"},
      {"two-byte", kWord, true, true, kWord},
      {"three-byte", "a\xE2\x82\xAC", true, true, "a\xE2\x82\xAC"},                 // U+20AC
      {"four-byte", "\xF0\x9F\x98\x80", true, true, "\xF0\x9F\x98\x80"},           // U+1F600
      {"last scalar", "\xF4\x8F\xBF\xBD", true, true, "\xF4\x8F\xBF\xBD"},         // U+10FFFD
      {"tab", "a\tb", false, true, "ab"},
      {"line break", "a\r\nb", false, true, "ab"},
      {"NUL", std::string_view("a\0b", 3), false, false, "ab"},
      {"C0", "a\x16" "b", false, false, "ab"},
      {"DEL", "a\x7F" "b", false, false, "ab"},
      {"C1 NEL", "hH\xC2\x85x", false, false, "hHx"},                                   // U+0085
      {"C1 first", "\xC2\x80", false, false, ""},
      {"C1 last", "\xC2\x9F", false, false, ""},
      {"after C1", "\xC2\xA0", true, true, "\xC2\xA0"},                                  // U+00A0
      {"noncharacter FFFF", "hH\xEF\xBF\xBFx", false, false, "hHx"},
      {"noncharacter FFFE", "\xEF\xBF\xBE", false, false, ""},
      {"noncharacter FDD0", "\xEF\xB7\x90", false, false, ""},
      {"noncharacter FDEF", "\xEF\xB7\xAF", false, false, ""},
      {"after FDEF", "\xEF\xB7\xB0", true, true, "\xEF\xB7\xB0"},                      // U+FDF0
      {"noncharacter 1FFFF", "\xF0\x9F\xBF\xBF", false, false, ""},
      {"noncharacter 10FFFE", "\xF4\x8F\xBF\xBE", false, false, ""},
      {"not UTF-8", "hH\xFF\xFEx", false, false, "hHx"},
      {"lone continuation", "a\x80" "b", false, false, "ab"},
      {"cut short", "a\xC5", false, false, "a"},
      {"cut short of three", "\xE2\x82", false, false, ""},
      {"overlong slash", "\xC0\xAF", false, false, ""},
      {"overlong three-byte", "\xE0\x80\xAF", false, false, ""},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false, false, ""},
      {"surrogate", "\xED\xA0\x80", false, false, ""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, false, ""},
      {"five-byte form", "\xF8\x88\x80\x80\x80", false, false, ""},
      {"continuation missing", "\xE2\x28\xA1", false, false, "("},
      // What turns or hides a line: markup keeps it.
      {"before separators", "a\xE2\x80\xA7", true, true, "a\xE2\x80\xA7"},  // U+2027
      {"line separator", "a\xE2\x80\xA8" "b", false, true, "ab"},          // U+2028
      {"paragraph separator", "\xE2\x80\xA9", false, true, ""},            // U+2029
      {"embedding", "\xE2\x80\xAA", false, true, ""},                      // U+202A
      {"override", "x\xE2\x80\xAEy", false, true, "xy"},                   // U+202E
      {"after override", "\xE2\x80\xAF", true, true, "\xE2\x80\xAF"},       // U+202F
      {"before isolates", "\xE2\x81\xA5", true, true, "\xE2\x81\xA5"},      // U+2065
      {"isolate", "\xE2\x81\xA6", false, true, ""},                        // U+2066
      {"isolate end", "\xE2\x81\xA9", false, true, ""},                    // U+2069
      {"after isolates", "\xE2\x81\xAA", true, true, "\xE2\x81\xAA"},       // U+206A
      {"zero-width no-break space", "\xEF\xBB\xBFname", false, true, "name"},  // U+FEFF
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsPageText(c.text, TextLines::kOne), c.oneLine) << c.label;
    EXPECT_EQ(IsPageText(c.text, TextLines::kMany), c.manyLines) << c.label;
    EXPECT_EQ(PageTextOf(c.text, TextLines::kOne), c.kept) << c.label;
    EXPECT_TRUE(IsPageText(PageTextOf(c.text, TextLines::kOne), TextLines::kOne)) << c.label;
  }
  EXPECT_EQ(PageTextOf("a\r\n\tb\x01", TextLines::kMany), "a\r\n\tb");
}

}  // namespace
}  // namespace velmora
