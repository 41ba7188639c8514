// The banner list's statement, apart from the rendering of its rows
// (CBannerCommands::GetBannerList): every banner by name, or, for a caller
// without rights on all orders, the banners it may see. Each row carries
// perm_binary, 14 for a banner the caller may change and 16 otherwise.
#ifndef VELMORA_ADMIN_ADVERTISING_BANNER_LIST_QUERY_H_
#define VELMORA_ADMIN_ADVERTISING_BANNER_LIST_QUERY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "admin/core/frame/list_builder.h"
#include "admin/core/rights/rights.h"

namespace velmora {

// The banners a caller whose rights on all orders are `orderRights` may
// change, as the administration's banner lists offer them: every banner
// (nullopt) for a caller who may change all orders, else the permitted-id
// list made with PERM_MANAGE. Weighting a banner needs the same right, so
// the weight form offers these.
std::optional<std::string> ChangeableBannerIds(CRights& rights, const CAdminRequest& request, int32_t orderRights);

// Fills `query`'s statement and values for a caller whose rights on all
// orders are `orderRights`.
void BuildBannerListQuery(CRights& rights, const CAdminRequest& request, int32_t orderRights, CListRequest* query);

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_BANNER_LIST_QUERY_H_
