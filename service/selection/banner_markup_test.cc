/*
 * Checks the banner markup helpers against fixed cases and, for placeholder filling and attribute
 * wrapping, against reference versions run on thousands of seeded random texts. Small wrappers
 * give each helper an empty output string and the shared image source, signer and infix. In the
 * expected texts, the signature of a wrapped value shows up as that value in brackets, or in
 * parentheses for the standalone image and click addresses. Tests that draw numbers install a
 * CScriptedRandom with SetRandomSource and clear it again, so later tests get the default source
 * back.
 */
#include "service/selection/banner_markup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "service/selection/selection_test_support.h"
#include "shared/random/random_source.h"

namespace velmora {
namespace {

using testing::CVisibleLinkSigner;

constexpr std::string_view kSource = "http://ads.example/bin";
// One signer shared by every helper and fixture call, so all expectations use the same visible
// signature form.
const CVisibleLinkSigner kSigner;

// Each call starts from a fresh empty string, so a case never sees output left over from another
// case.
std::string Fill(std::string_view text, std::string_view name, uint32_t value = 0) {
  std::string out;
  FillPlaceholder(text, name, value, &out);
  return out;
}

// The defaults "S" and "I/" are what the "@" in the wrapping cases expands to.
std::string Wrap(std::string_view markup, std::string_view attribute,
                 std::string_view imageSource = "S", std::string_view infix = "I/") {
  std::string out;
  WrapAttributeValues(markup, attribute, {imageSource, kSigner}, infix, &out);
  return out;
}

std::string Links(std::string_view markup, int kind, std::string_view imageSource = "S",
                  std::string_view infix = "I/") {
  std::string out;
  WrapTrackingLinks(markup, kind, {imageSource, kSigner}, infix, &out);
  return out;
}

// The filling as first written: replace, then search again from the start.
std::string ReferenceFill(std::string text, const std::string& name,
                          const std::string& replacement) {
  // The needle has no closing brace, so "{Counter:x}" matches too, and the replacement runs up to
  // the first '}' after the name.
  const std::string needle = "{" + name;
  // Searching again from the start lets a replacement join with earlier text into a new
  // placeholder: for name a0, "{a{a0}}" becomes "{a0000000000}", which is filled again to
  // "0000000000".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle)) {
    const size_t close = text.find('}', at + needle.size());
    // Without a '}' after this match, no later match can have one either, so filling stops.
    if (close == std::string::npos) break;
    text.replace(at, close - at + 1, replacement);
  }
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The wrapping as first written: insert into the text, lower a fresh copy,
// search on from behind the insertion.
std::string ReferenceWrap(std::string w, std::string attribute, const std::string& linkStart) {
  // Only the search runs on lowered copies, which makes it case-insensitive while w keeps its
  // original case.
  attribute = Lower(attribute);
  std::string lowered = Lower(w);
  size_t at = lowered.find(attribute);
  while (at != std::string::npos) {
    const size_t v = at + attribute.size();
    size_t start = v;
    size_t end;
    size_t next = v;
    while (next + 1 < w.size() && std::isspace(static_cast<unsigned char>(w[next + 1]))) ++next;
    const bool concat = next + 1 < w.size() && (w[next + 1] == '+' || w[next + 1] == '&');
    if (v < w.size() && w[v] == '"' && !concat) {
      start = v + 1;
      end = w.find('"', start);
    } else {
      // An unquoted value ends at the first space or '>'. With neither, end is npos and nothing is
      // inserted.
      end = w.find_first_of(" >", start);
    }
    if (end != std::string::npos) {
      const std::string prefix = linkStart + "[" + w.substr(start, end - start) + "]/";
      w.insert(start, prefix);
      lowered = Lower(w);
      // The search resumes behind the inserted prefix, so an attribute name inside linkStart is
      // not wrapped again. lowered must be rebuilt because w has grown.
      at = lowered.find(attribute, start + prefix.size());
    } else {
      at = lowered.find(attribute, start);
    }
  }
  return w;
}

// Length is uniform over 0..maxLength inclusive. alphabet must not be empty, or size() - 1 wraps
// around.
std::string RandomText(std::mt19937& engine, std::string_view alphabet, size_t maxLength) {
  std::uniform_int_distribution<size_t> length(0, maxLength);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string text(length(engine), ' ');
  for (char& c : text) c = alphabet[pick(engine)];
  return text;
}

TEST(FillPlaceholderTest, Cases) {
  struct Case {
    const char* text;
    const char* name;
    uint32_t value;
    const char* expected;
  };
  const Case cases[] = {
      {"{Counter}", "Counter", 42, "0000000042"},                       // at the very start
      {"a{Counter}b{Counter:x}c", "Counter", 7, "a0000000007b0000000007c"},
      {"{Counter is {Counter}", "Counter", 1, "0000000001"},            // through the only "}"
      {"x{Counter", "Counter", 1, "x{Counter"},                         // no "}": unchanged
      {"{Counter}{Counter", "Counter", 3, "0000000003{Counter"},        // filling ends there
      {"{counter}{Counter}", "Counter", 9, "{counter}0000000009"},      // the search is case-sensitive
      {"{counter}", "COUNTER", 9, "{counter}"},
      {"{COUNTER}", "COUNTER", 9, "0000000009"},                        // the kind is chosen in any case
      {"{Other}", "Other", 9, "0000000000"},
      {"max {Counter}", "Counter", 4294967295u, "max 4294967295"},
      {"", "Counter", 1, ""},
  };
  // Streaming the input text names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(Fill(c.text, c.name, c.value), c.expected) << c.text;
}

TEST(FillPlaceholderTest, OneRandomNumberPerCall) {
  // The first Fill takes one draw and uses it for both placeholders, and the second Fill takes the
  // next. That makes two draws in all.
  CScriptedRandom script{16383, 3321};
  SetRandomSource(&script);
  EXPECT_EQ(Fill("{Rnd}x{Rnd:seed}", "Rnd"), "4999847407x4999847407");
  EXPECT_EQ(Fill("{Rnd}", "Rnd"), "0010135197");
  EXPECT_EQ(script.Draws(), 2u);
  EXPECT_EQ(Fill("{Rnd without end", "Rnd"), "{Rnd without end");
  SetRandomSource(nullptr);
}

// Every value the source can give, against printf's ten decimals with the
// trailing zeros dropped and the digits after the point padded to ten.
TEST(FillPlaceholderTest, RandomDigitsForEveryDraw) {
  CScriptedRandom script{0};
  SetRandomSource(&script);
  // Covers every value the source can return, from 0 to kRandMax inclusive.
  for (int r = 0; r <= kRandMax; ++r) {
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.10f", r / 32767.0);
    std::string digits = printed;
    // For r = 0, "0.0000000000" is cut to "0.", the part after the point is empty, and padding
    // gives "0000000000".
    digits.erase(digits.find_last_not_of('0') + 1);
    digits = digits.substr(digits.find('.') + 1);
    digits.insert(0, 10 - digits.size(), '0');
    // Makes r the value of the next draw, so each Fill sees exactly one chosen number.
    script.SetValues({r});
    ASSERT_EQ(Fill("{Rnd}", "Rnd"), digits) << r;
  }
  SetRandomSource(nullptr);
}

// Searching on behind each replacement gives what searching from the start
// gives, also for names whose digits could complete a new placeholder.
TEST(FillPlaceholderTest, SameTextAsSearchingFromTheStart) {
  std::mt19937 engine(12345);
  // Names holding digits or '}' can build or close a placeholder out of the filled zeros. This is
  // where searching behind a replacement and searching from the start could differ.
  for (const char* name : {"Other", "a0", "0", "00a", "a0000000000", "0}"}) {
    for (int i = 0; i < 3000; ++i) {
      // The small alphabet makes braces and pieces of the names common, so the random texts hit
      // many overlapping and unclosed placeholders.
      const std::string text = RandomText(engine, "{}a0x", 40);
      ASSERT_EQ(Fill(text, name), ReferenceFill(text, name, "0000000000"))
          << "name " << name << " text " << text;
    }
  }
  EXPECT_EQ(Fill("{a{a0}}", "a0"), "0000000000");  // the first fill completes "{a0}"
}

TEST(WrapAttributeValuesTest, Cases) {
  struct Case {
    const char* markup;
    const char* attribute;
    const char* expected;
  };
  const Case cases[] = {
      {"<IMG SRC=a.gif border=0>", "src=", "<IMG SRC=@[a.gif]/a.gif border=0>"},
      {"<img src=a.gif>", "src=", "<img src=@[a.gif]/a.gif>"},
      {"<a href=\"http://x/\">", "href=", "<a href=\"@[http://x/]/http://x/\">"},
      {"<a href=\"\">", "href=", "<a href=\"@[]/\">"},                     // empty quoted value
      {"d.write('<a href=\"+u+\">');", "href=", "d.write('<a href=@[\"+u+\"]/\"+u+\">');"},
      {"<a href=\" & x>", "href=", "<a href=@[\"]/\" & x>"},
      {"<a href=\"open>x <a href=y>", "href=", "<a href=\"open>x <a href=@[y]/y>"},  // no closing quote
      {"<a href=tail", "href=", "<a href=tail"},                          // no end at all
      {"<a xhref=v >", "href=", "<a xhref=@[v]/v >"},                       // end of a longer name
      {"<a href=", "href=", "<a href="},
      {"", "src=", ""},
  };
  // "@" stands for S + "/corvane.dll?" + I/; the signature of the value
  // follows.
  for (const Case& c : cases) {
    std::string expected = c.expected;
    if (const size_t at = expected.find('@'); at != std::string::npos) {
      // Expands only the first '@'. Each case holds at most one.
      expected.replace(at, 1, "S/corvane.dll?I/");
    }
    EXPECT_EQ(Wrap(c.markup, c.attribute), expected) << c.markup;
  }
}

TEST(WrapAttributeValuesTest, APrefixHoldingTheAttributeIsNotWrappedAgain) {
  // The image source itself contains "src=", yet only the markup's own attribute is wrapped.
  EXPECT_EQ(Wrap("<img src=a.gif >", "src=", "http://h/src=", "AddImageCount?1/2/3/4/"),
            "<img src=http://h/src=/corvane.dll?AddImageCount?1/2/3/4/[a.gif]/a.gif >");
}

TEST(WrapAttributeValuesTest, SameTextAsInsertingAndSearchingAgain) {
  std::mt19937 engine(777);
  // Built as image source + "/corvane.dll?" + infix, to match what Wrap inserts. It holds the
  // attribute in upper case and a quote, to test the case-insensitive skip past the prefix.
  const std::string linkStart = "SRC=\" /corvane.dll?I/";
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomText(engine, "srcSRC=\" >+&x", 48);
    ASSERT_EQ(Wrap(text, "src=", "SRC=\" ", "I/"), ReferenceWrap(text, "src=", linkStart)) << text;
  }
}

TEST(WrapTrackingLinksTest, Kinds) {
  struct Case {
    const char* markup;
    int kind;
    const char* expected;
  };
  const Case cases[] = {
      {"<a href=h><img src=i>", kLinkKindImage, "<a href=h><img src=S/corvane.dll?I/[i]/i>"},
      {"<a href=h><img src=i>", kLinkKindClick, "<a href=S/corvane.dll?I/[h]/h><img src=i>"},
      // With clickthru= parameters only they are routed, and {redir} goes.
      {"<a href=\"x{redir}\"><embed clickthru=c{redir} >", kLinkKindClick,
       "<a href=\"x\"><embed clickthru=S/corvane.dll?I/[c]/c >"},
      // The switch looks for lower case only.
      {"<a href=h><embed ClickThru=c >{redir}", kLinkKindClick,
       "<a href=S/corvane.dll?I/[h]/h><embed ClickThru=c >{redir}"},
      {"<a href=h>", 0, "<a href=h>"},
      {"", kLinkKindClick, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Links(c.markup, c.kind), c.expected) << c.markup;
}

class PrepareServedBannerTest : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so each one starts with the same two scripted values
  // and a fresh counter.
  void SetUp() override { SetRandomSource(&m_random); }
  void TearDown() override { SetRandomSource(nullptr); }

  CBannerReply Prepare(const CBannerTexts& banner, int32_t mask) {
    CBannerReply reply;
    reply.image = "image kept";
    reply.redir = "redir kept";
    reply.html = "html before";
    // The ids come back as "3/17/5/42/" in the infix. The reply is preset so the tests can see
    // which fields PrepareServedBanner overwrites.
    PrepareServedBanner(banner, {3, 17, 5, 42}, mask, {kSource, kSigner}, m_counter, reply);
    return reply;
  }

  CScriptedRandom m_random{16383, 3321};
  CPlaceholderCounter m_counter;
};

TEST_F(PrepareServedBannerTest, RoutesEveryAskedForOutputWithItsOwnPlaceholders) {
  const CBannerTexts banner{"<a href=\"http://t/?n={Counter}&r={Rnd}\"><img src=b.gif ></a>",
                            "b.gif", "http://t/?n={Counter}&r={Rnd}", 3};
  const CBannerReply reply =
      Prepare(banner, qvContextTypeHtml | qvContextTypeImage | qvContextTypeRedir);
  // The markup uses counter 1 and the first draw, while the click address is filled separately
  // with counter 2 and the second draw.
  EXPECT_EQ(reply.html,
            "<a href=\"http://ads.example/bin/corvane.dll?AddClickCount?3/17/5/42/"
            "[http://t/?n=0000000001&r=4999847407]/http://t/?n=0000000001&r=4999847407\">"
            "<img src=http://ads.example/bin/corvane.dll?AddImageCount?3/17/5/42/[b.gif]/b.gif ></a>");
  EXPECT_EQ(reply.image, "http://ads.example/bin/corvane.dll?AddImageCount?3/17/5/42/(b.gif)/b.gif");
  EXPECT_EQ(reply.redir,
            "http://ads.example/bin/corvane.dll?AddClickCount?3/17/5/42/"
            "(http://t/?n=0000000002&r=0010135197)/http://t/?n=0000000002&r=0010135197");
  EXPECT_EQ(m_counter.Last(), 2u);
}

TEST_F(PrepareServedBannerTest, FlagsZeroFillsPlaceholdersOnly) {
  // With flags 0 nothing is wrapped; only the placeholders are filled.
  const CBannerTexts banner{"<a href=h?{Counter}><img src=i>", "i.gif", "h?{Rnd}", 0};
  const CBannerReply reply =
      Prepare(banner, qvContextTypeHtml | qvContextTypeImage | qvContextTypeRedir);
  EXPECT_EQ(reply.html, "<a href=h?0000000001><img src=i>");
  EXPECT_EQ(reply.image, "i.gif");
  EXPECT_EQ(reply.redir, "h?4999847407");
}

TEST_F(PrepareServedBannerTest, OutputsNotAskedForAreLeftAndEmptyTextsStayEmpty) {
  const CBannerTexts banner{"<img src=i>", "", "", 3};
  CBannerReply reply = Prepare(banner, qvContextTypeImage);
  // "html before" is replaced even though the mask does not ask for markup.
  EXPECT_EQ(reply.html, "");  // the markup is the result: empty when not asked for
  EXPECT_EQ(reply.image, "");
  EXPECT_EQ(reply.redir, "redir kept");

  reply = Prepare(banner, qvContextTypeRedir);
  EXPECT_EQ(reply.image, "image kept");
  EXPECT_EQ(reply.redir, "");
  // Empty texts neither advance the counter nor take a draw.
  EXPECT_EQ(m_counter.Last(), 0u);
  EXPECT_EQ(m_random.Draws(), 0u);
}

}  // namespace
}  // namespace velmora
