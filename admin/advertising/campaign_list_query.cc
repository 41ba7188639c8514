#include "admin/advertising/campaign_list_query.h"

#include <string>
#include <utility>
#include <vector>

#include "admin/advertising/order_list_query.h"
#include "admin/core/base/id_list.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/base/serial_plans.h"

namespace velmora {
namespace {

// The campaigns the list shows: those whose zone, order and type are there.
constexpr const char* kListedCampaigns =
    " FROM campaigns INNER JOIN zones ON zones.zone_id=campaigns.zone_id "
    "INNER JOIN orders ON orders.order_id=campaigns.order_id "
    "INNER JOIN campaign_types ON campaign_types.camp_type_id=campaigns.camp_type_id";

// How many distinct zones, orders and types the campaigns name that have
// no row: each is looked up once, however many campaigns name it.
constexpr const char* kMissingCampaignObjects =
    "(SELECT COUNT(*) FROM (SELECT DISTINCT zone_id FROM campaigns) named "
    "WHERE NOT EXISTS (SELECT 1 FROM zones WHERE zones.zone_id=named.zone_id)) + "
    "(SELECT COUNT(*) FROM (SELECT DISTINCT order_id FROM campaigns) named "
    "WHERE NOT EXISTS (SELECT 1 FROM orders WHERE orders.order_id=named.order_id)) + "
    "(SELECT COUNT(*) FROM (SELECT DISTINCT camp_type_id FROM campaigns) named "
    "WHERE NOT EXISTS (SELECT 1 FROM campaign_types "
    "WHERE campaign_types.camp_type_id=named.camp_type_id))";

}  // namespace

// The file database joins by looking each campaign's zone, order and type
// up in turn. When no campaign names a missing one, which is nearly always,
// the list shows every campaign, so there the statement first checks that,
// one lookup per distinct object named, and then counts the campaigns
// alone. One statement, so both answers come from the same state of the
// tables. The server database joins by hashing, where the check costs more
// than the join it saves, so there it counts the join, planned without
// parallel workers.
bool CountCampaignsWithTheirObjects(CAdoConnection& connection, int32_t* count) {
  const std::string joined = std::string("SELECT COUNT(*)") + kListedCampaigns;
  if (connection.Dialect().IsPostgres()) {
    const CSerialPlans serial(connection);
    return ReadFirstRowLongs(connection, joined, {}, {count});
  }
  const std::string sql = std::string("SELECT CASE WHEN ") + kMissingCampaignObjects +
                          " = 0 THEN (SELECT COUNT(*) FROM campaigns) ELSE (" + joined + ") END";
  return ReadFirstRowLongs(connection, sql, {}, {count});
}

bool BuildCampaignListQuery(CRights& rights, const CAdminRequest& adminRequest, CAdoConnection& connection,
                            int32_t orderRights, uint8_t embeddingType, int32_t objectId,
                            CSideQuery<int32_t>* wholeListCount, CListRequest* query) {
  const int32_t pageRights =
      rights.GetObjectRights(adminRequest, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES);
  CListRequest& request = *query;
  // The row's rights: 14 when the caller may change the campaign's order,
  // 16 otherwise; on the order page the caller's rights on that order.
  std::string rightsColumn;
  std::vector<std::string> conditions;
  CDbParams conditionArgs;
  auto editableOrders = [&] {
    rightsColumn = ManageableRowRights(
        "campaigns.order_id",
        ChangeableOrderIds(rights, adminRequest, orderRights).value_or(std::string(kNoPermittedIds)),
        &request.rowsArgs);
  };
  auto visibleOrders = [&] {
    conditions.push_back(
        "campaigns.order_id IN (" +
        BindIdList(rights.GetPermittedOrderIds(adminRequest, LOGIN_ID_CURRENT, PERM_ANY), &conditionArgs) + ")");
  };
  auto visibleZones = [&] {
    conditions.push_back(
        "campaigns.zone_id IN (" +
        BindIdList(rights.GetPermittedZoneIds(adminRequest, LOGIN_ID_CURRENT, PERM_ANY), &conditionArgs) + ")");
  };
  if (embeddingType == qvObjectTypeZone) {
    // The zone's own rights decide; a caller without any sees nothing.
    if (rights.GetObjectRights(adminRequest, LOGIN_ID_CURRENT, objectId, qvObjectTypeZone, 0) <= 0) return false;
    editableOrders();
    if (orderRights <= 0) visibleOrders();
    conditions.push_back("campaigns.zone_id=?");
    conditionArgs.push_back(objectId);
  } else if (embeddingType == qvObjectTypeOrder) {
    const int32_t ofOrder =
        rights.GetObjectRights(adminRequest, LOGIN_ID_CURRENT, objectId, qvObjectTypeOrder, PERM_TYPE_ORDERS);
    if (ofOrder <= 0) return false;
    rightsColumn = "?";
    request.rowsArgs.push_back(ofOrder);
    conditions.push_back("campaigns.order_id=?");
    conditionArgs.push_back(objectId);
    if (pageRights <= 0) visibleZones();
  } else {
    editableOrders();
    if (orderRights <= 0) visibleOrders();
    if (pageRights <= 0) visibleZones();
  }
  // The list pages on the keys alone (a campaign that names a missing zone,
  // order or type is not listed), and joins the rest to the shown ones.
  // An order may book a zone more than once: the campaign's number keeps
  // the order of such rows fixed from one list page to the next. The whole
  // list walks the zones by name, so that a page near its start stops early
  // instead of sorting every campaign.
  std::string& keys = request.sql;
  keys = conditions.empty()
             ? "SELECT campaigns.camp_id, zones.zone_name, orders.order_name FROM zones CROSS JOIN campaigns "
               "CROSS JOIN orders CROSS JOIN campaign_types WHERE campaigns.zone_id=zones.zone_id "
               "AND orders.order_id=campaigns.order_id AND campaign_types.camp_type_id=campaigns.camp_type_id"
             : std::string("SELECT campaigns.camp_id, zones.zone_name, orders.order_name") + kListedCampaigns;
  for (size_t i = 0; i < conditions.size(); ++i) {
    keys += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  }
  keys += " ORDER BY zones.zone_name ASC, orders.order_name ASC, campaigns.camp_id ASC";
  // The whole list is counted from the campaigns' side
  // (CountCampaignsWithTheirObjects), not by searching campaigns zone by
  // zone as the list's own statement would. A side count that failed is
  // counted again here, so the page shows this connection's failure.
  if (conditions.empty() && embeddingType == qvObjectTypeAll) {
    const bool counted = (wholeListCount != nullptr && wholeListCount->Take(&request.recordCount)) ||
                         CountCampaignsWithTheirObjects(connection, &request.recordCount);
    if (!counted) return false;
  }
  request.args = std::move(conditionArgs);
  request.rowsHead = "SELECT campaigns.*, zones.zone_name, orders.order_name, campaign_types.camp_type_name, " +
                     rightsColumn + " AS perm_binary FROM (";
  request.rowsTail =
      ") shown INNER JOIN campaigns ON campaigns.camp_id=shown.camp_id "
      "INNER JOIN zones ON zones.zone_id=campaigns.zone_id "
      "INNER JOIN orders ON orders.order_id=campaigns.order_id "
      "INNER JOIN campaign_types ON campaign_types.camp_type_id=campaigns.camp_type_id "
      "ORDER BY zones.zone_name ASC, orders.order_name ASC, campaigns.camp_id ASC";
  return true;
}

}  // namespace velmora
