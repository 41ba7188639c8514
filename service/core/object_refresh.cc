/*
 * Brings single records of the in-memory ad model in line with their database rows. Each Add or
 * Update reads the object's row through its table class, then enters a new record or overwrites
 * the held one through CAdModel::Update. Deletes hand the id to the model's Remove calls.
 * Campaign, page, capacity and zone changes then rebuild the campaign links of the zones they can
 * affect, through InitZoneCampaigns and the context's period. On SQLite they also rewrite the
 * derived campaign_zones and pages_tree rows; these writes come before the links are rebuilt.
 */
#include "service/core/object_refresh.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "service/core/derived_tables_upkeep.h"
#include "service/core/model_loader.h"
#include "shared/db/sql_date.h"
#include "shared/db/tables/service_tables.h"

namespace velmora {

namespace {

// Opens the rows of one object on a connection of the recordset's own;
// true when there is a row.
bool OpenRow(CAdoRecordset& recordset, const char* sql, const CDbParams& args) {
  // One forward, read-only pass. A failed open and an empty result both return false, so callers
  // treat both as "no row".
  return recordset.Open(sql, args, nullptr, adOpenForwardOnly, adLockReadOnly) &&
         !recordset.IsEOF();
}

// ---------------------------------------------------------------------------
// Rows into records: the column copies are the loader's (CopyColumns,
// WeekFromRow). Add fills a new record with them, Update overwrites a held
// one in place.

// A page's hourly values, when it has exactly 24 rows (row k is hour k
// whatever its hour column says).
bool ReadCapacityHours(int32_t lPageId, CCapacityHours* values) {
  // Rows are sorted by hour, so with hours 0 to 23 position k is hour k. Rows past the array are
  // counted but not stored: 25 rows store 24 values and still return false.
  CPageCapacitiesDay rs;
  if (!rs.Open("SELECT * FROM page_capacities_day WHERE page_id=? ORDER BY page_capacity_hour ASC",
               {lPageId}, nullptr, adOpenForwardOnly, adLockReadOnly)) {
    return false;
  }
  size_t rows = 0;
  for (; !rs.IsEOF(); rs.MoveNext(), ++rows) {
    if (rows < values->size()) (*values)[rows] = rs.page_capacity;
  }
  // With 23 rows the first 23 values are written and the result is false; the callers here enter
  // the values only on true.
  return rows == values->size();
}

// ---------------------------------------------------------------------------
// Zone links.

// Frees the zone's links and builds them again from get_zone_campaigns.
void RefreshZoneLinks(CAdModel& model, CZone* zone, const CRefreshContext& context) {
  // Freeing first makes the rebuild start from an empty list, so no old link survives.
  model.FreeZoneCampaigns(zone);
  InitZoneCampaigns(model, zone, nullptr, context.period);
}

void RefreshPageZones(CAdModel& model, CPage* page, const CRefreshContext& context) {
  // Each zone of the page is rebuilt on its own; a page without zones does nothing.
  for (CZone* zone : page->m_listZones) RefreshZoneLinks(model, zone, context);
}

// Compares by address, so only the very record held in the model matches.
bool LinksCampaign(const CZone& zone, const CCampaign* campaign) {
  return std::any_of(zone.m_listCampaigns.begin(), zone.m_listCampaigns.end(),
                     [campaign](const auto& link) { return link->pCampaign == campaign; });
}

// Rebuilds the links of every zone campaign_zones names for the campaign,
// then of every other zone that links it now: a zone the campaign no longer
// serves must stop serving it.
void RefreshCampaignZones(CAdModel& model, const CCampaign* campaign,
                          const CRefreshContext& context) {
  // Zones named by campaign_zones come first. A zone id the model does not hold is skipped, and a
  // failed open leaves only the second pass.
  std::vector<CZone*> zones;
  {
    CCampaignZones rs;
    if (rs.Open("SELECT * FROM campaign_zones WHERE camp_id=?", {campaign->m_lCampId}, nullptr,
                adOpenForwardOnly, adLockReadOnly)) {
      for (; !rs.IsEOF(); rs.MoveNext()) {
        if (CZone* zone = model.FindZone(rs.zone_id)) zones.push_back(zone);
      }
    }
  }
  // Second pass over every held zone. One that still links the campaign but was not named, such as
  // the zone a campaign was moved off, is added once; its rebuild then drops the link.
  for (const auto& zone : model.Zones()) {
    if (LinksCampaign(*zone, campaign) &&
        std::find(zones.begin(), zones.end(), zone.get()) == zones.end()) {
      zones.push_back(zone.get());
    }
  }
  // Each collected zone gets its whole link list rebuilt, not only the campaign's link.
  for (CZone* zone : zones) RefreshZoneLinks(model, zone, context);
}

// Rebuilds the links of the zones of pages whose capacities changed.
void RefreshPages(CAdModel& model, const std::vector<CPage*>& pages,
                  const CRefreshContext& context) {
  // The pages come from the model's capacity setters and removers.
  for (CPage* page : pages) RefreshPageZones(model, page, context);
}

// The derived tables are ours to keep on SQLite only (derived_tables_upkeep.h).
bool KeepsDerivedTables(const CRefreshContext& context) {
  // Any other kind, PostgreSQL included, gives false, and no derived row is written.
  return context.nDbKind == DB_KIND_SQLITE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Advertisers and banners: records that point to nothing.

namespace {

// Enters the record of `id` read from its row; E_FAIL when there is
// no row or the id is held.
template <typename Rows, typename Record>
int32_t AddUnlinked(CAdModel& model, Record* (CAdModel::*enter)(std::unique_ptr<Record>),
                    Record* (CAdModel::*find)(int32_t) const, const char* sql, int32_t id) {
  // The row is opened before the held check, so a missing row and a held id both return E_FAIL
  // with nothing entered.
  Rows rs;
  if (!OpenRow(rs, sql, {id}) || (model.*find)(id) != nullptr) return E_FAIL;
  // The record is filled completely before the model takes ownership of it through enter.
  auto record = std::make_unique<Record>();
  CopyColumns(rs, *record);
  (model.*enter)(std::move(record));
  return 0;
}

// Overwrites the held record of `id` from its row, in place; E_FAIL when
// there is no row or the id is not held.
template <typename Rows, typename Record>
int32_t UpdateInPlace(CAdModel& model, Record* (CAdModel::*find)(int32_t) const, const char* sql,
                      int32_t id) {
  Rows rs;
  if (!OpenRow(rs, sql, {id})) return E_FAIL;
  Record* record = (model.*find)(id);
  if (record == nullptr) return E_FAIL;
  // Copying inside model.Update keeps the record at its address. The row was opened before the
  // model is touched, so a missing row changes nothing.
  model.Update(*record, [&rs](Record& held) { CopyColumns(rs, held); });
  return 0;
}

// Shared by Add and Update, so both read the same columns.
constexpr const char* kAdvertiserById = "SELECT * FROM advertisers WHERE ad_id=?";
constexpr const char* kBannerById = "SELECT * FROM banners WHERE banner_id=?";

}  // namespace

// Rows is the table class given explicitly; Record is deduced from the member pointers.
int32_t AddAdvertiser(CAdModel& model, int32_t lAdvertiserId) {
  return AddUnlinked<CAdvertisers>(model, &CAdModel::AddAdvertiser, &CAdModel::FindAdvertiser,
                                   kAdvertiserById, lAdvertiserId);
}

int32_t UpdateAdvertiser(CAdModel& model, int32_t lAdvertiserId) {
  return UpdateInPlace<CAdvertisers>(model, &CAdModel::FindAdvertiser, kAdvertiserById,
                                     lAdvertiserId);
}

// Returns 0 whether or not the id is held.
int32_t DeleteAdvertiser(CAdModel& model, int32_t lAdvertiserId) {
  model.RemoveAdvertiser(lAdvertiserId);
  return 0;
}

int32_t AddBanner(CAdModel& model, int32_t lBannerId) {
  return AddUnlinked<CBanners>(model, &CAdModel::AddBanner, &CAdModel::FindBanner, kBannerById,
                               lBannerId);
}

int32_t UpdateBanner(CAdModel& model, int32_t lBannerId) {
  return UpdateInPlace<CBanners>(model, &CAdModel::FindBanner, kBannerById, lBannerId);
}

int32_t DeleteBanner(CAdModel& model, int32_t lBannerId) {
  model.RemoveBanner(lBannerId);
  return 0;
}

// ---------------------------------------------------------------------------
// Banner weights

namespace {

// A banner weight is keyed by owner id, owner type and banner id together.
bool OpenWeightRow(CBannerWeights& rs, int32_t lObjectId, int32_t lObjectTypeId,
                   int32_t lBannerId) {
  return OpenRow(rs,
                 "SELECT * FROM banner_weights WHERE object_id=? AND object_type_id=? AND "
                 "banner_id=?",
                 {lObjectId, lObjectTypeId, lBannerId});
}

}  // namespace

int32_t AddBannerWeight(CAdModel& model, int32_t lObjectId, int32_t lObjectTypeId,
                        int32_t lBannerId) {
  CBannerWeights rs;
  // Same order as AddUnlinked: the row first, then the held check on the full three-part key.
  if (!OpenWeightRow(rs, lObjectId, lObjectTypeId, lBannerId) ||
      model.FindBannerWeight(lObjectId, lObjectTypeId, lBannerId) != nullptr) {
    return E_FAIL;
  }
  auto record = std::make_unique<CBannerWeight>();
  CopyColumns(rs, *record);
  model.AddBannerWeight(std::move(record));
  return 0;
}

int32_t UpdateBannerWeight(CAdModel& model, int32_t lObjectId, int32_t lObjectTypeId,
                           int32_t lBannerId) {
  CBannerWeights rs;
  if (!OpenWeightRow(rs, lObjectId, lObjectTypeId, lBannerId)) return E_FAIL;
  CBannerWeight* weight = model.FindBannerWeight(lObjectId, lObjectTypeId, lBannerId);
  if (weight == nullptr) return E_FAIL;
  model.Update(*weight, [&rs](CBannerWeight& held) { CopyColumns(rs, held); });
  return 0;
}

int32_t DeleteBannerWeight(CAdModel& model, int32_t lObjectId, int32_t lObjectTypeId,
                           int32_t lBannerId) {
  model.RemoveBannerWeight(lObjectId, lObjectTypeId, lBannerId);
  return 0;
}

// ---------------------------------------------------------------------------
// Campaigns

namespace {

// The campaigns table has no view counts; the class binds them after its
// columns, so the read gives them as 0.
constexpr const char* kCampaignById =
    "SELECT c.*, 0 AS viewed_today, 0 AS viewed FROM campaigns c WHERE camp_id=?";

}  // namespace

// The row is read in its own block, so the recordset is gone before derived rows are written and
// links are rebuilt.
int32_t AddCampaign(CAdModel& model, int32_t lCampId, const CRefreshContext& context) {
  auto record = std::make_unique<CCampaign>();
  {
    CCampaigns rs;
    if (!OpenRow(rs, kCampaignById, {lCampId})) return E_FAIL;
    CopyColumns(rs, *record);
  }
  if (KeepsDerivedTables(context)) {
    WriteCampaignZones(record->m_lCampId, record->m_lZoneId, record->m_nCampSubZonesActive);
  }
  // A held id returns E_FAIL here, and the unique_ptr frees the record just read.
  if (model.FindCampaign(lCampId) != nullptr) return E_FAIL;
  // In the map before the links are rebuilt, so they include it.
  const CCampaign* campaign = model.AddCampaign(std::move(record));
  RefreshCampaignZones(model, campaign, context);
  return 0;
}

int32_t UpdateCampaign(CAdModel& model, int32_t lCampId, const CRefreshContext& context) {
  CCampaign* campaign = nullptr;
  bool zonesChanged = false;
  {
    CCampaigns rs;
    if (!OpenRow(rs, kCampaignById, {lCampId})) return E_FAIL;
    campaign = model.FindCampaign(lCampId);
    if (campaign == nullptr) return E_FAIL;
    // Compared before the Update below overwrites the record; afterwards the record already
    // carries the new zone and flag.
    zonesChanged = rs.zone_id != campaign->m_lZoneId ||
                   rs.camp_sub_zones_active != campaign->m_nCampSubZonesActive;
    model.Update(*campaign, [&rs](CCampaign& held) { CopyColumns(rs, held); });
  }
  // Only a new zone or sub-zone flag rewrites the campaign's campaign_zones rows: the old rows are
  // deleted, then rows are written from the updated record.
  if (KeepsDerivedTables(context) && zonesChanged) {
    DeleteCampaignZoneRows(lCampId);
    WriteCampaignZones(lCampId, campaign->m_lZoneId, campaign->m_nCampSubZonesActive);
  }
  // Links are rebuilt on every successful update, since a link also takes values from the
  // campaign. For example, camp_impr_count 6000 becomes the daily quota of its link.
  RefreshCampaignZones(model, campaign, context);
  return 0;
}

int32_t DeleteCampaign(CAdModel& model, int32_t lCampId, const CRefreshContext& context) {
  // The derived rows need only lCampId, so they are dropped before the record goes.
  if (KeepsDerivedTables(context)) DeleteCampaignZoneRows(lCampId);
  model.RemoveCampaign(lCampId);
  return 0;
}

// Returns 0 also when the campaign or zone is not held or no link matches.
int32_t DeleteCampaignZone(CAdModel& model, int32_t lCampId, int32_t lZoneId) {
  const CCampaign* campaign = model.FindCampaign(lCampId);
  CZone* zone = model.FindZone(lZoneId);
  if (campaign == nullptr || zone == nullptr) return 0;
  auto& links = zone->m_listCampaigns;
  auto link = std::find_if(links.begin(), links.end(),
                           [campaign](const auto& held) { return held->pCampaign == campaign; });
  // Only the first matching link is erased; a zone listing the campaign twice keeps the other one.
  if (link != links.end()) links.erase(link);
  return 0;
}

// ---------------------------------------------------------------------------
// Pages

int32_t AddPage(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  // The pages_tree rows need the master id from the row, so the row is copied before the derived
  // writes.
  auto record = std::make_unique<CPage>();
  {
    CPages rs;
    if (!OpenRow(rs, "SELECT * FROM pages WHERE page_id=?", {lPageId})) return E_FAIL;
    CopyColumns(rs, *record);
  }
  if (KeepsDerivedTables(context)) {
    WritePageTreeRows(lPageId, record->m_lPageMasterId);
    WritePageCampaignZones(lPageId);
  }
  if (model.FindPage(lPageId) != nullptr) return E_FAIL;
  model.AddPage(std::move(record));
  return 0;
}

int32_t UpdatePage(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  CPage* page = nullptr;
  int32_t lOldMasterId = -1;
  {
    CPages rs;
    if (!OpenRow(rs, "SELECT * FROM pages WHERE page_id=?", {lPageId})) return E_FAIL;
    page = model.FindPage(lPageId);
    if (page == nullptr) return E_FAIL;
    // Taken before Update, since the record is overwritten in place.
    lOldMasterId = page->m_lPageMasterId;
    model.Update(*page, [&rs](CPage& held) { CopyColumns(rs, held); });
  }
  const int32_t lMasterId = page->m_lPageMasterId;
  // A change that keeps the master, such as a new code name, stops here without relinking.
  if (lMasterId == lOldMasterId) return 0;
  if (KeepsDerivedTables(context)) RebuildMovedPageRows(lPageId, lMasterId);
  // The campaigns a zone inherits come from the pages above it. A page that
  // became a top page has no new master to read below: its own tree then.
  for (int32_t below : ReadPagesBelow(lMasterId != -1 ? lMasterId : lPageId)) {
    // Ids not held in the model are skipped. Page 3 becoming a top page reads the pages below page
    // 3 itself, which covers pages 3 and 4, and rebuilds zones 6 and 7.
    if (CPage* moved = model.FindPage(below)) {
      RefreshPageZones(model, moved, context);
    }
  }
  return 0;
}

// Derived rows are removed first, then the model removes the page; always 0.
int32_t DeletePage(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  if (KeepsDerivedTables(context)) {
    DeletePageCampaignZoneRows(lPageId);
    DeletePageTreeRows(lPageId);
  }
  model.RemovePage(lPageId);
  return 0;
}

// ---------------------------------------------------------------------------
// Weekday capacities

namespace {

// Weekday values come from a single row, converted by the loader's WeekFromRow.
bool ReadCapacityWeek(int32_t lPageId, CCapacityWeek* weekly) {
  CPageCapacities rs;
  if (!OpenRow(rs, "SELECT * FROM page_capacities WHERE page_id=?", {lPageId})) return false;
  *weekly = WeekFromRow(rs);
  return true;
}

}  // namespace

// Fails when the row is missing or the page already has weekday values. SetCapacityWeek enters
// them and returns the pages whose arrays changed, and only their zones are relinked. Page 0's
// rows, for example, repoint pages 3 and 4.
int32_t AddPageCapacities(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  CCapacityWeek weekly{};
  if (!ReadCapacityWeek(lPageId, &weekly) || model.FindCapacityWeek(lPageId) != nullptr) {
    return E_FAIL;
  }
  RefreshPages(model, model.SetCapacityWeek(lPageId, weekly), context);
  return 0;
}

int32_t UpdatePageCapacity(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  CCapacityWeek weekly{};
  if (!ReadCapacityWeek(lPageId, &weekly) || model.FindCapacityWeek(lPageId) == nullptr) {
    return E_FAIL;
  }
  RefreshPages(model, model.SetCapacityWeek(lPageId, weekly), context);
  return 0;
}

// Always 0; the model returns the pages to relink after the removal.
int32_t DeletePageCapacity(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  RefreshPages(model, model.RemoveCapacityWeek(lPageId), context);
  return 0;
}

// ---------------------------------------------------------------------------
// Hourly capacities

int32_t AddPageCapacitiesDay(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  // The hourly and running-sum entries are checked as a pair: an add needs both absent, an update
  // both present. BuildRunningSums turns the 24 values into cumulative sums, so 24 values of 10
  // give 240 at hour 23.
  CCapacityHours values{};
  if (!ReadCapacityHours(lPageId, &values) || model.FindCapacityHour(lPageId) != nullptr ||
      model.FindCapacityDay(lPageId) != nullptr) {
    return E_FAIL;
  }
  RefreshPages(model, model.SetCapacityHours(lPageId, values, BuildRunningSums(values)), context);
  return 0;
}

int32_t UpdatePageCapacityDay(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  CCapacityHours values{};
  if (!ReadCapacityHours(lPageId, &values) || model.FindCapacityHour(lPageId) == nullptr ||
      model.FindCapacityDay(lPageId) == nullptr) {
    return E_FAIL;
  }
  RefreshPages(model, model.SetCapacityHours(lPageId, values, BuildRunningSums(values)), context);
  return 0;
}

int32_t DeletePageCapacityDay(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  RefreshPages(model, model.RemoveCapacityHours(lPageId), context);
  return 0;
}

// ---------------------------------------------------------------------------
// Zones

int32_t AddZone(CAdModel& model, int32_t lZoneId, const CRefreshContext& context) {
  // The held check sits inside the row block, so no columns are copied for a held id.
  auto record = std::make_unique<CZone>();
  {
    CZones rs;
    if (!OpenRow(rs, "SELECT * FROM zones WHERE zone_id=?", {lZoneId}) ||
        model.FindZone(lZoneId) != nullptr) {
      return E_FAIL;
    }
    CopyColumns(rs, *record);
  }
  // Entered before the derived write, which reads the page and position from the entered record.
  CZone* zone = model.AddZone(std::move(record));
  if (KeepsDerivedTables(context)) {
    WriteZoneCampaignZones(lZoneId, zone->m_lPageId, zone->m_lPagePositionId);
  }
  // The zone is new, so its links are built directly without freeing any first.
  InitZoneCampaigns(model, zone, nullptr, context.period);
  return 0;
}

int32_t UpdateZone(CAdModel& model, int32_t lZoneId, const CRefreshContext& context) {
  CZone* zone = nullptr;
  bool linksChanged = false;
  {
    CZones rs;
    if (!OpenRow(rs, "SELECT * FROM zones WHERE zone_id=?", {lZoneId})) return E_FAIL;
    zone = model.FindZone(lZoneId);
    if (zone == nullptr) return E_FAIL;
    // The master flag decides whether the sub-zone campaigns above reach
    // the zone.
    linksChanged = rs.page_id != zone->m_lPageId ||
                   rs.page_position_id != zone->m_lPagePositionId ||
                   rs.zone_master_zones_active != zone->m_nZoneMasterZonesActive;
    // This overwrite comes only after linksChanged was taken from the old fields.
    model.Update(*zone, [&rs](CZone& held) { CopyColumns(rs, held); });
  }
  // A change of name or other columns only returns here, leaving links and derived rows as they
  // were.
  if (!linksChanged) return 0;
  if (KeepsDerivedTables(context)) {
    DeleteZoneCampaignZoneRows(lZoneId);
    WriteZoneCampaignZones(lZoneId, zone->m_lPageId, zone->m_lPagePositionId);
  }
  RefreshZoneLinks(model, zone, context);
  return 0;
}

// Derived rows are removed first, then the model removes the zone; always 0.
int32_t DeleteZone(CAdModel& model, int32_t lZoneId, const CRefreshContext& context) {
  if (KeepsDerivedTables(context)) DeleteZoneCampaignZoneRows(lZoneId);
  model.RemoveZone(lZoneId);
  return 0;
}

}  // namespace velmora
