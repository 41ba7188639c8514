// The list builder and the list-position cookies every list page uses.
#include "admin/core/admin_http_server.h"
#include "admin/core/cookie_text.h"
#include "admin/core/list_paging.h"

namespace velmora {

std::string CAdminHttpServer::BuildList(CHttpServerContext* pCtxt, const CListRequest& request,
                                        const RowFiller& fillRow) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return {};
  CAdoConnection* connection = context->m_pConnection.get();
  CAdoRecordset recordset(connection);
  if (!recordset.Open(request.sql, request.args, connection, adOpenStatic, adLockReadOnly)) return {};
  if (recordset.IsEOF()) return {};
  CRowTemplate parts = SplitRowTemplate(request.listTemplate);
  auto appendRows = [&](std::string* list, int32_t limit) {
    for (int32_t shown = 0; shown < limit && !recordset.IsEOF(); ++shown) {
      std::string row = parts.row;
      fillRow(recordset, &row);
      *list += row;
      *list += "\r\n";
      recordset.MoveNext();
    }
  };
  if (request.embedded) {
    if (parts.row.empty()) return {};
    std::string list = parts.head;
    appendRows(&list, kListAllRows);
    return list + "</TABLE>";
  }
  const int32_t recordCount = recordset.GetRecordCount();
  if (request.position > 1) recordset.Move(request.position - 1);

  // The frame's placeholders are filled before any row goes in, so that a
  // row's text that looks like a placeholder ("{RecordCount}") stays as it is.
  const CListPaging paging = ComputeListPaging(recordCount, request.position);
  FillListPaging(&parts.head, paging, m_strScriptUrl, request.listCommand);
  FillListPaging(&parts.tail, paging, m_strScriptUrl, request.listCommand);
  std::string list = parts.head;
  appendRows(&list, request.rowLimit);
  list += parts.tail;
  return list;
}

int32_t CAdminHttpServer::ResolveListPosition(CHttpServerContext* pCtxt, int32_t position,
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

void CAdminHttpServer::AddLastStepCookie(CHttpServerContext* pCtxt, std::string_view command) {
  std::string line;
  if (AddSetCookie(&line, "LastStep", command)) pCtxt->AddHeader(line);
}

}  // namespace velmora
