/*
 * Builds the page list statement: pages joined to their categories and to their masters, with
 * perm_binary computed from the pages the caller may manage.
 */
#include "admin/site/page_list_query.h"

#include <string>

#include "admin/core/base/id_list.h"

namespace velmora {

void BuildPageListQuery(CRights& rights, const CAdminRequest& request, int32_t pageRights, CListRequest* query) {
  std::string& sql = query->sql;
  sql = "SELECT pages.*, pages_1.page_name AS page_master_name, page_categories.page_category_name, " +
        ManageableRowRights("pages.page_id", rights.GetPermittedPageIds(request, LOGIN_ID_CURRENT, PERM_MANAGE),
                            &query->args) +
        " AS perm_binary FROM (page_categories INNER JOIN pages ON page_categories.page_category_id = "
        "pages.page_category_id) LEFT JOIN pages AS pages_1 ON pages.page_master_id = pages_1.page_id ";
  // A caller without a positive right on all pages sees only the ids it holds any right on;
  // otherwise every page is listed.
  if (pageRights <= 0) {
    sql += "WHERE pages.page_id IN (" +
           BindIdList(rights.GetPermittedPageIds(request, LOGIN_ID_CURRENT, PERM_ANY), &query->args) + ") ";
  }
  sql += "ORDER BY pages.page_id ASC";
}

}  // namespace velmora
