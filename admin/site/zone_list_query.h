// The zone list's statements, apart from the rendering of its rows
// (CZoneCommands::GetZoneList): one shape for each place the list is shown,
// and within it for what the caller's rights reach.
//
//   embedding        rows
//   kZoneListOwn     every zone by name, or, for a caller without rights
//                    on all pages, the zones it may see; paged
//   kZoneListOfPage  the zones of one page, only for a caller with rights
//                    on all pages; unpaged, inside the page's detail view
//
// Each row carries its page's and position's names and perm_binary, 14 for
// a zone the caller may change and 16 otherwise.
#ifndef VELMORA_ADMIN_SITE_ZONE_LIST_QUERY_H_
#define VELMORA_ADMIN_SITE_ZONE_LIST_QUERY_H_

#include <cstdint>

#include "admin/core/frame/list_builder.h"
#include "admin/core/rights/rights.h"

namespace velmora {

// Where a zone list is shown (GetZoneList).
inline constexpr int32_t kZoneListOwn = 0;
inline constexpr int32_t kZoneListOfPage = qvObjectTypePage;

// Fills `query`'s statement and values for the list shown as `embedding`
// (of the page `pageId` for kZoneListOfPage) to a caller whose rights on
// all pages are `pageRights`. False when no list is shown: a page's zones
// to a caller without rights on all pages.
bool BuildZoneListQuery(CRights& rights, const CAdminRequest& request, int32_t pageRights, int32_t embedding,
                        int32_t pageId, CListRequest* query);

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_ZONE_LIST_QUERY_H_
