/*
 * Writes the pages_tree and campaign_zones rows through small wrappers around
 * CAdoConnection::Execute and read-only forward recordsets. AddPageTreeRows binds WalkPageTree to
 * the database: ReadPageMaster supplies each master and InsertPageTreeRow writes each row, so the
 * walk itself needs no database. AddCampaignZones reads the booked zone, then replaces the
 * campaign's locked rows with one INSERT ... SELECT over pages_tree. AddCampaignZonesOfRange does
 * the same for a range of campaigns in two statements. Each function stops at the first failed
 * statement and returns false.
 */
#include "shared/db/derived_tables.h"

#include <set>

#include "shared/db/ado_recordset.h"

namespace velmora {
namespace {

bool Execute(CAdoConnection* connection, const char* sql, const CDbParams& args) {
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
  // With no row for the page, the master stays -1 and WalkPageTree ends without an error. Page 4
  // with the missing master 99 gets (4, 4) and (99, 4) this way.
  if (page.IsEOF()) return true;
  CDbValue master;
  if (!page.GetFieldValue("page_master_id", &master)) return false;
  if (!master.IsNull()) *lPageMasterId = master.AsLong();
  return true;
}

bool DeleteLockedRows(CAdoConnection* connection, int32_t lCampId) {
  // Only rows with camp_zone_locked other than 0 go; the derived rows carry kCampZoneLocked, -1,
  // so they are among them.
  return Execute(connection, "DELETE FROM campaign_zones WHERE camp_id=? AND camp_zone_locked<>0",
                 {lCampId});
}

}  // namespace

bool AddPageTreeRows(CAdoConnection* connection, int32_t lPageId, int32_t lPageMasterId) {
  return WalkPageTree(
      lPageId, lPageMasterId,
      [connection](int32_t page, int32_t* master) {
        return ReadPageMaster(connection, page, master);
      },
      [connection](int32_t master, int32_t page) {
        return InsertPageTreeRow(connection, master, page);
      });
}

bool WalkPageTree(int32_t lPageId, int32_t lPageMasterId, const CPageMasterReader& masterOf,
                  const CPageTreeRowWriter& write) {
  if (!write(lPageId, lPageId)) return false;
  if (lPageMasterId == -1) return true;
  // The page itself counts as written, so a page that is its own master stops right after its (P,
  // P) row.
  std::set<int32_t> written = {lPageId};
  int32_t current = lPageMasterId;
  while (true) {
    // For example, with pages 10 → 11 → 12 → 10 the walk writes (10, 10), (11, 10) and (12, 10).
    // The master of 12 is 10, already in the set, so it ends there.
    if (!written.insert(current).second) return true;  // a cycle: P is above itself
    if (!write(current, lPageId)) return false;
    // A master of 0 or below gets its row but is never looked up.
    if (current <= 0) return true;
    int32_t next = -1;
    if (!masterOf(current, &next)) return false;
    if (next == -1) return true;
    current = next;
  }
}

bool AddCampaignZones(CAdoConnection* connection, int32_t lCampId, int32_t lZoneId,
                      int16_t nSubZonesActive, int16_t nLocked) {
  // Without sub-zones the zone is never read, so a campaign on a missing zone still gets its
  // booked row.
  if (nSubZonesActive == 0) {
    return DeleteLockedRows(connection, lCampId) &&
           Execute(connection,
                   "INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) VALUES (?, ?, ?)",
                   {lCampId, lZoneId, nLocked});
  }
  // The pages_tree subquery on the zone's page yields that page through its (P, P) row and every
  // page below it. The booked zone matches zone_id=? even when its master flag is off.
  CDbValue pageId;
  CDbValue pagePositionId;
  {
    CAdoRecordset zone(connection);
    if (!zone.Open("SELECT page_id, page_position_id FROM zones WHERE zone_id=?",
                   CDbParams{lZoneId}, connection, adOpenForwardOnly, adLockReadOnly)) {
      return false;
    }
    // This returns before the delete, so a campaign on a missing zone keeps its old rows.
    if (zone.IsEOF()) return true;  // a campaign on a zone that is gone serves nowhere
    if (!zone.GetFieldValue("page_id", &pageId) ||
        !zone.GetFieldValue("page_position_id", &pagePositionId)) {
      return false;
    }
  }
  // The two constants are cast so that the server database knows their type
  // in the select list.
  return DeleteLockedRows(connection, lCampId) &&
         Execute(connection,
                 "INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) "
                 "SELECT CAST(? AS INTEGER) AS camp_id, zones.zone_id, CAST(? AS SMALLINT) AS "
                 "camp_zone_locked FROM zones WHERE page_id IN (SELECT page_id FROM pages_tree "
                 "WHERE page_master_id=?) AND page_position_id=? AND (zone_id=? OR "
                 "zone_master_zones_active<>0)",
                 {lCampId, nLocked, pageId.AsLong(), pagePositionId.AsLong(), lZoneId});
}

// Campaigns without sub-zones are copied as booked. For the others, the inner join drops any
// campaign whose zone row is missing, so it gets no rows.
bool AddCampaignZonesOfRange(CAdoConnection* connection, int32_t lFirstCampId, int32_t lLastCampId,
                             int16_t nLocked) {
  // The two forms of AddCampaignZones, each for every campaign of the range
  // that takes it: its own zone, or the zones of its zone's page position on
  // the pages below that zone's page.
  return Execute(connection,
                 "INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) "
                 "SELECT camp_id, zone_id, CAST(? AS SMALLINT) FROM campaigns "
                 "WHERE camp_id BETWEEN ? AND ? AND camp_sub_zones_active = 0",
                 {nLocked, lFirstCampId, lLastCampId}) &&
         Execute(connection,
                 "INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) "
                 "SELECT c.camp_id, zones.zone_id, CAST(? AS SMALLINT) FROM campaigns AS c "
                 "INNER JOIN zones AS booked ON booked.zone_id = c.zone_id "
                 "INNER JOIN zones ON zones.page_position_id = booked.page_position_id "
                 "WHERE c.camp_id BETWEEN ? AND ? AND c.camp_sub_zones_active <> 0 "
                 "AND zones.page_id IN (SELECT page_id FROM pages_tree WHERE page_master_id = "
                 "booked.page_id) AND (zones.zone_id = c.zone_id OR zones.zone_master_zones_active "
                 "<> 0)",
                 {nLocked, lFirstCampId, lLastCampId});
}

}  // namespace velmora
