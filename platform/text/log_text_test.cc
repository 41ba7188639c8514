/*
 * Tests which bytes each escape mode rewrites, that appending keeps what the line already holds,
 * and that the cut counts characters, never splits one and ignores escape length.
 */
#include "platform/text/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(LogTextTest, EscapesWhatCouldForgeOrHideALine) {
  struct Case {
    std::string text;
    LogTextEscapes escapes;
    std::string logged;
  };
  // Each row gives the input and the mode, then the text expected after the prefix; the two quoted
  // rows show one text under both modes.
  const Case kCases[] = {
      {"home_top_banner", LogTextEscapes::kControls, "home_top_banner"},
      {"x\r\n20260101 00:00:00 forged", LogTextEscapes::kControls, "x\\x0D\\x0A20260101 00:00:00 forged"},
      {std::string("a\0b\x1F\x7F", 5), LogTextEscapes::kControls, "a\\x00b\\x1F\\x7F"},
      {"a\\x0Ab", LogTextEscapes::kControls, "a\\x5Cx0Ab"},  // a backslash never passes for an escape
      {"\"caf\xC3\xA9\"", LogTextEscapes::kControls, "\"caf\xC3\xA9\""},
      {"\"caf\xC3\xA9\"", LogTextEscapes::kQuotedAscii, "\\x22caf\\xC3\\xA9\\x22"},
      {"", LogTextEscapes::kControls, ""},
  };
  for (const Case& c : kCases) {
    // The non-empty start shows that text is appended, not replaced.
    std::string line = "> ";
    AppendLogText(&line, c.text, c.escapes);
    EXPECT_EQ(line, "> " + c.logged) << c.text;
  }
}

TEST(LogTextTest, CutsAfter256CharactersWithAMark) {
  const std::string fits(kLogTextMaxChars, 'z');
  EXPECT_EQ(LogText(fits), fits);
  // A 15 KiB text keeps exactly kLogTextMaxChars bytes, then the mark.
  EXPECT_EQ(LogText(std::string(15 * 1024, 'z')), fits + std::string(kLogTextCutMark));

  // A two-byte character counts once and is never split; escapes do not
  // count against the limit.
  std::string accented;
  for (size_t i = 0; i < kLogTextMaxChars; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(LogText(accented), accented);
  EXPECT_EQ(LogText(accented + "\xC3\xA9"), accented + std::string(kLogTextCutMark));
  const std::string breaks(kLogTextMaxChars + 1, '\n');
  std::string escaped;
  for (size_t i = 0; i < kLogTextMaxChars; ++i) escaped += "\\x0A";
  // 257 line feeds: 256 are kept, each written as four bytes, then the mark.
  EXPECT_EQ(LogText(breaks), escaped + std::string(kLogTextCutMark));
}

}  // namespace
}  // namespace velmora
