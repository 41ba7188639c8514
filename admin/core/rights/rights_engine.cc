/*
 * Answers rights questions for one login by OR-ing perm_binary values from an in-memory copy of
 * its login_permissions rows. Rows() reads that copy lazily on the first question and keys it by
 * permission type, object type and object id. Upward questions go through GetObjectRights, which
 * maps zones to their page, campaigns to their order and banners to the orders and campaigns that
 * weigh them. Downward questions walk existing objects through GetChildRights and
 * GetDirectChildRights. Both end in GetPermission lookups on the cached map, and the walks first
 * consult ObjectsWithRows so that a login without single-object rows of a type triggers no query.
 */
#include "admin/core/rights/rights_engine.h"

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/row_reading.h"

namespace velmora {

// Every public entry checks this before calling Rows(), so LOGIN_ID_NONE never causes a query.
bool CRightsEngine::OwnsNoRows() const { return m_loginId == LOGIN_ID_NONE; }

const std::map<CRightsEngine::RowKey, int32_t>& CRightsEngine::Rows() {
  // m_rowsRead is set before the query, so a failed or cleared read is never retried. The engine
  // keeps answering from the empty map for the rest of its life.
  if (m_rowsRead || OwnsNoRows()) return m_rows;
  m_rowsRead = true;
  CAdoRecordset recordset(&m_connection);
  if (!OpenRows(&recordset, m_connection,
                "SELECT perm_type_id, object_type_id, object_id, perm_binary "
                "FROM login_permissions WHERE login_id=?",
                CDbParams{m_loginId})) {
    return m_rows;
  }
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t permType = 0;
    int32_t objectType = 0;
    int32_t objectId = 0;
    int32_t rights = 0;
    if (!ReadLong(recordset, "perm_type_id", &permType) ||
        !ReadLong(recordset, "object_type_id", &objectType) ||
        !ReadLong(recordset, "object_id", &objectId) ||
        !ReadLong(recordset, "perm_binary", &rights)) {
      // When any column cannot be read, every row read so far is discarded, not just this one. A
      // bad row thus leaves the login with no rights rather than a partial set.
      m_rows.clear();
      break;
    }
    // No question names a type beyond 255, so such a row reaches nothing.
    if (permType < 0 || permType > 255 || objectType < 0 || objectType > 255) continue;
    // emplace keeps the first row when the same key comes twice, so a duplicate row adds nothing.
    m_rows.emplace(RowKey{static_cast<uint8_t>(permType), static_cast<uint8_t>(objectType),
                          objectId},
                   rights);
  }
  return m_rows;
}

int32_t CRightsEngine::GetPermission(int32_t objectId, uint8_t objectType, uint8_t permType) {
  if (OwnsNoRows()) return 0;
  const auto& rows = Rows();
  // Example: a row stored as (PERM_TYPE_PAGES, qvObjectTypePage, 7) answers only GetPermission(7,
  // qvObjectTypePage, PERM_TYPE_PAGES). The same object under another permission type is a
  // different key.
  const auto row = rows.find(RowKey{permType, objectType, objectId});
  return row == rows.end() ? 0 : row->second;
}

CIdList CRightsEngine::ObjectsWithRows(uint8_t objectType, uint8_t permType) {
  CIdList ids;
  if (OwnsNoRows()) return ids;
  const auto& rows = Rows();
  // Keys sort by permission type, then object type, then id. Starting at id 0 and stopping when
  // either type changes yields this pair's ids in ascending order. The -1 rows for all objects
  // sort before the start and are skipped.
  for (auto row = rows.lower_bound(RowKey{permType, objectType, 0});
       row != rows.end() && std::get<0>(row->first) == permType &&
       std::get<1>(row->first) == objectType;
       ++row) {
    ids.push_back(std::get<2>(row->first));
  }
  return ids;
}

// ---- Rights on an object ----------------------------------------------

