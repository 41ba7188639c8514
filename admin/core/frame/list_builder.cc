#include "admin/core/frame/list_builder.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "admin/core/base/cookie_text.h"
#include "admin/core/base/id_list.h"
#include "admin/core/base/list_paging.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/request/request_cookies.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {

namespace {

constexpr std::string_view kOrderBy = " ORDER BY ";

// Where the query's closing ORDER BY starts, or npos when it has none: a
// last ORDER BY that sits inside parentheses is not the query's own.
size_t ClosingOrderAt(const std::string& sql) {
  const size_t order = sql.rfind(kOrderBy);
  if (order == std::string::npos || sql.find(')', order) != std::string::npos) return std::string::npos;
  return order;
}

// The list's query without its closing ORDER BY, which a count does not
// need and a database may still carry out.
std::string WithoutClosingOrder(const std::string& sql) {
  const size_t order = ClosingOrderAt(sql);
  return order == std::string::npos ? sql : sql.substr(0, order);
}

// The closing ORDER BY with each of its terms turned the other way ("a,
// b DESC" -> "a DESC, b ASC"), or "" when the query has none that can be
// turned: one inside parentheses, or a term that places its nulls itself.
// Both providers put nulls at the other end when a term turns, so the
// turned order is the list's order read from its end.
std::string ReversedClosingOrder(const std::string& sql) {
  const size_t order = ClosingOrderAt(sql);
  if (order == std::string::npos) return {};
  std::string reversed = sql.substr(0, order + kOrderBy.size());
  size_t begin = order + kOrderBy.size();
  for (bool first = true;; first = false) {
    const size_t comma = sql.find(',', begin);
    std::string term = sql.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    const size_t start = term.find_first_not_of(' ');
    const size_t end = term.find_last_not_of(' ');
    if (start == std::string::npos) return {};
    term = term.substr(start, end - start + 1);
    if (term.find(" NULLS ") != std::string::npos) return {};
    if (!first) reversed += ", ";
    if (term.size() > 4 && term.compare(term.size() - 4, 4, " ASC") == 0) {
      reversed += term.substr(0, term.size() - 4) + " DESC";
    } else if (term.size() > 5 && term.compare(term.size() - 5, 5, " DESC") == 0) {
      reversed += term.substr(0, term.size() - 5) + " ASC";
    } else {
      reversed += term + " DESC";
    }
    if (comma == std::string::npos) return reversed;
    begin = comma + 1;
  }
}

// The number of records of the whole list, counted by the database; false
// after a failure (the connection has logged it).
bool CountListRecords(CAdoConnection* connection, const CListRequest& request, int32_t* count) {
  const std::string sql = "SELECT COUNT(*) FROM (" + WithoutClosingOrder(request.sql) + ") counted_rows";
  return ReadFirstRowLongs(*connection, sql, request.args, {count});
}

}  // namespace

std::string ManageableRowRights(std::string_view column, std::string_view manageableIds, CDbParams* args) {
  return "CASE WHEN " + std::string(column) + " IN (" + BindIdList(manageableIds, args) + ") THEN 14 ELSE 16 END";
}

