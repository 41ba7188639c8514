#include "admin/site/page_capacity_list_query.h"

#include <string>

namespace velmora {
namespace {

// The rows of `table` joined to their pages, of one page when embedded in
// its detail view, in the order `orderBy`.
void BuildCapacityQuery(const std::string& table, int32_t embedding, int32_t pageId, const char* orderBy,
                        CListRequest* query) {
  std::string& sql = query->sql;
  sql = "SELECT " + table + ".*, pages.page_name FROM pages INNER JOIN " + table + " ON pages.page_id = " + table +
        ".page_id ";
  if (embedding == kCapacityListOfPage) {
    sql += "WHERE " + table + ".page_id=? ";
    query->args.push_back(pageId);
  }
  sql += orderBy;
}

}  // namespace

void BuildPageCapacityListQuery(int32_t embedding, int32_t pageId, CListRequest* query) {
  BuildCapacityQuery("page_capacities", embedding, pageId, "ORDER BY pages.page_name ASC", query);
}

void BuildPageCapacityDayListQuery(int32_t embedding, int32_t pageId, CListRequest* query) {
  BuildCapacityQuery("page_capacities_day", embedding, pageId,
                     "ORDER BY page_capacities_day.page_id DESC, page_capacities_day.page_capacity_hour ASC", query);
}

}  // namespace velmora
