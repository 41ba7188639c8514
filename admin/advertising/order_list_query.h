// The order list's statement, apart from the rendering of its rows
// (COrderCommands::GetOrderList): every order by name, or, for a caller
// without rights on all orders, the orders it may see. Each row carries
// perm_binary_1, 14 for an order the caller may change and 16 otherwise
// (16 throughout for a caller who may change all orders: its rights on all
// orders decide), and perm_binary_2, 16 when the caller may see the order's
// advertiser and 0 otherwise.
#ifndef VELMORA_ADMIN_ADVERTISING_ORDER_LIST_QUERY_H_
#define VELMORA_ADMIN_ADVERTISING_ORDER_LIST_QUERY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "admin/core/frame/list_builder.h"
#include "admin/core/rights/rights.h"

namespace velmora {

// The orders a caller whose rights on all orders are `orderRights` may
// change, as the administration's order and campaign lists mark them:
// every order (nullopt) for a caller who may change all orders, else the
// permitted-id list made with PERM_MANAGE. Weighting an order or one of its
// campaigns needs the same right, so the weight form offers these.
std::optional<std::string> ChangeableOrderIds(CRights& rights, const CAdminRequest& request, int32_t orderRights);

// Fills `query`'s statement and values for a caller whose rights on all
// orders are `orderRights`.
void BuildOrderListQuery(CRights& rights, const CAdminRequest& request, int32_t orderRights, CListRequest* query);

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_ORDER_LIST_QUERY_H_
