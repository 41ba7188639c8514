#include "admin/advertising/weight_list_query.h"

#include <string>

#include "admin/core/base/id_list.h"
#include "admin/core/base/row_reading.h"

namespace velmora {
namespace {

// The pieces of the weight list's queries. Every weight row is listed, also
// when its banner, order, campaign or zone has no row (its name is then
// empty).
constexpr const char* kWeightColumns = "SELECT banner_weights.*, ";
constexpr const char* kOrderJoins =
    " FROM banner_weights LEFT JOIN banners ON banners.banner_id=banner_weights.banner_id"
    " LEFT JOIN orders ON orders.order_id=banner_weights.object_id";
constexpr const char* kCampaignJoins =
    " FROM banner_weights LEFT JOIN banners ON banners.banner_id=banner_weights.banner_id"
    " LEFT JOIN campaigns ON campaigns.camp_id=banner_weights.object_id"
    " LEFT JOIN orders ON orders.order_id=campaigns.order_id"
    " LEFT JOIN zones ON zones.zone_id=campaigns.zone_id";
constexpr const char* kOrderName = "orders.order_name";
constexpr const char* kCampaignName = "orders.order_name || ' - ' || zones.zone_name";
// Ties of the banner name in the order of the objects, so that a list reads
// alike on every provider.
constexpr const char* kByBannerName = " ORDER BY banners.banner_name ASC, banner_weights.object_id ASC";

// The weights of one kind of owner (qvObjectTypeOrder, qvObjectTypeCampaign).
std::string WeightsOf(uint8_t objectType) {
  return "banner_weights.object_type_id=" + std::to_string(objectType);
}
// The weights of either kind, the only owners a weight may have.
std::string WeightsOfEitherOwner() {
  return "banner_weights.object_type_id IN (" + std::to_string(qvObjectTypeCampaign) + ", " +
         std::to_string(qvObjectTypeOrder) + ")";
}

}  // namespace

bool CountListedWeights(CAdoConnection& connection, CListedWeights* counts) {
  return ReadFirstRowLongs(connection,
                           "SELECT COUNT(*), COUNT(banners.banner_id) FROM banner_weights "
                           "LEFT JOIN banners ON banners.banner_id=banner_weights.banner_id WHERE " +
                               WeightsOfEitherOwner(),
                           {}, {&counts->listed, &counts->named});
}

bool BuildWeightListQuery(CRights& rights, const CAdminRequest& adminRequest, CAdoConnection& connection,
                          CWeightListMode mode, int32_t objectId, CSideQuery<CListedWeights>* wholeListCounts,
                          CWeightListQuery* query) {
  const int32_t orderRights =
      rights.GetObjectRights(adminRequest, LOGIN_ID_CURRENT, -1, qvObjectTypeOrder, PERM_TYPE_ORDERS);
  const int32_t pageRights =
      rights.GetObjectRights(adminRequest, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES);
  CListRequest& request = query->request;
  // Rows' rights: on the order and campaign pages the caller's rights on
  // that object; elsewhere 14 for a weight whose order the caller may
  // change, 16 otherwise, on top of the rights on all orders.
  query->baseRights = orderRights;
  auto editable = [&](const char* orderColumn) {
    return ManageableRowRights(orderColumn, rights.GetPermittedOrderIds(adminRequest, LOGIN_ID_CURRENT, PERM_MANAGE),
                               &request.args);
  };
  auto visibleOrders = [&](const char* orderColumn) {
    return std::string(" AND ") + orderColumn + " IN (" +
           BindIdList(rights.GetPermittedOrderIds(adminRequest, LOGIN_ID_CURRENT, PERM_ANY), &request.args) + ")";
  };
  // Weights on campaigns show only in the zones the caller may see.
  auto visibleZones = [&] {
    if (pageRights > 0) return std::string();
    return " AND campaigns.zone_id IN (" +
           BindIdList(rights.GetPermittedZoneIds(adminRequest, LOGIN_ID_CURRENT, PERM_ANY), &request.args) + ")";
  };
  auto objectRights = [&](uint8_t objectType, uint8_t permType) {
    request.args.push_back(rights.GetObjectRights(adminRequest, LOGIN_ID_CURRENT, objectId, objectType, permType));
    return std::string("?");
  };
  std::string& sql = request.sql;
  switch (mode) {
    case CWeightListMode::kBannerOrders:
      query->object = "Order";
      sql = kWeightColumns + std::string(kOrderName) + " AS object_name, banners.banner_name, " +
            editable("orders.order_id") + " AS perm_binary" + kOrderJoins + " WHERE " + WeightsOf(qvObjectTypeOrder);
      if (orderRights <= 0) sql += visibleOrders("banner_weights.object_id");
      sql += " AND banner_weights.banner_id=?";
      request.args.push_back(objectId);
      sql += kByBannerName;
      break;
    case CWeightListMode::kBannerCampaigns:
      query->object = "Campaign";
      sql = kWeightColumns + std::string(kCampaignName) + " AS object_name, banners.banner_name, " +
            editable("campaigns.order_id") + " AS perm_binary" + kCampaignJoins +
            " WHERE " + WeightsOf(qvObjectTypeCampaign);
      if (orderRights <= 0) sql += visibleOrders("campaigns.order_id");
      sql += " AND banner_weights.banner_id=?";
      request.args.push_back(objectId);
      sql += visibleZones() + kByBannerName;
      break;
    case CWeightListMode::kOrder:
      query->object = "Order";
      query->baseRights = 0;
      sql = kWeightColumns + std::string(kOrderName) + " AS object_name, banners.banner_name, " +
            objectRights(qvObjectTypeOrder, PERM_TYPE_ORDERS) + " AS perm_binary" + kOrderJoins +
            " WHERE banner_weights.object_id=? AND " + WeightsOf(qvObjectTypeOrder);
      request.args.push_back(objectId);
      sql += kByBannerName;
      break;
    case CWeightListMode::kCampaign:
      query->object = "Campaign";
      query->baseRights = 0;
      sql = kWeightColumns + std::string(kCampaignName) + " AS object_name, banners.banner_name, " +
            objectRights(qvObjectTypeCampaign, 0) + " AS perm_binary" + kCampaignJoins +
            " WHERE banner_weights.object_id=? AND " + WeightsOf(qvObjectTypeCampaign);
      request.args.push_back(objectId);
      sql += visibleZones() + kByBannerName;
      break;
    case CWeightListMode::kOwn: {
      // The list pages on the weights' keys and the banner names alone and
      // joins the rest to the shown weights. The halves share no row (their
      // object types differ). A union is ordered by its own columns; the
      // whole key of the weight comes last, so that no two rows tie (a
      // weight's banner may be gone).
      constexpr const char* kKeyOrder =
          " ORDER BY banner_name ASC, object_id ASC, object_type_id ASC, banner_id ASC";
      if (orderRights > 0 && pageRights > 0) {
        // Every weight is listed: the banners in name order, each with its
        // weights by object (banner_weights_banner_id_idx), and apart the
        // weights whose banner is gone. A database can then walk the list
        // in order instead of sorting every weight for each page. Without
        // such weights, the usual case, the walk is the whole list; with
        // them the banners come first, so that the union's name column
        // keeps their names' collation.
        //
        // A side count that failed is counted again here, so the page
        // shows this connection's failure.
        CListedWeights counts;
        if ((wholeListCounts == nullptr || !wholeListCounts->Take(&counts)) &&
            !CountListedWeights(connection, &counts)) {
          return false;
        }
        request.recordCount = counts.listed;
        sql = "SELECT banners.banner_name AS banner_name, banner_weights.object_id AS object_id, "
              "banner_weights.object_type_id AS object_type_id, banner_weights.banner_id AS banner_id "
              "FROM banners INNER JOIN banner_weights ON banner_weights.banner_id=banners.banner_id WHERE " +
              WeightsOfEitherOwner();
        if (counts.named < counts.listed) {
          sql += " UNION ALL SELECT NULL, banner_weights.object_id, banner_weights.object_type_id, "
                 "banner_weights.banner_id FROM banner_weights WHERE " + WeightsOfEitherOwner() +
                 " AND NOT EXISTS (SELECT 1 FROM banners WHERE banners.banner_id=banner_weights.banner_id)";
        }
        sql += kKeyOrder;
      } else {
        const std::string keyColumns =
            "SELECT banners.banner_name AS banner_name, banner_weights.object_id AS object_id, "
            "banner_weights.object_type_id AS object_type_id, banner_weights.banner_id AS banner_id "
            "FROM banner_weights LEFT JOIN banners ON banners.banner_id=banner_weights.banner_id";
        // The rights filter keeps only weights whose order or campaign is
        // there, so these are inner joins: a database may then start from
        // the caller's few orders or campaigns and look up their weights by
        // key, instead of walking every weight.
        sql = keyColumns;
        if (orderRights <= 0) sql += " INNER JOIN orders ON orders.order_id=banner_weights.object_id";
        sql += " WHERE " + WeightsOf(qvObjectTypeOrder);
        if (orderRights <= 0) sql += visibleOrders("orders.order_id");
        sql += " UNION ALL " + keyColumns;
        if (orderRights <= 0 || pageRights <= 0) {
          sql += " INNER JOIN campaigns ON campaigns.camp_id=banner_weights.object_id";
        }
        sql += " WHERE " + WeightsOf(qvObjectTypeCampaign);
        if (orderRights <= 0) sql += visibleOrders("campaigns.order_id");
        sql += visibleZones() + kKeyOrder;
      }
      // An order's weight names its order, a campaign's the campaign's order
      // and zone; the rights come from that order.
      const std::string weightOrderId =
          "(CASE WHEN " + WeightsOf(qvObjectTypeOrder) + " THEN orders.order_id ELSE campaigns.order_id END)";
      request.rowsHead =
          kWeightColumns + std::string("CASE WHEN ") + WeightsOf(qvObjectTypeOrder) + " THEN 'Order | ' || " +
          kOrderName + " ELSE 'Campaign | ' || " + kCampaignName + " END AS object_name, banners.banner_name, " +
          ManageableRowRights(weightOrderId, rights.GetPermittedOrderIds(adminRequest, LOGIN_ID_CURRENT, PERM_MANAGE),
                              &request.rowsArgs) +
          " AS perm_binary FROM (";
      request.rowsTail =
          ") shown INNER JOIN banner_weights ON banner_weights.object_id=shown.object_id "
          "AND banner_weights.object_type_id=shown.object_type_id AND banner_weights.banner_id=shown.banner_id "
          "LEFT JOIN banners ON banners.banner_id=banner_weights.banner_id "
          "LEFT JOIN campaigns ON " + WeightsOf(qvObjectTypeCampaign) +
          " AND campaigns.camp_id=banner_weights.object_id LEFT JOIN orders ON orders.order_id=(CASE WHEN " +
          WeightsOf(qvObjectTypeOrder) + " THEN banner_weights.object_id ELSE campaigns.order_id END) "
          "LEFT JOIN zones ON zones.zone_id=campaigns.zone_id "
          "ORDER BY banners.banner_name ASC, banner_weights.object_id ASC, banner_weights.object_type_id ASC, "
          "banner_weights.banner_id ASC";
      break;
    }
  }
  return true;
}

}  // namespace velmora
