// CListBuilder: the lists of the administration's pages, built from a list
// template and a query (conventions in list_paging.h): the head, a filled
// copy of the row for each record shown, the tail and the paging links; and
// the list positions the list commands keep in cookies.
#ifndef VELMORA_ADMIN_CORE_FRAME_LIST_BUILDER_H_
#define VELMORA_ADMIN_CORE_FRAME_LIST_BUILDER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "admin/core/base/admin_codes.h"
#include "admin/core/request/admin_request.h"
#include "shared/db/ado_recordset.h"

namespace velmora {

// One list to build with CListBuilder::BuildList.
struct CListRequest {
  std::string listTemplate;  // the list's template text (LoadTemplate)
  std::string sql;           // the query; outside values as "?" placeholders
  CDbParams args;
  // When the rows are wide and the order needs names from other tables,
  // `sql` may read only the keys in order, and the shown rows are then read
  // by rowsHead + (sql with the page's LIMIT and OFFSET) + rowsTail, which
  // joins the rest to the page's keys and orders them alike; rowsArgs are
  // bound before `args`. Counting and paging then touch only the keys.
  std::string rowsHead;
  std::string rowsTail;
  CDbParams rowsArgs;
  // The number of rows `sql` lists when the list's maker has counted them
  // already; -1: the builder counts the rows of `sql`.
  int32_t recordCount = -1;
  std::string listCommand;   // the command of the paging links ("Advertiser")
  int32_t position = 1;      // 1-based position of the first record shown
  int32_t rowLimit = kListPageRows;
  // A list inside another object's page: every row from the first, no
  // paging, and "</TABLE>" in place of the template's tail; "" when no row
  // is written.
  bool embedded = false;
};

// The rights column of a list whose rows the caller may change one by one:
// "CASE WHEN <column> IN (?,...) THEN 14 ELSE 16 END", read and manage
// (14) for a row whose id is among `manageableIds` (an id list, id_list.h),
// read (16) for the others; the ids are appended to *args.
std::string ManageableRowRights(std::string_view column, std::string_view manageableIds, CDbParams* args);

// Fills the placeholders of one row copy from the recordset's current row.
using RowFiller = std::function<void(CAdoRecordset& recordset, std::string* row)>;

class CListBuilder {
 public:
  CListBuilder() = default;
  CListBuilder(const CListBuilder&) = delete;
  CListBuilder& operator=(const CListBuilder&) = delete;

  // Runs the query as a static read-only recordset on the command's
  // connection and builds the list from its template: the head, a filled
  // copy of the row for each record from the position on (at most
  // rowLimit), the tail, then the paging links to the command's address; a
  // position past the last record keeps the head and tail, which say so and
  // lead back (list_paging.h). "" when the query gives no record or fails,
  // and when the template has no "{BeginRow}" before an "{EndRow}".
  std::string BuildList(const CAdminRequest& command, const CListRequest& request, const RowFiller& fillRow);
  // The position a list command shows: a position above 0 is taken and
  // stored in the list's position cookie; otherwise the cookie's position,
  // 1 when it holds none (or a value below 1).
  int32_t ResolveListPosition(CHttpServerContext* pCtxt, int32_t position, std::string_view cookieName);
  // Adds "Set-Cookie: LastStep=<command>; path=/;\r\n" to the answer.
  void AddLastStepCookie(CHttpServerContext* pCtxt, std::string_view command);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_LIST_BUILDER_H_
