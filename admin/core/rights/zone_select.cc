/*
 * Builds the zone drop-down in two steps: it chooses the query from the login's rights on all
 * pages, then fills a CSelectList from the rows. A login with rights below 1 on all pages gets
 * only the zone ids CPermittedIds returns for it, bound into an IN list. Any other login gets
 * every zone. Both queries order by name.
 */
#include "admin/core/rights/zone_select.h"

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/id_list.h"
#include "admin/core/base/option_rows.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/rights/permitted_ids.h"
#include "admin/core/rights/rights_engine.h"

namespace velmora {

std::string BuildZoneSelect(CAdoConnection& connection, int32_t loginId,
                            const CZoneSelectRequest& request) {
  std::string sql = "SELECT zone_id, zone_name FROM zones ORDER BY zone_name ASC";
  CDbParams args;
  CRightsEngine rights(connection, loginId);
  // Object -1 asks for the rights on all pages, which the global row also supplies.
  if (rights.GetObjectRights(-1, qvObjectTypePage) < 1) {
    const std::string zones = CPermittedIds(connection, loginId).GetPermittedZoneIds(PERM_ANY);
    sql = "SELECT zone_id, zone_name FROM zones WHERE zone_id IN (" + BindIdList(zones, &args) +
          ") ORDER BY zone_name ASC";
  }
  CSelectList select("ZoneId", request.listSize,
                     request.extraAttributes != nullptr ? request.extraAttributes : std::string_view(),
                     SelectTextLimit(request.maxTextLength));
  if (request.withNone) select.AddNoneOption(request.currentZoneId == -1);
  // A failed query gives "" rather than a partial element.
  if (!AddIdTextOptions(connection, sql, args, request.currentZoneId, &select)) return {};
  return select.Finish();
}

}  // namespace velmora
