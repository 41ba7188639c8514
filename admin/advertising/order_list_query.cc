#include "admin/advertising/order_list_query.h"

#include <string>

#include "admin/core/base/id_list.h"

namespace velmora {

std::optional<std::string> ChangeableOrderIds(CRights& rights, const CAdminRequest& request, int32_t orderRights) {
  if (CanManage(orderRights)) return std::nullopt;
  return rights.GetPermittedOrderIds(request, LOGIN_ID_CURRENT, PERM_MANAGE);
}

void BuildOrderListQuery(CRights& rights, const CAdminRequest& request, int32_t orderRights, CListRequest* query) {
  // The id lists are bound one after the other, in the order the statement
  // names them. Only the manage bit of a row's rights shows, so a caller who
  // may change all orders needs no list of the orders it may change.
  const std::string manageable = ManageableRowRights(
      "orders.order_id", ChangeableOrderIds(rights, request, orderRights).value_or(std::string(kNoPermittedIds)),
      &query->args);
  const std::string visibleAdvertisers =
      BindIdList(rights.GetPermittedAdIds(request, LOGIN_ID_CURRENT, PERM_ANY), &query->args);
  std::string& sql = query->sql;
  sql = "SELECT orders.*, advertisers.ad_name, " + manageable + " AS perm_binary_1, CASE WHEN orders.ad_id IN (" +
        visibleAdvertisers +
        ") THEN 16 ELSE 0 END AS perm_binary_2 "
        "FROM orders INNER JOIN advertisers ON orders.ad_id=advertisers.ad_id ";
  if (orderRights <= 0) {
    sql += "WHERE orders.order_id IN (" +
           BindIdList(rights.GetPermittedOrderIds(request, LOGIN_ID_CURRENT, PERM_ANY), &query->args) + ") ";
  }
  sql += "ORDER BY orders.order_name ASC";
}

}  // namespace velmora
