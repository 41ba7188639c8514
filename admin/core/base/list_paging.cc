/*
 * Splits a list template into head, row and tail, works out which paging links a page at position
 * p of N records shows, and writes them into the list text. ComputeListPaging is arithmetic on p
 * and N alone and leaves typedPosition empty; FillListPaging only reads the result and shows
 * typedPosition in place of p when it is set.
 */
#include "admin/core/base/list_paging.h"

#include <algorithm>

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/page_text.h"

namespace velmora {
namespace {

constexpr std::string_view kBeginRow = "{BeginRow}";
constexpr std::string_view kEndRow = "{EndRow}";

void FillLink(std::string* text, std::string_view name, const std::optional<int32_t>& value,
              std::string_view scriptUrl, std::string_view listCommand) {
  const std::string display = "{Display" + std::string(name) + "Href}";
  if (!value.has_value()) {
    FillPlaceholder(text, display, "none");
    FillPlaceholder(text, "{" + std::string(name) + "Href}", kHiddenLink);
    return;
  }
  FillPlaceholder(text, "{" + std::string(name) + "Href}",
                  std::string(scriptUrl) + "?" + std::string(listCommand) + "?Position=" +
                      std::to_string(*value));
  FillPlaceholder(text, display, "inline");
}

}  // namespace

CRowTemplate SplitRowTemplate(std::string_view listTemplate) {
  CRowTemplate parts;
  const size_t begin = listTemplate.find(kBeginRow);
  if (begin == std::string_view::npos) {
    parts.head = std::string(listTemplate);
    return parts;
  }
  parts.head = std::string(listTemplate.substr(0, begin));
  parts.row = TextBetween(listTemplate, kBeginRow, kEndRow);
  // The end marker is searched after the begin marker, as TextBetween does, so an "{EndRow}" in
  // the head does not cut the tail short.
  const size_t end = listTemplate.find(kEndRow, begin + kBeginRow.size());
  if (end != std::string_view::npos) parts.tail = std::string(listTemplate.substr(end + kEndRow.size()));
  return parts;
}

CListPaging ComputeListPaging(int32_t recordCount, int32_t position) {
  CListPaging paging;
  paging.position = position;
  paging.recordCount = recordCount;
  if (position > 1) paging.first = 1;
  if (position > kListPageRows) {
    paging.prev = position - kListPageRows;
  } else if (position > 1) {
    paging.prev = 1;
  }
  // With N = 120 and p = 51, 51 <= 70 holds, so Next is 101 and Last 71; at p = 101 both stay
  // hidden, Prev is 51 and First is 1.
  if (position <= recordCount - kListPageRows) {
    paging.next = position + kListPageRows;
    paging.last = recordCount - (kListPageRows - 1);
  }
  // Past the end, Prev is overwritten: N = 120 and p = 200 would give Prev 150, still past the
  // end, so it becomes 71; N = 30 gives max(-19, 1) = 1. An empty list (N = 0) is never past the
  // end.
  if (recordCount > 0 && position > recordCount) {
    paging.pastEnd = true;
    paging.prev = std::max(recordCount - (kListPageRows - 1), 1);
  }
  return paging;
}

void FillListPaging(std::string* listText, const CListPaging& paging, std::string_view scriptUrl,
                    std::string_view listCommand) {
  FillLink(listText, "First", paging.first, scriptUrl, listCommand);
  FillLink(listText, "Prev", paging.prev, scriptUrl, listCommand);
  FillLink(listText, "Next", paging.next, scriptUrl, listCommand);
  FillLink(listText, "Last", paging.last, scriptUrl, listCommand);
  // "From 121 of 120" beside the note that the list ends before row 121
  // would say the same twice, and the first of it wrongly.
  FillPlaceholder(listText, "{DisplayPosition}",
                  paging.recordCount > kListPageRows && !paging.pastEnd ? "inline" : "none");
  FillPlaceholder(listText, "{DisplayPastEnd}", paging.pastEnd ? "inline" : "none");
  // A typed position is the operator's own text and is escaped, while p is a number and is written
  // as it is.
  FillPlaceholder(listText, "{Position}", paging.typedPosition.empty() ? std::to_string(paging.position)
                                                                        : HtmlEscape(paging.typedPosition));
  FillPlaceholder(listText, "{RecordCount}", std::to_string(paging.recordCount));
}

}  // namespace velmora
