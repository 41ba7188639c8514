// The report's pieces without a database: the template split and the texts
// of the figures.
#include "admin/stats/stat_sections.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

// Each case says whether the split succeeds and, only when it does, what header and row it gives;
// a failing split leaves the parts untouched, so they are not checked.
TEST(StatSectionsTest, SplitsOnlyATemplateWithARowBlock) {
  const struct {
    const char* text;
    bool usable;
    const char* header;
    const char* row;
  } cases[] = {
      {"head{BeginRow}row{EndRow}tail", true, "head", "row"},
      {"{BeginRow}row{EndRow}", true, "", "row"},
      {"head{BeginRow}{EndRow}", true, "head", ""},
      {"head{EndRow}row{BeginRow}", false, "", ""},
      {"head{BeginRow}row", false, "", ""},
      {"head row{EndRow}", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    CStatTemplate parts;
    EXPECT_EQ(SplitStatTemplate(c.text, &parts), c.usable) << c.text;
    if (!c.usable) continue;
    EXPECT_EQ(parts.header, c.header) << c.text;
    EXPECT_EQ(parts.row, c.row) << c.text;
  }
}

TEST(StatSectionsTest, RatesAndSharesNeverDivideByZero) {
  // big is three times the largest int32, so the counts go past 32-bit range, and a third of them
  // over all of them must still give 33.33 %.
  const int64_t big = int64_t{3} * std::numeric_limits<int32_t>::max();
  EXPECT_EQ(ClickRateText(0, 0), "0.00 %");
  EXPECT_EQ(ClickRateText(5, 0), "0.00 %");
  EXPECT_EQ(ClickRateText(1, 3), "33.33 %");
  EXPECT_EQ(ClickRateText(big / 3, big), "33.33 %");
  // A zero order total gives " 0 %", padded to width 2, instead of dividing.
  EXPECT_EQ(ShareText(7, int64_t{0}), " 0 %");
  EXPECT_EQ(ShareText(5, int64_t{100}), " 5 %");
  EXPECT_EQ(ShareText(100, int64_t{100}), "100 %");
  EXPECT_EQ(ShareText(2, int64_t{3}), "67 %");
  EXPECT_EQ(ShareText(5, std::nullopt), "") << "no share of an unknown total";
}

TEST(StatSectionsTest, FillsFiguresTwiceOrWithDashes) {
  const std::string block = "{TotalPageCount}|{TotalPageCount}|{TotalImageCount}|{TotalClickCount}|"
                            "{TotalProcent}|{TotalMinDt}|{TotalMaxDt}";
  CStatTotalsRecord totals;
  // Five billion page views go past int32, checking that the count is printed in full; 50 million
  // clicks over them give 1.00 %.
  totals.m_lTotalPageCount = int64_t{5000000000};
  totals.m_lTotalImageCount = 7;
  totals.m_lTotalClickCount = 50000000;
  totals.m_dtTotalMin = CDateTime::FromParts(2026, 1, 2);
  totals.m_dtTotalMax = CDateTime::FromParts(2026, 2, 3);
  std::string row = block;
  FillStatFigures(&row, &totals, "12 %");
  EXPECT_EQ(row, "5000000000|5000000000|7|1.00 %|12 %|2026-01-02|2026-02-03");
  row = block;
  // A default record stands for a period without rows: zero counts, a 0.00 % rate and empty day
  // fields.
  const CStatTotalsRecord none;
  FillStatFigures(&row, &none, " 0 %");
  EXPECT_EQ(row, "0|0|0|0.00 %| 0 %||") << "no rows: zero figures and no days";
  row = block;
  // Null totals put dashes in the three counts and the rate, but leave the days empty and write
  // the given share.
  FillStatFigures(&row, nullptr, "");
  EXPECT_EQ(row, "-|-|-|-|||");
}

TEST(StatSectionsTest, HeaderNamesAreEscaped) {
  // The name placeholder appears twice, which checks that every occurrence is replaced and
  // escaped.
  EXPECT_EQ(FillStatHeader("{DisplayTitle}/{PaddingLeft}/{ObjectNameTitle}/{ObjectTypeName}/{ObjectNameTitle}",
                           {"none", "8", "A&<b>", "Orders"}),
            "none/8/A&amp;&lt;b&gt;/Orders/A&amp;&lt;b&gt;");
}

}  // namespace
}  // namespace velmora
