// The wrapping of the message boxes' text: no line wider than the box.
#include "tools/desktop/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(WrapMessageTextTest, KeepsEveryLineWithinTheWidth) {
  // The folders of this path end in slashes, which gives the long-path case below its only break
  // points besides the blank.
  const std::string path = "/opt/quorvel/velmora/web/Template/admin/campaigns/";
  const struct {
    const char* name;
    std::string text;
    // Counted in characters, not bytes: in the third case "žluť" fills a line of 4 although its
    // UTF-8 form is longer.
    size_t width;
    std::string wrapped;
  } cases[] = {
      {"words at blanks", "one two three four", 9, "one two\nthree\nfour"},
      {"line breaks kept", "one\ntwo three", 7, "one\ntwo\nthree"},
      {"characters, not bytes", "žluť kůň", 4, "žluť\nkůň"},
      {"a word wider than a line, alone", "abcdefghij", 4, "abcd\nefgh\nij"},
      {"a long word starts its own line and the next word follows it", "to abcdefghij ok", 4,
       "to\nabcd\nefgh\nij\nok"},
      {"a long word of letters not cut inside one", "ab ěščřžýáíé", 3, "ab\něšč\nřžý\náíé"},
      {"a long path breaks after a folder", "in " + path + "x", 20,
       "in\n/opt/quorvel/\nvelmora/web/\nTemplate/admin/\ncampaigns/x"},
      {"a separator too near the start is no place to break", "/abcdefghij", 4, "/abc\ndefg\nhij"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrapMessageText(c.text, c.width), c.wrapped);
  }
}

TEST(WrapMessageTextTest, ALongPathFitsTheBoxesWidth) {
  std::string path;
  while (path.size() < 3 * kMessageBoxLineChars) path += "/folder" + std::to_string(path.size());
  // Built from "/folder" plus the running length, the path is at least three lines wide, so it
  // must break at several slashes; the default width is the one each line is checked against.
  const std::string wrapped = WrapMessageText("The log in " + path + " names each of them.");
  size_t start = 0;
  while (start < wrapped.size()) {
    // The last line has no '\n', so find returns npos; min turns that into the text's end so the
    // last line is measured too.
    const size_t end = std::min(wrapped.find('\n', start), wrapped.size());
    EXPECT_LE(end - start, kMessageBoxLineChars) << wrapped.substr(start, end - start);
    // After the last line start becomes size + 1, which ends the loop.
    start = end + 1;
  }
}

}  // namespace
}  // namespace velmora