int32_t CRightsEngine::GetObjectRights(int32_t objectId, uint8_t objectType) {
  if (OwnsNoRows()) return 0;
  switch (objectType) {
    case qvObjectTypeAll:
      return GetPermission(-1, qvObjectTypeAll, PERM_TYPE_ALL);
    case qvObjectTypeAdvertiser:
      return AdvertiserRights(objectId);
    case qvObjectTypeOrder:
      return OrderRights(objectId);
    case qvObjectTypeCampaign:
      // A campaign has the rights of its order.
      if (objectId < 0) return GetRightsOrBelow(-1, qvObjectTypeAdvertiser);
      return OrderRights(m_lookups.GetCampaignOrderId(objectId));
    case qvObjectTypeBanner:
      if (objectId < 0) return GetRightsOrBelow(-1, qvObjectTypeAdvertiser);
      return BannerRights(objectId);
    case qvObjectTypePage:
      return PageRights(objectId);
    case qvObjectTypeZone:
      // A zone has the rights of its page.
      if (objectId < 0) return GetRightsOrBelow(-1, qvObjectTypePage);
      return PageRights(m_lookups.GetZonePageId(objectId));
    default:
      return 0;
  }
}

int32_t CRightsEngine::AdvertiserRights(int32_t adId) {
  int32_t rights = GetPermission(-1, qvObjectTypeAll, PERM_TYPE_ALL) |
                   GetPermission(-1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  // adId -1 takes only the global and all-advertisers rows. With adId 5, a row on advertiser 5 is
  // OR-ed in as well.
  if (adId >= 0) rights |= GetPermission(adId, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  return rights;
}

// A missing order (kNoObjectId) finds no advertiser and no row of its own,
// so only the general rows count.
int32_t CRightsEngine::OrderRights(int32_t orderId) {
  // Example: with a row of 1 on advertiser 5 and a row of 2 on order 51 of advertiser 5,
  // OrderRights(51) is 3, while another order of advertiser 5 gets 1.
  int32_t rights = GetPermission(-1, qvObjectTypeAll, PERM_TYPE_ALL) |
                   GetPermission(-1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS) |
                   GetPermission(m_lookups.GetOrderAdId(orderId), qvObjectTypeAdvertiser,
                                 PERM_TYPE_ADVERTISERS) |
                   GetPermission(-1, qvObjectTypeOrder, PERM_TYPE_ORDERS);
  if (orderId >= 0) rights |= GetPermission(orderId, qvObjectTypeOrder, PERM_TYPE_ORDERS);
  return rights;
}

// A page row reaches the page and every page below it, so a page gets the
// rows of its whole master chain.
int32_t CRightsEngine::PageRights(int32_t pageId) {
  int32_t rights = GetPermission(-1, qvObjectTypeAll, PERM_TYPE_ALL) |
                   GetPermission(-1, qvObjectTypePage, PERM_TYPE_PAGES);
  // The chain is looked up only when the login holds some single-page row, so a login without page
  // rows pays no lookup.
  if (pageId >= 0 && !ObjectsWithRows(qvObjectTypePage, PERM_TYPE_PAGES).empty()) {
    rights |= PageRowsOf(m_lookups.GetExistingPageChain(pageId));
  }
  return rights;
}

int32_t UnweightedBannerRights(int32_t rightsOrBelow, bool managesAllAdvertisers, bool wroteIt) {
  // When CanManage(rightsOrBelow) holds and the login neither manages all advertisers nor wrote
  // the banner, every PERM_MANAGE bit is cleared and PERM_READ is set. In every other case the
  // value passes through unchanged.
  if (!CanManage(rightsOrBelow) || managesAllAdvertisers || wroteIt) return rightsOrBelow;
  return (rightsOrBelow & ~PERM_MANAGE) | PERM_READ;
}

// A banner belongs to the orders and campaigns that weigh it.
int32_t CRightsEngine::BannerRights(int32_t bannerId) {
  CAdoRecordset recordset(&m_connection);
  if (!OpenRows(&recordset, m_connection, "SELECT * FROM banner_weights WHERE banner_id=?",
                CDbParams{bannerId})) {
    return 0;
  }
  // No weight row means the banner is weighted nowhere. A failed query has already returned 0
  // above, so the two cases stay apart.
  if (recordset.IsEOF()) {
    const int32_t rightsOrBelow = GetRightsOrBelow(-1, qvObjectTypeAdvertiser);
    // AdvertiserRights(-1) holds only the global and all-advertisers rows, so rows on single
    // advertisers or orders never count as managing all.
    const bool managesAll = CanManage(AdvertiserRights(-1));
    // The writer is read only when it decides.
    const bool wroteIt = CanManage(rightsOrBelow) && !managesAll &&
                         m_lookups.GetBannerWriterId(bannerId) == m_loginId;
    return UnweightedBannerRights(rightsOrBelow, managesAll, wroteIt);
  }
  int32_t rights = 0;
  // Each weight row adds the rights of its own object, and weights on other object types add
  // nothing. An unreadable weight row ends the loop, keeping what was OR-ed so far.
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t objectId = 0;
    int32_t objectType = 0;
    if (!ReadLong(recordset, "object_id", &objectId) ||
        !ReadLong(recordset, "object_type_id", &objectType)) {
      break;
    }
    if (objectType == qvObjectTypeOrder) {
      rights |= OrderRights(objectId);
    } else if (objectType == qvObjectTypeCampaign) {
      rights |= WeightedCampaignRights(objectId);
    }
  }
  return rights;
}

// A weight on a campaign counts only for a login that may see the
// campaign's zone, whatever it holds on the campaign's order.
int32_t CRightsEngine::WeightedCampaignRights(int32_t campaignId) {
  const int32_t zoneRights =
      GetObjectRights(m_lookups.GetCampaignZoneId(campaignId), qvObjectTypeZone);
  // The zone is checked first, so a weight whose zone the login cannot see costs no order lookup.
  // Zone rights <= 0 drop the weight entirely.
  if (zoneRights <= 0) return 0;
  return GetObjectRights(campaignId, qvObjectTypeCampaign);
}

// ---- Rights below an object -----------------------------------------------

int32_t CRightsEngine::GetRightsOrBelow(int32_t objectId, uint8_t objectType) {
  if (OwnsNoRows()) return 0;
  return GetObjectRights(objectId, objectType) | GetChildRights(objectId, objectType);
}

int32_t CRightsEngine::GetChildRights(int32_t objectId, uint8_t objectType) {
  if (OwnsNoRows()) return 0;
  switch (objectType) {
    case qvObjectTypeAdvertiser:
      // Only exactly -1 means all advertisers. Any other id, even another negative one, is treated
      // as a single advertiser.
      return objectId == -1 ? AllAdvertiserChildRights() : AdvertiserChildRights(objectId);
    case qvObjectTypePage:
      if (objectId == -1) return AllPageRows();
      // Ids below -1 name no page and get 0. The pages below an id are read only when the login
      // holds some single-page row.
      if (objectId < -1 || ObjectsWithRows(qvObjectTypePage, PERM_TYPE_PAGES).empty()) return 0;
      return PageRowsOf(m_lookups.GetExistingPagesBelow(objectId));
    case qvObjectTypeAll:
      // For the whole system this takes both all-of-type rows and the rows of every existing
      // advertiser, order and page. The global row itself is not part of it.
      return GetPermission(-1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS) |
             AllAdvertiserChildRights() | GetPermission(-1, qvObjectTypePage, PERM_TYPE_PAGES) |
             AllPageRows();
    default:
      return 0;
  }
}

// Each advertiser's row and everything below it: the all-orders row counts
// as soon as one advertiser exists, and an order's row while the order's
// advertiser exists.
int32_t CRightsEngine::AllAdvertiserChildRights() {
  int32_t rights = 0;
  const int32_t allOrders = GetPermission(-1, qvObjectTypeOrder, PERM_TYPE_ORDERS);
  if (allOrders != 0) {
    CAdoRecordset recordset(&m_connection);
    // If this probe fails, the all-orders row is left out and the walk goes on with the single
    // rows.
    if (OpenRows(&recordset, m_connection, "SELECT ad_id FROM advertisers LIMIT 1", {}) &&
        !recordset.IsEOF()) {
      rights |= allOrders;
    }
  }
  rights |= RowsOfExisting("SELECT ad_id FROM advertisers WHERE ad_id",
                           ObjectsWithRows(qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS), "ad_id",
                           qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  rights |= RowsOfExisting(
      "SELECT orders.order_id FROM orders "
      "INNER JOIN advertisers ON advertisers.ad_id=orders.ad_id WHERE orders.order_id",
      ObjectsWithRows(qvObjectTypeOrder, PERM_TYPE_ORDERS), "order_id", qvObjectTypeOrder,
      PERM_TYPE_ORDERS);
  return rights;
}

int32_t CRightsEngine::AdvertiserChildRights(int32_t adId) {
  // Unlike the all-advertisers case, the all-orders row counts here whether or not adId exists.
  // The orders of adId are read only when the login holds single-order rows.
  return GetPermission(-1, qvObjectTypeOrder, PERM_TYPE_ORDERS) |
         RowsOfEach("SELECT * FROM orders WHERE ad_id=? ORDER BY order_id ASC", CDbParams{adId},
                    "order_id", qvObjectTypeOrder, PERM_TYPE_ORDERS);
}

int32_t CRightsEngine::AllPageRows() {
  return RowsOfExisting("SELECT page_id FROM pages WHERE page_id",
                        ObjectsWithRows(qvObjectTypePage, PERM_TYPE_PAGES), "page_id",
                        qvObjectTypePage, PERM_TYPE_PAGES);
}

int32_t CRightsEngine::PageRowsOf(const CIdList& pages) {
  int32_t rights = 0;
  for (const int32_t page : pages) rights |= GetPermission(page, qvObjectTypePage, PERM_TYPE_PAGES);
  return rights;
}

int32_t CRightsEngine::GetDirectChildRights(int32_t objectId, uint8_t objectType) {
  if (OwnsNoRows()) return 0;
  // One level below the whole system are only the all-advertisers, all-orders and all-pages rows,
  // not the row of any single object.
  if (objectType == qvObjectTypeAll) {
    return GetPermission(-1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS) |
           GetPermission(-1, qvObjectTypeOrder, PERM_TYPE_ORDERS) |
           GetPermission(-1, qvObjectTypePage, PERM_TYPE_PAGES);
  }
  if (objectType == qvObjectTypeAdvertiser && objectId == -1) {
    return RowsOfEach("SELECT * FROM advertisers ORDER BY ad_id ASC", {}, "ad_id",
                      qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  }
  if (objectType == qvObjectTypeAdvertiser) {
    return RowsOfEach("SELECT * FROM orders WHERE ad_id=? ORDER BY order_id ASC",
                      CDbParams{objectId}, "order_id", qvObjectTypeOrder, PERM_TYPE_ORDERS);
  }
  if (objectType == qvObjectTypeOrder && objectId == -1) {
    return RowsOfEach("SELECT * FROM orders ORDER BY order_id ASC", {}, "order_id",
                      qvObjectTypeOrder, PERM_TYPE_ORDERS);
  }
  // Pages, single orders and every other object type have no direct children here and answer 0.
  return 0;
}

int32_t CRightsEngine::RowsOfEach(const std::string& sql, const CDbParams& args, const char* column,
                                  uint8_t objectType, uint8_t permType) {
  if (ObjectsWithRows(objectType, permType).empty()) return 0;
  CAdoRecordset recordset(&m_connection);
  // A failed query gives 0. An unreadable id ends the loop, keeping what was OR-ed so far.
  if (!OpenRows(&recordset, m_connection, sql, args)) return 0;
  int32_t rights = 0;
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t id = 0;
    if (!ReadLong(recordset, column, &id)) break;
    rights |= GetPermission(id, objectType, permType);
  }
  return rights;
}

int32_t CRightsEngine::RowsOfExisting(const std::string& sql, const CIdList& ids,
                                      const char* column, uint8_t objectType, uint8_t permType) {
  // An empty id list returns before any SQL is built, which would otherwise end in an empty IN
  // list.
  if (ids.empty()) return 0;
  CDbParams args;
  // Example: "SELECT page_id FROM pages WHERE page_id" with ids {7, 9} becomes that text plus an
  // IN list of the two ids bound as parameters. Only the ids read back are then checked against
  // their rows.
  return RowsOfEach(sql + " IN (" + BindIdList(ids, &args) + ")", args, column, objectType,
                    permType);
}

int32_t CRightsEngine::GetPermTypeRights(uint8_t permType) {
  if (OwnsNoRows()) return 0;
  int32_t rights = 0;
  for (const auto& [key, value] : Rows()) {
    // Every row of the type counts here, whatever its object type or object, and whether or not
    // that object still exists.
    if (std::get<0>(key) == permType) rights |= value;
  }
  return rights;
}

}  // namespace velmora