std::string CListBuilder::BuildList(const CAdminRequest& command, const CListRequest& request,
                                    const RowFiller& fillRow) {
  CAdoConnection& connection = command.Connection();
  CRowTemplate parts = SplitRowTemplate(request.listTemplate);
  // A template without its row markers has no list to show: its
  // placeholders would reach the page unfilled.
  if (parts.row.empty()) return {};
  CAdoRecordset recordset(&connection);
  auto appendRows = [&](std::string* list, int32_t limit) {
    for (int32_t shown = 0; shown < limit && !recordset.IsEOF(); ++shown) {
      std::string row = parts.row;
      fillRow(recordset, &row);
      *list += row;
      *list += "\r\n";
      recordset.MoveNext();
    }
  };
  // The shown rows: the keys of `keysSql` (of the page, after `pageClause`)
  // with what rowsHead and rowsTail join to them.
  auto openRows = [&](const std::string& keysSql, const char* pageClause, const CDbParams& pageArgs) {
    CDbParams args = request.rowsArgs;
    args.insert(args.end(), request.args.begin(), request.args.end());
    args.insert(args.end(), pageArgs.begin(), pageArgs.end());
    return recordset.Open(request.rowsHead + keysSql + pageClause + request.rowsTail, args, &connection, adOpenStatic,
                          adLockReadOnly);
  };
  if (request.embedded) {
    if (!openRows(request.sql, "", {})) return {};
    if (recordset.IsEOF()) return {};
    std::string list = parts.head;
    appendRows(&list, kListAllRows);
    return list + "</TABLE>";
  }
  // A list page reads only the records it shows: the whole list may hold
  // hundreds of thousands. Every list's order is unique, so the records from
  // the position on are the ones a walk through the whole list would meet.
  int32_t recordCount = request.recordCount;
  if (recordCount < 0 && !CountListRecords(&connection, request, &recordCount)) return {};
  if (recordCount == 0) return {};
  const int32_t skipped = request.position > 1 ? request.position - 1 : 0;
  const int32_t shown = std::clamp(recordCount - skipped, 0, std::max(request.rowLimit, 0));
  // A page past the middle is read from the list's end in the turned order,
  // so the database walks the rows after the page instead of every row
  // before it (a last page of 50,000 sorted rows, or an index read
  // backwards). A list that reads its keys first gets the page's keys so
  // when its rowsTail orders the shown rows itself; any other list's rows
  // are written back in the list's order.
  const bool fromTheEnd = shown > 0 && recordCount - skipped < skipped + shown &&
                          (request.rowsHead.empty() || ClosingOrderAt(request.rowsTail) != std::string::npos);
  const std::string reversedSql = fromTheEnd ? ReversedClosingOrder(request.sql) : std::string();
  const bool rowsTurned = !reversedSql.empty() && request.rowsHead.empty();
  const bool opened = reversedSql.empty()
                         ? openRows(request.sql, " LIMIT ? OFFSET ?", {std::max(request.rowLimit, 0), skipped})
                         : openRows(reversedSql, " LIMIT ? OFFSET ?", {shown, recordCount - skipped - shown});
  if (!opened) return {};

  // The frame's placeholders are filled before any row goes in, so that a
  // row's text that looks like a placeholder ("{RecordCount}") stays as it is.
  CListPaging paging = ComputeListPaging(recordCount, request.position);
  paging.typedPosition = command.context.m_strTypedListPosition;
  FillListPaging(&parts.head, paging, command.ScriptUrl(), request.listCommand);
  FillListPaging(&parts.tail, paging, command.ScriptUrl(), request.listCommand);
  std::string list = parts.head;
  if (!rowsTurned) {
    appendRows(&list, request.rowLimit);
  } else {
    std::vector<std::string> rows;
    for (; !recordset.IsEOF(); recordset.MoveNext()) {
      rows.push_back(parts.row);
      fillRow(recordset, &rows.back());
    }
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      list += *row;
      list += "\r\n";
    }
  }
  list += parts.tail;
  return list;
}

int32_t CListBuilder::ResolveListPosition(CHttpServerContext* pCtxt, int32_t position,
                                              std::string_view cookieName) {
  if (position > 0) {
    std::string line;
    if (AddSetCookie(&line, cookieName, std::to_string(position))) pCtxt->AddHeader(line);
    return position;
  }
  // A cookie the browser changed to 0, a negative number or text starts the
  // list at its beginning.
  const int32_t stored = GetCookieLong(pCtxt, cookieName);
  return stored < 1 ? 1 : stored;
}

void CListBuilder::AddLastStepCookie(CHttpServerContext* pCtxt, std::string_view command) {
  std::string line;
  if (AddSetCookie(&line, kLastStepCookie, command)) pCtxt->AddHeader(line);
}

}  // namespace velmora
