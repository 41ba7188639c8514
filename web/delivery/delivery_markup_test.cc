#include "web/delivery/delivery_markup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velmora {
namespace {

TEST(InsertLinkTargetTest, Cases) {
  const struct {
    std::string markup;
    std::string target;
    std::string expected;
  } cases[] = {
      {"<a href=x>go</a>", "", "<a href=x>go</a>"},
      {"<a href=x>go</a>", "~", "<a href=x>go</a>"},
      {"<a href=x>go</a>", "_blank", "<a href=x target=\"_blank\">go</a>"},
      {"<A HREF=\"x\">1</A><a href=y>2</a>", "main",
       "<A HREF=\"x\" target=\"main\">1</A><a href=y target=\"main\">2</a>"},
      // A link with a target of its own keeps it, whatever its case.
      {"<A HREF=x TARGET=_top>1</A><a href=y>2</a>", "f", "<A HREF=x TARGET=_top>1</A><a href=y target=\"f\">2</a>"},
      // Every tag that begins with "<a" counts: AREA, and ABBR as well.
      {"<map><area href=x></map><abbr>", "f", "<map><area href=x target=\"f\"></map><abbr target=\"f\">"},
      {"<img src=a.gif><b>x</b></a>", "f", "<img src=a.gif><b>x</b></a>"},
      // An "<a" without a ">" after it ends the rewrite.
      {"<a href=1>x</a><a href=2", "f", "<a href=1 target=\"f\">x</a><a href=2"},
      {"<a", "f", "<a"},
      {"", "f", ""},
      // The target cannot close its value or the tag.
      {"<a href=x>", "a\"b>c<d&e", "<a href=x target=\"a&quot;b&gt;c&lt;d&amp;e\">"},
      // The first ">" closes the tag, also inside a quoted value.
      {"<a title=\"1>2\" href=x>", "f", "<a title=\"1 target=\"f\">2\" href=x>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InsertLinkTarget(c.markup, c.target), c.expected) << c.markup << " / " << c.target;
  }
}

// The expression `quoted` as JavaScript reads it: single-quoted literals
// joined by "+", escapes \' \\ \n \r. nullopt when it is not such an
// expression (a literal ended early, a stray character).
std::optional<std::string> EvaluateScriptString(const std::string& expression) {
  std::string value;
  size_t pos = 0;
  while (true) {
    if (pos >= expression.size() || expression[pos] != '\'') return std::nullopt;
    ++pos;
    while (true) {
      if (pos >= expression.size()) return std::nullopt;
      const char c = expression[pos++];
      if (c == '\'') break;
      if (c == '\n' || c == '\r') return std::nullopt;  // a line break ends a literal badly
      if (c != '\\') {
        value += c;
        continue;
      }
      if (pos >= expression.size()) return std::nullopt;
      const char escaped = expression[pos++];
      if (escaped == 'n') value += '\n';
      else if (escaped == 'r') value += '\r';
      else if (escaped == '\'' || escaped == '\\') value += escaped;
      else return std::nullopt;
    }
    if (pos == expression.size()) return value;
    if (expression[pos] != '+') return std::nullopt;
    ++pos;
  }
}

TEST(EscapeForScriptTest, Cases) {
  const struct {
    std::string markup;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"It's", "It\\'s"},
      {"a\tb", "a b"},
      {"a\r\nb\r\n\r\nc", "abc"},
      {"a\nb\rc", "a\\nb\\rc"},
      {"C:\\ads\\", "C:\\\\ads\\\\"},
      {"\\'", "\\\\\\'"},
      {"<script>x()</script>", "<SCR'+'IPT>x()</SCR'+'IPT>"},
      {"<ScRiPt src=a.js></SCRIPT >", "<SCR'+'IPT src=a.js></SCR'+'IPT >"},
      {"<scr\r\nipt>", "<SCR'+'IPT>"},  // the pair goes first, then the tag is found
      {"<scripts", "<SCR'+'IPTs"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForScript(c.markup), c.expected) << c.markup;
}

// What a browser shows for markup written through the escaped string: the
// markup itself, less tabs and CR LF pairs, with script tags in capitals.
std::string ExpectedWrittenMarkup(const std::string& markup) {
  std::string text;
  for (size_t i = 0; i < markup.size(); ++i) {
    if (markup[i] == '\r' && i + 1 < markup.size() && markup[i + 1] == '\n') {
      ++i;
    } else {
      text += markup[i] == '\t' ? ' ' : markup[i];
    }
  }
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string tag : {"<script", "</script"}) {
    for (size_t at = lower.find(tag); at != std::string::npos; at = lower.find(tag, at + 1)) {
      for (size_t i = at; i < at + tag.size(); ++i) {
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
      }
    }
  }
  return text;
}

TEST(EscapeForScriptTest, RandomMarkupStaysOneStringWithoutScriptTags) {
  const std::string alphabet = "<</sScCrRiIpPtT'\\\r\n\t>a ";
  std::mt19937 random(20240501);
  for (int i = 0; i < 20000; ++i) {
    std::string markup(random() % 40, ' ');
    for (char& c : markup) c = alphabet[random() % alphabet.size()];
    const std::string escaped = EscapeForScript(markup);
    const std::optional<std::string> value = EvaluateScriptString("'" + escaped + "'");
    ASSERT_TRUE(value.has_value()) << "markup breaks out of the string: " << ::testing::PrintToString(markup);
    EXPECT_EQ(*value, ExpectedWrittenMarkup(markup)) << ::testing::PrintToString(markup);
    std::string lower = escaped;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("<script"), std::string::npos) << ::testing::PrintToString(markup);
    EXPECT_EQ(lower.find("</script"), std::string::npos) << ::testing::PrintToString(markup);
  }
}

TEST(InsertLinkTargetTest, RandomMarkupGetsTargetsAndNothingElse) {
  // No double quote in the alphabet: the inserted attribute is the only one.
  const std::string alphabet = "<<aAbr>  =targe";
  const std::string attribute = " target=\"w\"";
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string markup(random() % 30, ' ');
    for (char& c : markup) c = alphabet[random() % alphabet.size()];
    const std::string result = InsertLinkTarget(markup, "w");
    // Taking the inserted attributes out gives the markup back.
    std::string stripped = result;
    for (size_t at = stripped.find(attribute); at != std::string::npos; at = stripped.find(attribute, at)) {
      stripped.erase(at, attribute.size());
    }
    ASSERT_EQ(stripped, markup) << result;
    // Every complete "<a" tag now names a target.
    std::string lower = result;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t open = lower.find("<a"); open != std::string::npos; open = lower.find("<a", open + 1)) {
      const size_t close = lower.find('>', open);
      if (close == std::string::npos) break;
      EXPECT_NE(lower.substr(open, close - open).find("target="), std::string::npos) << result;
      open = close;
    }
  }
}

}  // namespace
}  // namespace velmora
