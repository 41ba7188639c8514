// The list conventions every list page of the administration follows:
//   - the list template holds a head, one row between "{BeginRow}" and
//     "{EndRow}", and a tail; each record shown gets a filled copy of the row
//     followed by "\r\n";
//   - a page shows at most kListPageRows records from a 1-based position p;
//   - paging links, N being the record count: First = 1 when p > 1; Prev =
//     p - 50 when p > 50, else 1 when p > 1; Next = p + 50 and Last = N - 49,
//     both only when p <= N - 50. The position line shows only when N > 50.
//   - a position past the last record (a position cookie kept while the
//     list's end rows were deleted, or an old link) shows the list's frame
//     without rows and says so, and its Prev leads to the last page, the
//     rows of Last (N - 49, 1 for a list of 50 or fewer): p - 50 could lie
//     past the end again.
// Pure; the list builder that runs the query is CListBuilder::BuildList.
#ifndef VELMORA_ADMIN_CORE_BASE_LIST_PAGING_H_
#define VELMORA_ADMIN_CORE_BASE_LIST_PAGING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct CRowTemplate {
  std::string head;  // before "{BeginRow}"; the whole template without one
  std::string row;   // between the markers; empty when either is missing
  std::string tail;  // after "{EndRow}"; empty without one
};

CRowTemplate SplitRowTemplate(std::string_view listTemplate);

struct CListPaging {
  int32_t position = 1;  // p
  int32_t recordCount = 0;  // N
  std::optional<int32_t> first, prev, next, last;  // no value: the link is hidden
  bool pastEnd = false;  // p lies past the last of N > 0 records
  // p as the page names it: as typed when it was too large to be kept
  // (clamped to the largest number), empty for p itself.
  std::string typedPosition;
};

CListPaging ComputeListPaging(int32_t recordCount, int32_t position);

// Fills "{FirstHref}", "{PrevHref}", "{NextHref}", "{LastHref}" with
// scriptUrl + "?" + listCommand + "?Position=" + the value and their
// "{Display...Href}" with "inline", or "none" for a hidden link; then
// "{DisplayPosition}" (the position line, hidden past the end, where the
// note says where the list ends instead), "{DisplayPastEnd}" (that note),
// "{Position}" and "{RecordCount}". A hidden link gets the address
// kHiddenLink.
void FillListPaging(std::string* listText, const CListPaging& paging, std::string_view scriptUrl,
                    std::string_view listCommand);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_LIST_PAGING_H_
