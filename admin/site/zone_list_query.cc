/*
 * Builds the zone list's SELECT and its bound values: each zone joined with its page and position
 * names, narrowed by where the list is shown and by the caller's rights.
 */
#include "admin/site/zone_list_query.h"

#include <string>

#include "admin/core/base/id_list.h"

namespace velmora {

bool BuildZoneListQuery(CRights& rights, const CAdminRequest& request, int32_t pageRights, int32_t embedding,
                        int32_t pageId, CListRequest* query) {
  const bool ofPage = embedding == kZoneListOfPage;
  // A page's zones are shown only to a caller with rights on all pages; otherwise `query` is left
  // untouched.
  if (ofPage && pageRights <= 0) return false;
  std::string& sql = query->sql;
  // The perm_binary expression binds its manageable ids first, so they come before any WHERE value
  // in query->args, in placeholder order. The inner joins drop zones whose page or position row is
  // gone.
  sql = "SELECT zones.*, pages.page_name, page_positions.page_position_name, " +
        ManageableRowRights("zones.zone_id", rights.GetPermittedZoneIds(request, LOGIN_ID_CURRENT, PERM_MANAGE),
                            &query->args) +
        " AS perm_binary FROM zones INNER JOIN pages ON pages.page_id=zones.page_id "
        "INNER JOIN page_positions ON page_positions.page_position_id=zones.page_position_id ";
  if (ofPage) {
    sql += "WHERE zones.page_id=? ";
    query->args.push_back(pageId);
  } else if (pageRights <= 0) {
    // Only a caller without rights on all pages is narrowed to the zones it holds any permission
    // on.
    sql += "WHERE zones.zone_id IN (" +
           BindIdList(rights.GetPermittedZoneIds(request, LOGIN_ID_CURRENT, PERM_ANY), &query->args) + ") ";
  }
  sql += "ORDER BY zones.zone_name ASC, page_positions.page_position_name ASC";
  return true;
}

}  // namespace velmora
