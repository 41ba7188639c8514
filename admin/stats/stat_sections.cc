/*
 * Cuts a list template into its header and row block, and fills header and figure placeholders.
 * SplitStatTemplate has to succeed before its parts hold anything, because on failure it writes
 * nothing to them. Rates and shares are formatted into a small local buffer, and each figure
 * placeholder is filled through FillPlaceholders.
 */
#include "admin/stats/stat_sections.h"

#include <cstdio>
#include <string_view>

#include "admin/core/base/display_text.h"
#include "admin/core/base/page_text.h"

namespace velmora {
namespace {

constexpr std::string_view kBeginRow = "{BeginRow}";
constexpr std::string_view kEndRow = "{EndRow}";

// snprintf cuts the text to the 64-byte buffer instead of writing past it, and always ends it with
// a terminator.
std::string Formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

std::string DayText(const CDateTime& day) { return VariantToText(CDbValue(day)); }

}  // namespace

bool SplitStatTemplate(const std::string& text, CStatTemplate* parts) {
  const size_t begin = text.find(kBeginRow);
  const size_t end = text.find(kEndRow);
  // Both markers are found from the start of the text, so a template with several row blocks uses
  // only the first pair; "end <= begin" rejects a template where "{EndRow}" comes first.
  if (begin == std::string::npos || end == std::string::npos || end <= begin) return false;
  parts->header = text.substr(0, begin);
  // "{EndRow}" cannot begin inside "{BeginRow}", so it lies behind it.
  const size_t rowStart = begin + kBeginRow.size();
  // Example: for "head{BeginRow}row{EndRow}", begin is 4, rowStart is 14 and end is 17, so the row
  // is the 3 characters "row".
  parts->row = text.substr(rowStart, end - rowStart);
  return true;
}

std::string FillStatHeader(std::string header, const CStatSectionTitle& title) {
  // Only the object name is escaped; the display, padding and type name texts go in as they are.
  FillPlaceholders(&header, {{"{DisplayTitle}", title.display},
                             {"{PaddingLeft}", title.padding},
                             {"{ObjectNameTitle}", HtmlEscape(title.name)},
                             {"{ObjectTypeName}", title.typeName}});
  return header;
}

std::string ClickRateText(int64_t clicks, int64_t pages) {
  // Example: 1 click over 3 page views is 33.333…, printed as "33.33 %"; zero page views give 0
  // instead of a division.
  const double rate = pages > 0 ? static_cast<double>(clicks) * 100.0 / static_cast<double>(pages) : 0.0;
  return Formatted("%2.2lf %%", rate);
}

std::string ShareText(int64_t pages, std::optional<int64_t> orderPages) {
  // An unknown total yields an empty text, not a number.
  if (!orderPages.has_value()) return {};
  const double share =
      *orderPages > 0 ? static_cast<double>(pages) * 100.0 / static_cast<double>(*orderPages) : 0.0;
  // Width 2 pads a one-digit share with a space, so 5 of 100 gives " 5 %", and 2 of 3 rounds to
  // "67 %".
  return Formatted("%2.0lf %%", share);
}

void FillStatFigures(std::string* row, const CStatTotalsRecord* totals, const std::string& share) {
  // Without totals, the counts and the click rate show "-" and the days stay empty, but the given
  // share is still written.
  if (totals == nullptr) {
    FillPlaceholders(row, {{"{TotalPageCount}", "-"},
                           {"{TotalImageCount}", "-"},
                           {"{TotalClickCount}", "-"},
                           {"{TotalProcent}", share},
                           {"{TotalMinDt}", ""},
                           {"{TotalMaxDt}", ""}});
    return;
  }
  FillPlaceholders(row, {{"{TotalPageCount}", std::to_string(totals->m_lTotalPageCount)},
                         {"{TotalImageCount}", std::to_string(totals->m_lTotalImageCount)},
                         {"{TotalClickCount}", ClickRateText(totals->m_lTotalClickCount, totals->m_lTotalPageCount)},
                         {"{TotalProcent}", share},
                         {"{TotalMinDt}", DayText(totals->m_dtTotalMin)},
                         {"{TotalMaxDt}", DayText(totals->m_dtTotalMax)}});
}

}  // namespace velmora
