// The statements of the weekly and hourly page capacity lists, apart from
// the rendering of their rows (CPageCapacityCommands::GetPageCapacityList,
// CPageCapacityDayCommands::GetPageCapacityDayList): each list shows every
// page's rows in its own list, and one page's rows inside the page's
// detail view; each row with its page's name. Capacities have no rights of
// their own, so the statements do not depend on the caller.
#ifndef VELMORA_ADMIN_SITE_PAGE_CAPACITY_LIST_QUERY_H_
#define VELMORA_ADMIN_SITE_PAGE_CAPACITY_LIST_QUERY_H_

#include <cstdint>

#include "admin/core/base/admin_codes.h"
#include "admin/core/frame/list_builder.h"

namespace velmora {

// Where a capacity list is shown: its own paged list, or the rows of one
// page inside the page's detail view, unpaged.
inline constexpr int32_t kCapacityListOwn = 0;
inline constexpr int32_t kCapacityListOfPage = qvObjectTypePage;

// Fills `query`'s statement and values with the weekly capacities by page
// name; kCapacityListOfPage those of the page `pageId`.
void BuildPageCapacityListQuery(int32_t embedding, int32_t pageId, CListRequest* query);
// The same for the hourly capacities, pages from the highest id down and
// hours ascending.
void BuildPageCapacityDayListQuery(int32_t embedding, int32_t pageId, CListRequest* query);

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_PAGE_CAPACITY_LIST_QUERY_H_
