#include "admin/core/rights/permitted_ids.h"

#include <algorithm>

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/base/serial_plans.h"

namespace velmora {

// The login's rows for single objects of one type whose rights pass the mask.
bool CPermittedIds::AddGrantedObjects(uint8_t permType, uint8_t objectType, int32_t mask,
                                      CIdSet* ids) {
  CAdoRecordset recordset(&m_connection);
  if (!OpenRows(&recordset, m_connection,
                "SELECT * FROM login_permissions WHERE login_id=? AND perm_type_id=? "
                "AND object_id>? AND object_type_id=?",
                CDbParams{m_loginId, int{permType}, -1, int{objectType}})) {
    return false;
  }
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t objectId = 0;
    int32_t rights = 0;
    if (!ReadLong(recordset, "object_id", &objectId) ||
        !ReadLong(recordset, "perm_binary", &rights)) {
      return false;
    }
    if ((mask & rights) > 0) ids->Add(objectId);
  }
  return true;
}

bool CPermittedIds::AddColumn(const std::string& sql, const CDbParams& args, const char* column,
                              CIdSet* ids) {
  CAdoRecordset recordset(&m_connection);
  if (!OpenRows(&recordset, m_connection, sql, args)) return false;
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t id = 0;
    if (!ReadLong(recordset, column, &id)) return false;
    ids->Add(id);
  }
  return true;
}

std::string CPermittedIds::GetPermittedAdIds(int32_t mask) {
  CIdSet ads;
  if (!AddGrantedObjects(PERM_TYPE_ADVERTISERS, qvObjectTypeAdvertiser, mask, &ads)) {
    return std::string(kNoPermittedIds);
  }
  return FormatPermittedIds(ads.Ids());
}

// An advertiser row reaches every order of the advertiser.
bool CPermittedIds::AddPermittedOrders(int32_t mask, CIdSet* ids) {
  CIdSet ads;
  if (!AddGrantedObjects(PERM_TYPE_ADVERTISERS, qvObjectTypeAdvertiser, mask, &ads)) return false;
  for (const int32_t adId : ads.Ids()) {
    if (!AddColumn("SELECT * FROM orders WHERE ad_id=?", CDbParams{adId}, "order_id", ids)) {
      return false;
    }
  }
  return AddGrantedObjects(PERM_TYPE_ORDERS, qvObjectTypeOrder, mask, ids);
}

std::string CPermittedIds::GetPermittedOrderIds(int32_t mask) {
  CIdSet orders;
  if (!AddPermittedOrders(mask, &orders)) return std::string(kNoPermittedIds);
  return FormatPermittedIds(orders.Ids());
}

// A page row reaches the page and every page below it; of those, the pages
// that still exist are listed, each subtree in ascending order.
bool CPermittedIds::AddPermittedPages(int32_t mask, CIdSet* ids) {
  CIdSet granted;
  if (!AddGrantedObjects(PERM_TYPE_PAGES, qvObjectTypePage, mask, &granted)) return false;
  for (const int32_t pageId : granted.Ids()) {
    CIdList subtree = m_lookups.GetExistingPagesBelow(pageId);
    if (m_lookups.ObjectExists(pageId, qvObjectTypePage)) subtree.push_back(pageId);
    std::sort(subtree.begin(), subtree.end());
    for (const int32_t page : subtree) ids->Add(page);
  }
  return true;
}

std::string CPermittedIds::GetPermittedPageIds(int32_t mask) {
  CIdSet pages;
  if (!AddPermittedPages(mask, &pages)) return std::string(kNoPermittedIds);
  return FormatPermittedIds(pages.Ids());
}

std::string CPermittedIds::GetPermittedZoneIds(int32_t mask) {
  CIdSet pages;
  if (!AddPermittedPages(mask, &pages) || pages.Empty()) return std::string(kNoPermittedIds);
  CDbParams args;
  const std::string sql =
      "SELECT * FROM zones WHERE page_id IN (" + BindIdList(pages.Ids(), &args) + ")";
  CIdSet zones;
  if (!AddColumn(sql, args, "zone_id", &zones)) return std::string(kNoPermittedIds);
  return FormatPermittedIds(zones.Ids());
}

std::string CPermittedIds::GetPermittedBannerIds(int32_t mask) {
  const std::string failed(kNoPermittedIds);
  CIdSet banners;
  // Banners weighted nowhere have the rights UnweightedBannerRights gives:
  // those the login wrote last pass the mask when its rights on or below
  // advertisers do, the others perhaps only to be read. On the server
  // database the statement walks the banner keys along the weights' banner
  // index (a merge anti join), with hash joins and parallel workers ruled
  // out: left to itself the planner hashes every weight, which costs more
  // than the walk, and far more with parallel workers on a busy server.
  const int32_t rightsOrBelow = m_rights.GetRightsOrBelow(-1, qvObjectTypeAdvertiser);
  if ((mask & rightsOrBelow) > 0) {
    const bool managesAll = CanManage(m_rights.GetObjectRights(-1, qvObjectTypeAdvertiser));
    std::string sql =
        "SELECT banner_id FROM banners WHERE NOT EXISTS (SELECT 1 FROM banner_weights "
        "WHERE banner_weights.banner_id=banners.banner_id)";
    CDbParams args;
    if ((mask & UnweightedBannerRights(rightsOrBelow, managesAll, false)) == 0) {
      sql += " AND writer_id=?";
      args.emplace_back(m_loginId);
    }
    const CSerialPlans serial(m_connection, CSerialPlans::Avoid::kHashJoins);
    if (!AddColumn(sql, args, "banner_id", &banners)) return failed;
  }

  const std::string orders = GetPermittedOrderIds(mask);
  // Without an order there is no weight to follow.
  if (orders == kNoPermittedIds) return FormatPermittedIds(banners.Ids());
  CDbParams args;
  std::string sql = "SELECT * FROM banner_weights WHERE object_id IN (" +
                    BindIdList(orders, &args) + ") AND object_type_id=?";
  args.emplace_back(int{qvObjectTypeOrder});
  if (!AddColumn(sql, args, "banner_id", &banners)) return failed;

  // Weights on campaigns of those orders count only on zones the login may
  // see, whatever the mask.
  args.clear();
  sql =
      "SELECT * FROM banner_weights INNER JOIN campaigns ON "
      "banner_weights.object_id=campaigns.camp_id WHERE campaigns.order_id IN (" +
      BindIdList(orders, &args) + ") AND object_type_id=?";
  args.emplace_back(int{qvObjectTypeCampaign});
  if (m_rights.GetObjectRights(-1, qvObjectTypePage) < 1) {
    sql += " AND campaigns.zone_id IN (" + BindIdList(GetPermittedZoneIds(PERM_ANY), &args) + ")";
  }
  if (!AddColumn(sql, args, "banner_id", &banners)) return failed;
  return FormatPermittedIds(banners.Ids());
}

}  // namespace velmora
