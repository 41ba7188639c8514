// The page list's statement, apart from the rendering of its rows
// (CPageCommands::GetPageList): every page by id, or, for a caller without
// rights on all pages, the pages it may see; each with its master's name
// and its category. Each row carries perm_binary, 14 for a page the caller
// may change and 16 otherwise.
#ifndef VELMORA_ADMIN_SITE_PAGE_LIST_QUERY_H_
#define VELMORA_ADMIN_SITE_PAGE_LIST_QUERY_H_

#include <cstdint>

#include "admin/core/frame/list_builder.h"
#include "admin/core/rights/rights.h"

namespace velmora {

// Fills `query`'s statement and values for a caller whose rights on all
// pages are `pageRights`.
void BuildPageListQuery(CRights& rights, const CAdminRequest& request, int32_t pageRights, CListRequest* query);

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_PAGE_LIST_QUERY_H_
