#include "platform/text/ascii_text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Bytes of UTF-8 sequences pass unchanged and never match a letter.
TEST(AsciiTextTest, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ToUpperAscii("Velmora.db \xC3\xA9t\xC3\xA9 z{"), "VELMORA.DB \xC3\xA9T\xC3\xA9 Z{");
  EXPECT_EQ(ToLowerAscii("SRC=\xC3\x89T\xC3\x89 Z@"), "src=\xC3\x89t\xC3\x89 z@");
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case kCases[] = {
      {"PostgreSQL", "postgresql", true},
      {"", "", true},
      {"Gif", "gifs", false},
      {"\xC3\xA9", "\xC3\x89", false},  // é and É differ: not ASCII
      {"@", "`", false},                // neighbours of the letter ranges
      {"[", "{", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(AsciiTextTest, TrimsSpacesAndTabsOnly) {
  EXPECT_EQ(TrimBlanks(" \t name = v \t"), "name = v");
  EXPECT_EQ(TrimBlanks(" \t "), "");
  EXPECT_EQ(TrimBlanks("\r\nx\r\n"), "\r\nx\r\n");
}

}  // namespace
}  // namespace velmora
