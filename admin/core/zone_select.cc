/*
 * Builds the ZoneId select list of the zones a login may use, ordered by zone name.
 * BuildZoneSelect picks the query from the login's page rights, then fills a select list with
 * optional none entry, size, extra attributes and text limit from the request. The server member
 * only finds the HTTP call's request context and passes its connection and login id on.
 */
#include "admin/core/zone_select.h"

#include "admin/core/admin_codes.h"
#include "admin/core/admin_http_server.h"
#include "admin/core/form_fields.h"
#include "admin/core/id_list.h"
#include "admin/core/option_rows.h"
#include "admin/core/page_text.h"
#include "admin/core/permitted_ids.h"
#include "admin/core/rights_engine.h"
#include "admin/core/row_reading.h"

namespace velmora {

std::string BuildZoneSelect(CAdoConnection& connection, int32_t loginId,
                            const CZoneSelectRequest& request) {
  std::string sql = "SELECT zone_id, zone_name FROM zones ORDER BY zone_name ASC";
  CDbParams args;
  CRightsEngine rights(connection, loginId);
  // Without page rights of at least 1 on object -1, the query is narrowed to the zone ids the
  // login holds any permission on; BindIdList binds them as parameters instead of splicing them
  // into the SQL.
  if (rights.GetObjectRights(-1, qvObjectTypePage) < 1) {
    const std::string zones = CPermittedIds(connection, loginId).GetPermittedZoneIds(PERM_ANY);
    sql = "SELECT zone_id, zone_name FROM zones WHERE zone_id IN (" + BindIdList(zones, &args) +
          ") ORDER BY zone_name ASC";
  }
  CSelectList select("ZoneId", request.listSize,
                     request.extraAttributes != nullptr ? request.extraAttributes : std::string_view(),
                     SelectTextLimit(request.maxTextLength));
  // The none option is marked selected only when the current zone is -1.
  if (request.withNone) select.AddNoneOption(request.currentZoneId == -1);
  // A failed query gives an empty string, never a partly built select.
  if (!AddIdTextOptions(connection, sql, args, request.currentZoneId, &select)) return {};
  return select.Finish();
}

// The member of the extension: the caller's zones on the command's connection.
std::string CAdminHttpServer::GetZoneSelect(CHttpServerContext* pCtxt, int32_t currentZoneId,
                                            int32_t listSize, int32_t maxTextLength, bool withNone,
                                            const char* extraAttributes) {
  CRequestContext* context = FindContext(pCtxt);
  // A call with no request context gets an empty string.
  if (context == nullptr) return {};
  CZoneSelectRequest request;
  request.currentZoneId = currentZoneId;
  request.listSize = listSize;
  request.maxTextLength = maxTextLength;
  request.withNone = withNone;
  request.extraAttributes = extraAttributes;
  return BuildZoneSelect(*context->m_pConnection, context->m_lLoginId, request);
}

}  // namespace velmora
