// The pieces the nested statistics report is cut from: a list template
// split into its header and its row block, a section header filled with
// what the section shows, and the figures of a row.
//
// Templates: Lists/StatOne.htm (advertiser, order and zone rows) and
// Lists/StatTwo.htm (campaign rows). The header is the text before the first
// "{BeginRow}", the row block the text between it and the first "{EndRow}";
// the text after "{EndRow}" is not used. Placeholders:
//   header  {DisplayTitle} {PaddingLeft} {ObjectNameTitle} {ObjectTypeName}
//   row     {ObjectName} {ObjectHref} {StatTwoId} {StatTwoText}
//           {TotalPageCount} {TotalImageCount} {TotalClickCount} (the click
//           rate) {TotalProcent} (a campaign's share of its order's page
//           views) {TotalMinDt} {TotalMaxDt}
// Pure; names are HTML-escaped here.
#ifndef VELMORA_ADMIN_STATS_STAT_SECTIONS_H_
#define VELMORA_ADMIN_STATS_STAT_SECTIONS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "admin/stats/stat_totals.h"

namespace velmora {

struct CStatTemplate {
  std::string header;
  std::string row;
};

// False when "{BeginRow}" or "{EndRow}" is missing or the end comes first.
bool SplitStatTemplate(const std::string& text, CStatTemplate* parts);

// What one section's header says.
struct CStatSectionTitle {
  const char* display;   // "block" for the top section, "none" nested
  const char* padding;   // "0", "8" or "16"
  std::string name;      // the object the section belongs to
  const char* typeName;  // what its rows are: "Advertisers", "Orders", "Zones"
};

std::string FillStatHeader(std::string header, const CStatSectionTitle& title);

// "%2.2lf %%" of clicks * 100 / page views; 0 without page views.
std::string ClickRateText(int64_t clicks, int64_t pages);
// "%2.0lf %%" of pages * 100 / the order's page views; 0 when the order has
// none; "" when the order's total is unknown (its totals were not read).
std::string ShareText(int64_t pages, std::optional<int64_t> orderPages);

// Fills the figures of a row from its totals, or with "-" and empty days
// when they could not be read (null); `share` fills "{TotalProcent}".
void FillStatFigures(std::string* row, const CStatTotalsRecord* totals, const std::string& share);

}  // namespace velmora

#endif  // VELMORA_ADMIN_STATS_STAT_SECTIONS_H_
