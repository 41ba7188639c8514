#include "service/core/derived_tables_upkeep.h"

#include "service/core/ad_model.h"
#include "service/core/model_loader.h"
#include "shared/db/derived_tables.h"
#include "shared/db/service_connection.h"
#include "shared/db/tables/service_tables.h"

namespace velmora {

namespace {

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
using CCampaignBookings = std::vector<CCampaignBooking>;

// Appends the bookings of the campaigns rows `sql` selects; the two view
// counts the class binds after them are appended as constants.
void ReadCampaignBookings(const char* sql, const CDbParams& args, CCampaignBookings* bookings) {
  CCampaigns rs;
  if (rs.Open(sql, args, nullptr, adOpenForwardOnly, adLockReadOnly)) {
    for (; !rs.IsEOF(); rs.MoveNext()) {
      bookings->push_back({rs.camp_id, rs.zone_id, rs.camp_sub_zones_active});
    }
  }
}

// Writes the rows of each campaign of `bookings` again, on one connection.
// The bookings are read beforehand, each on a connection of its own, so no
// read is open while the rows are written.
void WriteBookings(const CCampaignBookings& bookings) {
  if (bookings.empty()) return;
  CAdoConnection connection;
  if (!OpenServiceConnection(&connection)) return;
  for (const CCampaignBooking& booking : bookings) {
    AddCampaignZones(&connection, booking.lCampId, booking.lZoneId, booking.nCampSubZonesActive,
                     kCampZoneLocked);
  }
  connection.Close();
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
  WriteBookings({{lCampId, lZoneId, nCampSubZonesActive}});
}

void DeleteCampaignZoneRows(int32_t lCampId) {
  ExecuteUpkeep("DELETE FROM campaign_zones WHERE camp_id=?", {lCampId});
}

void WritePageTreeRows(int32_t lPageId, int32_t lPageMasterId) {
  CAdoConnection connection;
  if (!OpenServiceConnection(&connection)) return;
  AddPageTreeRows(&connection, lPageId, lPageMasterId);
  connection.Close();
}

// The campaigns with sub-zones booked on the zones of the page's masters may
// reach the zones of the page and the pages below it; the campaigns booked on
// those zones reach them. Each is written again whole.
void WritePageCampaignZones(int32_t lPageId) {
  CCampaignBookings bookings;
  ReadCampaignBookings(
      "SELECT c.*, 0 AS viewed_today, 0 AS viewed FROM campaigns c WHERE camp_sub_zones_active<>0 "
      "AND zone_id IN (SELECT zone_id FROM zones WHERE page_id IN (SELECT page_master_id FROM "
      "pages_tree WHERE page_id=? AND page_master_id<>?)) ORDER BY camp_id",
      {lPageId, lPageId}, &bookings);
  ReadCampaignBookings(
      "SELECT c.*, 0 AS viewed_today, 0 AS viewed FROM campaigns c WHERE zone_id IN (SELECT "
      "zone_id FROM zones WHERE page_id IN (SELECT page_id FROM pages_tree WHERE "
      "page_master_id=?)) ORDER BY camp_id",
      {lPageId}, &bookings);
  WriteBookings(bookings);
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

// The campaigns with sub-zones booked on the zones of the same position on
// the page's masters may reach the zone, and those booked on the zone reach
// it. Each is written again whole.
void WriteZoneCampaignZones(int32_t lZoneId, int32_t lPageId, int32_t lPagePositionId) {
  CCampaignBookings bookings;
  ReadCampaignBookings(
      "SELECT c.*, 0 AS viewed_today, 0 AS viewed FROM campaigns c WHERE camp_sub_zones_active<>0 "
      "AND zone_id IN (SELECT zone_id FROM zones WHERE page_id IN (SELECT page_master_id FROM "
      "pages_tree WHERE page_id=? AND page_master_id<>?) AND page_position_id=?) ORDER BY camp_id",
      {lPageId, lPageId, lPagePositionId}, &bookings);
  ReadCampaignBookings(
      "SELECT c.*, 0 AS viewed_today, 0 AS viewed FROM campaigns c WHERE zone_id=? ORDER BY "
      "camp_id ASC",
      {lZoneId}, &bookings);
  WriteBookings(bookings);
}

void DeleteZoneCampaignZoneRows(int32_t lZoneId) {
  ExecuteUpkeep(
      "DELETE FROM campaign_zones WHERE camp_id IN (SELECT camp_id FROM campaigns WHERE zone_id=?)",
      {lZoneId});
  ExecuteUpkeep("DELETE FROM campaign_zones WHERE zone_id=?", {lZoneId});
}

}  // namespace velmora
