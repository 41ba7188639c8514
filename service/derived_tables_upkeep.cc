#include "service/derived_tables_upkeep.h"

#include <set>

#include "service/ad_model.h"
#include "service/model_loader.h"
#include "shared/db/service_connection.h"
#include "shared/db/tables/service_tables.h"

namespace velmora {

namespace {

// What every statement here writes into campaign_zones.camp_zone_locked.
constexpr int16_t kLockedByService = -1;

void ExecuteUpkeep(const char* sql, const CDbParams& args) {
  CAdoConnection connection;
  if (!OpenServiceConnection(&connection)) return;
  int32_t recordsAffected = 0;
  connection.Execute(sql, args, &recordsAffected);
  connection.Close();
}

// Opens the rows of one object on a connection of the recordset's own;
// true when there is a row.
bool OpenObjectRow(CAdoRecordset& recordset, const char* sql, int32_t id) {
  return recordset.Open(sql, {id}, nullptr, adOpenForwardOnly, adLockReadOnly) &&
         !recordset.IsEOF();
}

// The page's row: false when there is none; *lPageMasterId -1 for a top
// page, read as the loader reads it.
bool ReadPageMaster(int32_t lPageId, int32_t* lPageMasterId) {
  CPages rs;
  if (!OpenObjectRow(rs, "SELECT * FROM pages WHERE page_id=?", lPageId)) return false;
  CPage page;
  CopyColumns(rs, page);
  *lPageMasterId = page.m_lPageMasterId;
  return true;
}

// The campaign, zone and sub-zones flag of each campaign row a query gives.
struct CCampaignBooking {
  int32_t lCampId;
  int32_t lZoneId;
  int16_t nCampSubZonesActive;
};

// `sql` selects campaigns rows; the two view counts the class binds after
// them are appended as constants.
std::vector<CCampaignBooking> ReadCampaignBookings(const char* sql, const CDbParams& args) {
  std::vector<CCampaignBooking> bookings;
  CCampaigns rs;
  if (rs.Open(sql, args, nullptr, adOpenForwardOnly, adLockReadOnly)) {
    for (; !rs.IsEOF(); rs.MoveNext()) {
      bookings.push_back({rs.camp_id, rs.zone_id, rs.camp_sub_zones_active});
    }
  }
  return bookings;
}

}  // namespace

std::vector<int32_t> ReadPagesBelow(int32_t lPageMasterId) {
  std::vector<int32_t> pages;
  CPagesTree rs;
  if (rs.Open("SELECT * FROM pages_tree WHERE page_master_id=?", {lPageMasterId}, nullptr,
              adOpenForwardOnly, adLockReadOnly)) {
    for (; !rs.IsEOF(); rs.MoveNext()) pages.push_back(rs.page_id);
  }
  return pages;
}

void WriteCampaignZones(int32_t lCampId, int32_t lZoneId, int16_t nCampSubZonesActive) {
  if (nCampSubZonesActive == 0) {
    ExecuteUpkeep(
        "INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) VALUES (?, ?, ?)",
        {lCampId, lZoneId, kLockedByService});
    return;
  }
  int32_t lPageId = 0;
  int32_t lPagePositionId = 0;
  {
    CZones zone;
    if (!OpenObjectRow(zone, "SELECT * FROM zones WHERE zone_id=?", lZoneId)) return;
    lPageId = zone.page_id;
    lPagePositionId = zone.page_position_id;
  }
  ExecuteUpkeep(
      "INSERT INTO campaign_zones SELECT ? AS camp_id, z.zone_id AS zone_id, ? AS camp_zone_locked "
      "FROM zones AS z WHERE page_id IN (SELECT page_id FROM pages_tree WHERE page_master_id=?) "
      "AND page_position_id=?",
      {lCampId, kLockedByService, lPageId, lPagePositionId});
}

void DeleteCampaignZoneRows(int32_t lCampId) {
  ExecuteUpkeep("DELETE FROM campaign_zones WHERE camp_id=?", {lCampId});
}

void WritePageTreeRows(int32_t lPageId, int32_t lPageMasterId) {
  static constexpr const char* kInsert =
      "INSERT INTO pages_tree (page_master_id, page_id) VALUES (?, ?)";
  ExecuteUpkeep(kInsert, {lPageId, lPageId});
  if (lPageMasterId == -1) return;
  ExecuteUpkeep(kInsert, {lPageMasterId, lPageId});
  std::set<int32_t> inserted = {lPageId, lPageMasterId};
  for (int32_t current = lPageMasterId; current > 0;) {
    int32_t next = -1;
    if (!ReadPageMaster(current, &next) || next == -1) return;
    if (!inserted.insert(next).second) return;
    ExecuteUpkeep(kInsert, {next, lPageId});
    current = next;
  }
}

void WritePageCampaignZones(int32_t lPageId) {
  struct CInherited {
    int32_t lCampId;
    int32_t lPagePositionId;
  };
  std::vector<CInherited> inherited;
  {
    CPageCampaigns rs;
    if (rs.Open("SELECT c.camp_id, c.zone_id, z.page_position_id FROM campaigns c INNER JOIN "
                "zones z ON c.zone_id=z.zone_id WHERE c.zone_id IN (SELECT zone_id FROM zones "
                "WHERE page_id IN (SELECT page_master_id FROM pages_tree WHERE page_id=? AND "
                "page_master_id<>?)) AND c.camp_sub_zones_active<>0 ORDER BY camp_id",
                {lPageId, lPageId}, nullptr, adOpenForwardOnly, adLockReadOnly)) {
      for (; !rs.IsEOF(); rs.MoveNext()) inherited.push_back({rs.camp_id, rs.page_position_id});
    }
  }
  for (const CInherited& row : inherited) {
    ExecuteUpkeep(
        "INSERT INTO campaign_zones SELECT ? AS camp_id, z.zone_id, ? AS camp_zone_locked FROM "
        "zones AS z WHERE page_id IN (SELECT page_id FROM pages_tree WHERE page_master_id=?) AND "
        "page_position_id=?",
        {row.lCampId, kLockedByService, lPageId, row.lPagePositionId});
  }
  for (const CCampaignBooking& booking : ReadCampaignBookings(
           "SELECT c.*, 0 AS viewed_today, 0 AS viewed FROM campaigns c WHERE zone_id IN (SELECT "
           "zone_id FROM zones WHERE page_id IN (SELECT page_id FROM pages_tree WHERE "
           "page_master_id=?)) ORDER BY camp_id",
           {lPageId})) {
    WriteCampaignZones(booking.lCampId, booking.lZoneId, booking.nCampSubZonesActive);
  }
}

// Deleting the page's rows takes the rows of the pages below with them, and
// those pages keep their own masters, so each is written again from pages
// before the campaigns their zones now serve.
void RebuildMovedPageRows(int32_t lPageId, int32_t lNewMasterId) {
  const std::vector<int32_t> subtree = ReadPagesBelow(lPageId);
  DeletePageCampaignZoneRows(lPageId);
  DeletePageTreeRows(lPageId);
  WritePageTreeRows(lPageId, lNewMasterId);
  for (int32_t below : subtree) {
    int32_t master = -1;
    if (below != lPageId && ReadPageMaster(below, &master)) WritePageTreeRows(below, master);
  }
  WritePageCampaignZones(lPageId);
}

void DeletePageCampaignZoneRows(int32_t lPageId) {
  ExecuteUpkeep(
      "DELETE FROM campaign_zones WHERE zone_id IN (SELECT zone_id FROM zones WHERE page_id IN "
      "(SELECT page_id FROM pages_tree WHERE page_master_id=?))",
      {lPageId});
}

void DeletePageTreeRows(int32_t lPageId) {
  ExecuteUpkeep(
      "DELETE FROM pages_tree WHERE page_id IN (SELECT page_id FROM pages_tree WHERE "
      "page_master_id=?)",
      {lPageId});
}

void WriteZoneCampaignZones(int32_t lZoneId, int32_t lPageId, int32_t lPagePositionId) {
  ExecuteUpkeep(
      "INSERT INTO campaign_zones SELECT c.camp_id, ? AS zone_id, ? AS camp_zone_locked FROM "
      "campaigns c WHERE zone_id IN (SELECT zone_id FROM zones WHERE page_id IN (SELECT "
      "page_master_id FROM pages_tree WHERE page_id=? AND page_master_id<>?) AND "
      "page_position_id=?) AND camp_sub_zones_active<>0 ORDER BY camp_id",
      {lZoneId, kLockedByService, lPageId, lPageId, lPagePositionId});
  for (const CCampaignBooking& booking : ReadCampaignBookings(
           "SELECT c.*, 0 AS viewed_today, 0 AS viewed FROM campaigns c WHERE zone_id=? ORDER BY "
           "camp_id ASC",
           {lZoneId})) {
    WriteCampaignZones(booking.lCampId, lZoneId, booking.nCampSubZonesActive);
  }
}

void DeleteZoneCampaignZoneRows(int32_t lZoneId) {
  ExecuteUpkeep(
      "DELETE FROM campaign_zones WHERE camp_id IN (SELECT camp_id FROM campaigns WHERE zone_id=?)",
      {lZoneId});
  ExecuteUpkeep("DELETE FROM campaign_zones WHERE zone_id=?", {lZoneId});
}

}  // namespace velmora
