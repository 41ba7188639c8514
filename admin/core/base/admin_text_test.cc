// The pure text pieces of the administration: code names, browser versions,
// display texts, cookies, paging and the list and form conventions.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "admin/core/base/cookie_text.h"
#include "admin/core/base/display_text.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/list_paging.h"
#include "admin/core/base/page_text.h"

namespace velmora {
namespace {

// The table pins the rules down: accented letters map to plain ones, and any other character
// (upper case, "ö", a cut-off UTF-8 byte) becomes a separator. Runs of separators collapse to one
// "_", a leading one is dropped ("-abc", "Page 1" giving "age_1", "ö" giving ""), and a trailing
// one stays.
TEST(MakeCodeNameTest, Table) {
  const struct {
    const char* name;
    const char* code;
  } cases[] = {
      {"žluťoučký kůň", "zlutoucky_kun"},
      {"ěščřžýáíéůúťďň", "escrzyaieuutdn"},
      {"-abc", "abc"},
      {"a  b", "a_b"},
      {"Page 1", "age_1"},           // upper case is not a plain letter
      {"front page!", "front_page_"},  // a trailing separator stays
      {"ö", ""},                      // a letter outside the table is one character
      {"aöb", "a_b"},
      {"a\xC5", "a_"},                // a cut-off character
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeCodeName(c.name), c.code) << c.name;
}

// A version is read from "MSIE x." or "Mozilla/x." before the "."; a marker with no readable
// version gives 0. An agent with neither marker, an empty one or none at all gives 3.
TEST(BrowserVersionTest, Table) {
  const struct {
    std::optional<std::string> agent;
    int32_t version;
  } cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)", 5},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", 6},
      {"Mozilla/5.0", 5},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36", 5},
      {"Mozilla/3.01 (X11)", 3},
      {"Mozilla/4", 0},  // no "." after the number
      {"MSIE", 0},
      {"Lynx/2.8.9rel.1", 3},
      {"", 3},
      {std::nullopt, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBrowserVersion(c.agent), c.version) << c.agent.value_or("<none>");
}

