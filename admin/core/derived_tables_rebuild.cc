#include "admin/core/derived_tables_rebuild.h"

#include <set>

#include "shared/db/ado_recordset.h"

namespace velmora {
namespace {

// Page ids a page's walk up the tree has written as its masters (the page
// itself included), so that a cycle ends the walk.
using WrittenMasters = std::set<int32_t>;

// Campaigns per progress step of campaign_zones.
constexpr int kCampaignsPerProgressStep = 10;

bool Execute(CAdoConnection* connection, const char* sql, const CDbParams& args = {}) {
  int32_t recordsAffected = 0;
  return connection->Execute(sql, args, &recordsAffected);
}

bool InsertPageTreeRow(CAdoConnection* connection, int32_t lPageMasterId, int32_t lPageId) {
  return Execute(connection, "INSERT INTO pages_tree (page_master_id, page_id) VALUES (?, ?)",
                 {lPageMasterId, lPageId});
}

// The master of page `lPageId` as *lPageMasterId; -1 when the page has no
// row or no master. False after a database error.
bool ReadPageMaster(CAdoConnection* connection, int32_t lPageId, int32_t* lPageMasterId) {
  *lPageMasterId = -1;
  CAdoRecordset page(connection);
  if (!page.Open("SELECT * FROM pages WHERE page_id=?", CDbParams{lPageId}, connection,
                 adOpenForwardOnly, adLockReadOnly)) {
    return false;
  }
  if (page.IsEOF()) return true;
  CDbValue master;
  if (!page.GetFieldValue("page_master_id", &master)) return false;
  if (!master.IsNull()) *lPageMasterId = master.AsLong();
  return true;
}

// The rows of page P with master M (-1 for a top page): (P, P), (M, P) and
// (A, P) for each master A further up, read from pages. False after a
// database error.
bool AddPageTreeRows(CAdoConnection* connection, int32_t lPageId, int32_t lPageMasterId) {
  if (!InsertPageTreeRow(connection, lPageId, lPageId)) return false;
  if (lPageMasterId == -1) return true;
  WrittenMasters written = {lPageId};
  int32_t current = lPageMasterId;
  while (true) {
    if (!written.insert(current).second) return true;  // a cycle: P is above itself
    if (!InsertPageTreeRow(connection, current, lPageId)) return false;
    if (current <= 0) return true;
    int32_t next = -1;
    if (!ReadPageMaster(connection, current, &next)) return false;
    if (next == -1) return true;
    current = next;
  }
}

// The campaign_zones rows of campaign K booked on zone Z with sub-zones flag
// S, each with camp_zone_locked L. False after a database error.
bool AddCampaignZones(CAdoConnection* connection, int32_t lCampId, int32_t lZoneId,
                      int16_t nSubZonesActive, int16_t nLocked) {
  if (nSubZonesActive == 0) {
    return Execute(connection, "DELETE FROM campaign_zones WHERE camp_id=? AND camp_zone_locked<>0",
                   {lCampId}) &&
           Execute(connection,
                   "INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) VALUES (?, ?, ?)",
                   {lCampId, lZoneId, nLocked});
  }
  CAdoRecordset zone(connection);
  if (!zone.Open("SELECT page_id, page_position_id FROM zones WHERE zone_id=?", CDbParams{lZoneId},
                 connection, adOpenForwardOnly, adLockReadOnly)) {
    return false;
  }
  if (zone.IsEOF()) return true;  // a campaign on a zone that is gone serves nowhere
  CDbValue pageId;
  CDbValue pagePositionId;
  if (!zone.GetFieldValue("page_id", &pageId) ||
      !zone.GetFieldValue("page_position_id", &pagePositionId)) {
    return false;
  }
  // The two constants are cast so that the server database knows their type
  // in the select list.
  return Execute(connection, "DELETE FROM campaign_zones WHERE camp_id=? AND camp_zone_locked<>0",
                 {lCampId}) &&
         Execute(connection,
                 "INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) "
                 "SELECT CAST(? AS INTEGER) AS camp_id, zones.zone_id, CAST(? AS SMALLINT) AS "
                 "camp_zone_locked FROM zones WHERE page_id IN (SELECT page_id FROM pages_tree "
                 "WHERE page_master_id=?) AND page_position_id=? AND (zone_id=? OR "
                 "zone_master_zones_active<>0)",
                 {lCampId, nLocked, pageId.AsLong(), pagePositionId.AsLong(), lZoneId});
}

bool FillPagesTree(CAdoConnection* connection, const RebuildProgress& progress) {
  if (!Execute(connection, "DELETE FROM pages_tree") ||
      !InsertPageTreeRow(connection, 0, 0)) {
    return false;
  }
  CAdoRecordset pages(connection);
  if (!pages.Open("SELECT * FROM pages WHERE page_id>0 ORDER BY page_id ASC", CDbParams{},
                  connection, adOpenForwardOnly, adLockReadOnly)) {
    return false;
  }
  for (; !pages.IsEOF(); pages.MoveNext()) {
    progress();
    CDbValue pageId;
    CDbValue master;
    if (!pages.GetFieldValue("page_id", &pageId) ||
        !pages.GetFieldValue("page_master_id", &master) ||
        !AddPageTreeRows(connection, pageId.AsLong(), master.IsNull() ? -1 : master.AsLong())) {
      return false;
    }
  }
  return true;
}

bool FillCampaignZones(CAdoConnection* connection, const RebuildProgress& progress) {
  if (!Execute(connection, "DELETE FROM campaign_zones")) return false;
  CAdoRecordset campaigns(connection);
  if (!campaigns.Open("SELECT * FROM campaigns ORDER BY camp_id ASC, zone_id ASC", CDbParams{},
                      connection, adOpenForwardOnly, adLockReadOnly)) {
    return false;
  }
  int campaignCount = 0;
  for (; !campaigns.IsEOF(); campaigns.MoveNext()) {
    CDbValue campId;
    CDbValue zoneId;
    CDbValue subZones;
    if (!campaigns.GetFieldValue("camp_id", &campId) ||
        !campaigns.GetFieldValue("zone_id", &zoneId) ||
        !campaigns.GetFieldValue("camp_sub_zones_active", &subZones) ||
        !AddCampaignZones(connection, campId.AsLong(), zoneId.AsLong(),
                          static_cast<int16_t>(subZones.AsLong()), kCampZoneLocked)) {
      return false;
    }
    if (++campaignCount % kCampaignsPerProgressStep == 0) progress();
  }
  return true;
}

// Runs `fill` in one transaction: committed when it succeeds, rolled back
// when it fails.
bool InOneTransaction(CAdoConnection* connection,
                      bool (*fill)(CAdoConnection*, const RebuildProgress&),
                      const RebuildProgress& progress) {
  if (!connection->BeginTrans()) return false;
  if (!fill(connection, progress)) {
    connection->RollbackTrans();
    return false;
  }
  return connection->CommitTrans();
}

}  // namespace

bool RebuildPagesTree(CAdoConnection* connection, const RebuildProgress& progress) {
  return InOneTransaction(connection, &FillPagesTree, progress);
}

bool RebuildCampaignZones(CAdoConnection* connection, const RebuildProgress& progress) {
  return InOneTransaction(connection, &FillCampaignZones, progress);
}

}  // namespace velmora
