/*
 * Checks that HtmlEscape rewrites the five characters that close a value or open markup, leaves
 * other bytes (non-ASCII ones too) alone, and turns empty into empty.
 */
#include "platform/text/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(HtmlTextTest, EscapesWhatCouldEndAValueOrStartMarkup) {
  EXPECT_EQ(HtmlEscape("<a href=\"x\">O'Neil & co</a>"),
            "&lt;a href=&quot;x&quot;&gt;O&#39;Neil &amp; co&lt;/a&gt;");
  EXPECT_EQ(HtmlEscape("&\xC3\xA9'"), "&amp;\xC3\xA9&#39;");  // at both ends, beside a non-ASCII byte
  EXPECT_EQ(HtmlEscape("plain text"), "plain text");
  EXPECT_EQ(HtmlEscape(""), "");
  std::string list = "<option>";
  // The "<option>" already in the string stays unescaped.
  AppendHtmlEscaped(&list, "a<b");
  EXPECT_EQ(list, "<option>a&lt;b");
}

}  // namespace
}  // namespace velmora