// Doubles show six decimals. A date at midnight shows no time, and a time with zero seconds drops
// them. The date 1899-12-30 stands for "time only", so it shows just the time, or "" at midnight.
// Text and empty values give "" here, while FieldDisplayText shows text HTML-escaped.
TEST(VariantToTextTest, Table) {
  const struct {
    CDbValue value;
    const char* text;
  } cases[] = {
      {CDbValue(42), "42"},
      {CDbValue(-7L), "-7"},
      {CDbValue(2.5), "2.500000"},
      {CDbValue(CDateTime::FromParts(2024, 3, 9, 14, 5, 6)), "2024-03-09 14:05:06"},
      {CDbValue(CDateTime::FromParts(2024, 3, 9)), "2024-03-09"},
      {CDbValue(CDateTime::FromParts(2024, 3, 9, 18, 0, 0)), "2024-03-09 18:00"},
      {CDbValue(CDateTime::FromParts(1899, 12, 30, 8, 30, 0)), "08:30"},
      {CDbValue(CDateTime::FromParts(1899, 12, 30, 23, 59, 30)), "23:59:30"},
      {CDbValue(CDateTime::FromParts(1899, 12, 30)), ""},  // the zero date
      {CDbValue("text"), ""},
      {CDbValue(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VariantToText(c.value), c.text) << c.value.AsText();
  EXPECT_EQ(FieldDisplayText(CDbValue("<b>Ann & Co</b>")), "&lt;b&gt;Ann &amp; Co&lt;/b&gt;");
  EXPECT_EQ(FieldDisplayText(CDbValue(3)), "3");
}

// FillPlaceholder replaces every occurrence but never rescans inserted text, so a value holding
// the placeholder cannot loop.
TEST(PageTextTest, PlaceholdersMarkersAndTheScriptAddress) {
  std::string text = "{A} and {A}, {B}";
  FillPlaceholder(&text, "{A}", "x{A}");  // a value holding the placeholder is left alone
  EXPECT_EQ(text, "x{A} and x{A}, {B}");

  // TextBetween needs the start marker before the end marker; otherwise, or when one is missing,
  // it gives "".
  EXPECT_EQ(TextBetween("a{S}box{E}b", "{S}", "{E}"), "box");
  EXPECT_EQ(TextBetween("a{E}box{S}b", "{S}", "{E}"), "");  // out of order
  EXPECT_EQ(TextBetween("a{S}box", "{S}", "{E}"), "");

  // Slashes and dots stay, while quotes, angle brackets, apostrophes, blanks and "%" are
  // percent-encoded, so the address cannot leave the attribute it is written into.
  EXPECT_EQ(EncodeScriptUrl("/ads/admin.dll"), "/ads/admin.dll");
  EXPECT_EQ(EncodeScriptUrl("/\"><script>'x' 100%/admin.dll"),
            "/%22%3E%3Cscript%3E%27x%27%20100%25/admin.dll");
}

TEST(CookieTextTest, LookupTable) {
  const struct {
    const char* cookies;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"AdvertPos=51; PagePos=3", "AdvertPos", "51"},
      {"AdvertPos=51; PagePos=3", "PagePos", "3"},
      {"LastStep=PagePosition; PagePos=7", "PagePos", "7"},
      {"XAdvertPos=5; AdvertPos=9", "AdvertPos", "9"},  // a longer name holding the wanted one
      {"XAdvertPos=5", "AdvertPos", std::nullopt},
      {"AdvertPosX=5", "AdvertPos", std::nullopt},
      {"advertpos=5", "AdvertPos", std::nullopt},       // names are case-sensitive
      {"AdWizard=On", "AdWizard", "On"},
      {"a=1;b= two ;c=3", "b", " two "},                // blanks are part of the value
      {"SessionId=", "SessionId", ""},
      {"SessionId=a=b", "SessionId", "a=b"},
      {"AdvertPos=1; AdvertPos=2", "AdvertPos", "1"},
      {"flag; AdvertPos=4", "AdvertPos", "4"},
      {"", "AdvertPos", std::nullopt},
  };
  for (const auto& c : cases) {
    // The preset only matters when nothing is found, and then the value is not checked.
    std::string value = "unchanged";
    const bool found = GetCookieValue(c.cookies, c.name, &value);
    EXPECT_EQ(found, c.value.has_value()) << c.cookies << " / " << c.name;
    if (found) {
      EXPECT_EQ(value, *c.value) << c.cookies << " / " << c.name;
    }
  }
}

TEST(CookieTextTest, NumbersAndSetCookieLines) {
  const struct {
    const char* value;
    int32_t number;
  } numbers[] = {{"51", 51}, {" 7 ", 7}, {"-3", -3}, {"abc", 0}, {"12x", 0}, {"", 0},
                 {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", INT32_MIN}};
  for (const auto& c : numbers) EXPECT_EQ(CookieValueToLong(c.value), c.number) << c.value;

  // Lines accumulate onto existing header text, and each refused call leaves it untouched, as the
  // final comparison shows.
  std::string lines = "Pragma: No-cache\r\n";
  EXPECT_TRUE(AddSetCookie(&lines, "AdvertPos", "51"));
  // The blank, ";" and "=" are dropped from the name, leaving "LastStepx".
  EXPECT_TRUE(AddSetCookie(&lines, "Last Step;=x", "Order"));  // request text in a name
  EXPECT_FALSE(AddSetCookie(&lines, ";=", "1"));
  EXPECT_FALSE(AddSetCookie(&lines, "LastStep", "Order\r\nSet-Cookie: x=1"));
  EXPECT_EQ(lines,
            "Pragma: No-cache\r\n"
            "Set-Cookie: AdvertPos=51; path=/;\r\n"
            "Set-Cookie: LastStepx=Order; path=/;\r\n");
}

// Rows come 50 to a page and positions are 1-based rows. Worked for 120 rows at 51: Prev is
// 51-50=1 and Next is 51+50=101, which is within 120. Last is 120-50+1=71, the start of the final
// 50 rows, not of a page boundary. At 71, Next (121) and Last are hidden because nothing lies
// beyond.
TEST(ListPagingTest, LinksByCountAndPosition) {
  constexpr int kNone = 0;  // a hidden link
  const struct {
    int32_t count, position;
    int32_t first, prev, next, last;
  } cases[] = {
      {0, 1, kNone, kNone, kNone, kNone},
      {50, 1, kNone, kNone, kNone, kNone},
      {50, 51, 1, 1, kNone, kNone},
      {51, 1, kNone, kNone, 51, 2},
      {51, 51, 1, 1, kNone, kNone},
      {120, 1, kNone, kNone, 51, 71},
      {120, 51, 1, 1, 101, 71},
      {120, 71, 1, 21, kNone, kNone},
      {120, 101, 1, 51, kNone, kNone},
      // Past the end: Prev leads to the last rows, where Last would.
      {120, 121, 1, 71, kNone, kNone},
      {120, 500, 1, 71, kNone, kNone},
      {3, 51, 1, 1, kNone, kNone},
      {0, 51, 1, 1, kNone, kNone},  // no list at all, nothing past its end
  };
  for (const auto& c : cases) {
    const CListPaging paging = ComputeListPaging(c.count, c.position);
    const std::string where = std::to_string(c.count) + " rows at " + std::to_string(c.position);
    EXPECT_EQ(paging.first.value_or(kNone), c.first) << where;
    EXPECT_EQ(paging.prev.value_or(kNone), c.prev) << where;
    EXPECT_EQ(paging.next.value_or(kNone), c.next) << where;
    EXPECT_EQ(paging.last.value_or(kNone), c.last) << where;
    // With 0 rows no position counts as past the end, though First and Prev still show.
    EXPECT_EQ(paging.pastEnd, c.count > 0 && c.position > c.count) << where;
  }
}

// A hidden link fills its Display placeholder with "none" and its href with "#"; a shown one gets
// "inline" and "<script>?<command>?Position=n". The position line shows only on a paged list that
// is not past its end.
TEST(ListPagingTest, FillsLinksAndPositionLine) {
  const std::string tail =
      "[{DisplayFirstHref} {FirstHref}][{DisplayPrevHref} {PrevHref}][{DisplayNextHref} {NextHref}]"
      "[{DisplayLastHref} {LastHref}][{DisplayPosition} {Position}/{RecordCount}][{DisplayPastEnd}]";
  std::string text = tail;
  FillListPaging(&text, ComputeListPaging(120, 71), "/admin.dll", "Advertiser");
  EXPECT_EQ(text,
            "[inline /admin.dll?Advertiser?Position=1][inline /admin.dll?Advertiser?Position=21]"
            "[none #][none #][inline 71/120][none]");

  text = tail;
  FillListPaging(&text, ComputeListPaging(50, 1), "/admin.dll", "User");
  EXPECT_EQ(text, "[none #][none #][none #][none #][none 1/50][none]");

  text = tail;
  FillListPaging(&text, ComputeListPaging(50, 51), "/admin.dll", "User");
  EXPECT_EQ(text, "[inline /admin.dll?User?Position=1][inline /admin.dll?User?Position=1][none #][none #][none 51/50]"
                  "[inline]");

  // Past the end of a paged list the note stands alone, at the row typed.
  text = tail;
  // A typed position too large for a number is carried as text, so the note repeats what the
  // caller typed rather than the clamped value.
  CListPaging past = ComputeListPaging(120, 2147483647);
  past.typedPosition = "99999999999";
  FillListPaging(&text, past, "/admin.dll", "User");
  EXPECT_EQ(text, "[inline /admin.dll?User?Position=1][inline /admin.dll?User?Position=71][none #][none #]"
                  "[none 99999999999/120][inline]");
}

// The row part lies between {BeginRow} and {EndRow}; without them everything is head and there is
// no row to repeat.
TEST(ListPagingTest, SplitsRowTemplate) {
  const CRowTemplate parts = SplitRowTemplate("<table>{BeginRow}<tr>{AdId}</tr>{EndRow}</table>");
  EXPECT_EQ(parts.head, "<table>");
  EXPECT_EQ(parts.row, "<tr>{AdId}</tr>");
  EXPECT_EQ(parts.tail, "</table>");
  const CRowTemplate plain = SplitRowTemplate("<p>no rows</p>");
  EXPECT_EQ(plain.head, "<p>no rows</p>");
  EXPECT_EQ(plain.row, "");
  EXPECT_EQ(plain.tail, "");
}

// Any PERM_MANAGE bit (0x02 alone too) gives Modify and Delete links, while read-only or no rights
// give "Read only", a hidden block and "#" links.
TEST(FormFieldsTest, RowRights) {
  const std::string row = "[{ReadOnlyText}|{DisplayHref}|{UpdateHref}|{DeleteHref}]";
  const struct {
    int32_t rights;
    const char* filled;
  } cases[] = {
      {0x0E, "[|block|/admin.dll?ModifyAdvertiser?AdId=5|/admin.dll?DeleteAdvertiser?AdId=5]"},
      {0x02, "[|block|/admin.dll?ModifyAdvertiser?AdId=5|/admin.dll?DeleteAdvertiser?AdId=5]"},
      {0x10, "[Read only|none|#|#]"},
      {0, "[Read only|none|#|#]"},
  };
  for (const auto& c : cases) {
    std::string text = row;
    FillRowRights(&text, c.rights, "/admin.dll", "Advertiser", "AdId=5");
    EXPECT_EQ(text, c.filled) << c.rights;
  }
  EXPECT_EQ(BooleanImage(true), "<IMG SRC=\"Img/Yes.gif\">");
  EXPECT_EQ(BooleanImage(false), "<IMG SRC=\"Img/No.gif\">");
  EXPECT_EQ(CheckedText(true), " CHECKED");
  EXPECT_EQ(CheckedText(false), "");
}

// An id of -1 marks an add form: it gets the add command, "(AutoNumber)" for the id and "Write".
// Any other id gets the update command and "Write changes".
TEST(FormFieldsTest, AddAndUpdateForms) {
  const std::string form =
      "{FormAction}|{MfcISAPICommand}|{AdId}|{AdIdTitle}|{SubmitText}|{CancelText}|{CancelHref}";
  CFormFrame frame{"AddAdvertiser", "UpdateAdvertiser", "Advertiser", "AdId", -1};
  std::string text = form;
  FillFormFrame(&text, "/admin.dll", frame);
  EXPECT_EQ(text, "/admin.dll|AddAdvertiser|-1|(AutoNumber)|Write|Cancel|/admin.dll?Advertiser");

  frame.id = 12;
  text = form;
  // Only the cancel address doubles the backslash; the form action keeps it single.
  FillFormFrame(&text, "/a\\b/admin.dll", frame);
  EXPECT_EQ(text, "/a\\b/admin.dll|UpdateAdvertiser|12|12|Write changes|Cancel|/a\\\\b/admin.dll?Advertiser");
}

// Each placeholder is replaced once in a single pass, so a value holding another placeholder
// ("{A}", "a&{B}") stays as written. Unknown ones like "{C}" and a lone "{" are left, and values
// are not escaped.
TEST(PageTextTest, FillPlaceholdersFillsEachOnceInOnePass) {
  std::string text = "<{A}|{B}|{C}|{A}|{>";
  FillPlaceholders(&text, {{"{B}", "{A}"}, {"{A}", "a&{B}"}});
  EXPECT_EQ(text, "<a&{B}|{A}|{C}|a&{B}|{>");
  // The same from a list built apart.
  const CPlaceholderValues values = {{"{B}", "{A}"}, {"{A}", "a&{B}"}};
  text = "<{A}|{B}|{C}|{A}|{>";
  FillPlaceholders(&text, values);
  EXPECT_EQ(text, "<a&{B}|{A}|{C}|a&{B}|{>");
}

// AddNoneOption adds value -1 with a blank text. Option texts are HTML-escaped, and "{None}" is
// kept literally rather than taken for a placeholder.
TEST(FormFieldsTest, SelectList) {
  CSelectList zones("ZoneId", 1);
  zones.AddNoneOption();
  zones.AddOption(3, "Home <top>", false);
  zones.AddOption(6, "Sport", true);
  zones.AddOption(7, "{None}", false);
  EXPECT_EQ(zones.Finish(),
            "<SELECT NAME=ZoneId SIZE=1><OPTION VALUE=-1> </OPTION><OPTION VALUE=3>Home &lt;top&gt;</OPTION>"
            "<OPTION VALUE=6 SELECTED>Sport</OPTION><OPTION VALUE=7>{None}</OPTION></SELECT>");

  // The third argument is added to the SELECT tag and the fourth caps the shown text. With 5
  // characters, tail = (5-1)/2 = 2 and head = 5-1-2 = 2, giving "Or", the ellipsis and " 5", with
  // the whole text in TITLE.
  CSelectList objects("Object", 1, "ONCHANGE=\"go()\"", 5);
  objects.AddOption("5_3", "Orders of May, 5", false);
  EXPECT_EQ(objects.Finish(),
            "<SELECT NAME=Object SIZE=1 ONCHANGE=\"go()\"><OPTION VALUE=5_3 TITLE=\"Orders of May, 5\">Or\u2026 5"
            "</OPTION></SELECT>");
}

// A text longer than an option shows keeps its start and its end around an
// ellipsis, the whole text (escaped) in the title; characters, not bytes,
// are counted. A text cut to the list's maximum keeps its end too.
TEST(FormFieldsTest, LongOptionTextsShowTheirStartAndEndAndTheWholeInTheTitle) {
  // A text of exactly kOptionShownChars characters is shown whole and gets no TITLE.
  const std::string fits(kOptionShownChars, 'x');
  auto accents = [](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "\xC3\xA9";
    return text;
  };
  CSelectList list("PageId", 1);
  list.AddOption(1, fits, false);
  // The quote and the ampersand each count as one character and are escaped after cutting, which
  // is why head and tail each lose one 'y'.
  list.AddOption(2, "\"" + std::string(kOptionShownChars, 'y') + "&", true);
  // Each two-byte "é" counts as one character; the tail's last three characters are ", 3".
  list.AddOption(3, accents(kOptionShownChars + 1) + ", 3", false);
  // The ellipsis takes one character; the tail gets the smaller half and the head the rest.
  const size_t tail = (kOptionShownChars - 1) / 2;
  const size_t head = kOptionShownChars - 1 - tail;
  EXPECT_EQ(list.Finish(),
            "<SELECT NAME=PageId SIZE=1><OPTION VALUE=1>" + fits + "</OPTION>"
            "<OPTION VALUE=2 TITLE=\"&quot;" + std::string(kOptionShownChars, 'y') + "&amp;\" SELECTED>&quot;" +
                std::string(head - 1, 'y') + "\u2026" + std::string(tail - 1, 'y') + "&amp;</OPTION>"
            "<OPTION VALUE=3 TITLE=\"" + accents(kOptionShownChars + 1) + ", 3\">" + accents(head) + "\u2026" +
                accents(tail - 3) + ", 3</OPTION></SELECT>");

  // Cut to the list's maximum, then to what an option shows; the title
  // holds the text whole all the same.
  CSelectList orders("Object", 1, {}, 60);
  // 8 + 100 + 4 = 112 characters are cut to 60, then to what an option shows. Both cuts keep the
  // start "Order | " and the end ", 12", so the result matches a single cut.
  const std::string name = "Order | " + std::string(100, 'o') + ", 12";
  orders.AddOption("12_3", name, false);
  EXPECT_EQ(orders.Finish(), "<SELECT NAME=Object SIZE=1><OPTION VALUE=12_3 TITLE=\"" + name + "\">Order | " +
                                 std::string(head - 8, 'o') + "\u2026" + std::string(tail - 4, 'o') +
                                 ", 12</OPTION></SELECT>");
}

}  // namespace
}  // namespace velmora
