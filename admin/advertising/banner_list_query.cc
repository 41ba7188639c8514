#include "admin/advertising/banner_list_query.h"

#include <string>

#include "admin/core/base/id_list.h"

namespace velmora {

std::optional<std::string> ChangeableBannerIds(CRights& rights, const CAdminRequest& request, int32_t orderRights) {
  if (CanManage(orderRights)) return std::nullopt;
  return rights.GetPermittedBannerIds(request, LOGIN_ID_CURRENT, PERM_MANAGE);
}

void BuildBannerListQuery(CRights& rights, const CAdminRequest& request, int32_t orderRights, CListRequest* query) {
  // Only the manage bit of a row's rights shows, so a caller who may change
  // all orders needs no list of the banners it may change.
  const std::string manageable = ManageableRowRights(
      "banners.banner_id", ChangeableBannerIds(rights, request, orderRights).value_or(std::string(kNoPermittedIds)),
      &query->args);
  std::string& sql = query->sql;
  sql = "SELECT banners.*, banner_types.banner_type_name, banner_flags.banner_flag_name, " + manageable +
        " AS perm_binary FROM banners "
        "INNER JOIN banner_flags ON banner_flags.banner_flag_id=banners.banner_flag_id "
        "INNER JOIN banner_types ON banner_types.banner_type_id=banners.banner_type_id ";
  if (orderRights <= 0) {
    sql += "WHERE banners.banner_id IN (" +
           BindIdList(rights.GetPermittedBannerIds(request, LOGIN_ID_CURRENT, PERM_ANY), &query->args) + ") ";
  }
  sql += "ORDER BY banners.banner_name ASC";
}

}  // namespace velmora
