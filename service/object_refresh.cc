/*
 * Applies one changed database row to the in-memory ad model. Each Add, Update or Delete function
 * reads its row by id through a read-only forward recordset, copies the columns into a new or held
 * record, and keeps the model's id maps, owning lists, text-key maps, cross pointers and per-type
 * weight totals in step. On SQLite it also rewrites the derived tables. Changes that can alter
 * which campaigns a zone serves end with that zone's links rebuilt through InitZoneCampaigns.
 * Capacity changes repoint pages and rebuild their zones' links. Deleting an unknown id returns 0;
 * a missing row, a duplicate Add, or an Update of an unheld id returns E_FAIL.
 */
#include "service/object_refresh.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/derived_tables_upkeep.h"
#include "service/model_loader.h"
#include "shared/db/sql_date.h"
#include "shared/db/tables/service_tables.h"

namespace velmora {

namespace {

// Maps success to 0 and failure to E_FAIL, the codes every Add and Update returns.
int32_t AddOrUpdateResult(bool done) { return done ? 0 : E_FAIL; }

template <typename Map, typename Key>
auto FindOrNull(const Map& map, const Key& key) -> typename Map::mapped_type {
  auto found = map.find(key);
  // Returns the mapped value itself, so this works only for maps of raw pointers; an absent key
  // gives null.
  return found == map.end() ? nullptr : found->second;
}

// The capacity array held for a page; null when none is.
template <typename T>
T* FindArray(const std::unordered_map<int32_t, std::unique_ptr<T>>& map, int32_t lPageId) {
  auto found = map.find(lPageId);
  return found == map.end() ? nullptr : found->second.get();
}

// Opens the rows of one object on a connection of the recordset's own;
// true when there is a row.
bool OpenRow(CAdoRecordset& recordset, const char* sql, const CDbParams& args) {
  // False both when the open fails and when the row is absent; callers cannot tell these apart and
  // return E_FAIL for both.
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
  CPageCapacitiesDay rs;
  // Ordered by hour, so the row index stands for the hour, as the comment above states.
  if (!rs.Open("SELECT * FROM page_capacities_day WHERE page_id=? ORDER BY page_capacity_hour ASC",
               {lPageId}, nullptr, adOpenForwardOnly, adLockReadOnly)) {
    return false;
  }
  size_t rows = 0;
  for (; !rs.IsEOF(); rs.MoveNext(), ++rows) {
    // Every row is counted but only the first size() are stored. So 25 rows fill every slot yet
    // return false, and 23 rows leave the last slot untouched and also return false.
    if (rows < values->size()) (*values)[rows] = rs.page_capacity;
  }
  return rows == values->size();
}

// ---------------------------------------------------------------------------
// Unlinking records from the model.

// Takes a record out of its owning list; the caller frees it by letting the
// result go.
template <typename T>
std::unique_ptr<T> TakeFromList(COwningList<T>& list, const T* record) {
  // Matches by address, so a record not in the list yields null and nothing is freed.
  auto found = std::find_if(list.begin(), list.end(), [record](const std::unique_ptr<T>& held) {
    return held.get() == record;
  });
  if (found == list.end()) return nullptr;
  std::unique_ptr<T> owned = std::move(*found);
  // The slot was emptied by the move, so erasing it destroys nothing.
  list.erase(found);
  return owned;
}

template <typename T>
void EraseFirst(std::vector<T*>& list, const T* record) {
  // Only the first occurrence goes; an absent record is a no-op.
  auto found = std::find(list.begin(), list.end(), record);
  if (found != list.end()) list.erase(found);
}

// Gives up `key` for `record`. Where another record of `list` has the same
// key, the one entered last takes the entry, as it would after a load.
template <typename T, typename KeyOf>
void ReleaseTextKey(CTextMap<T>& map, const std::string& key, const T* record,
                    const COwningList<T>& list, KeyOf keyOf) {
  auto found = map.find(key);
  // An entry held by another record is left alone.
  if (found == map.end() || found->second != record) return;
  map.erase(found);
  // Scanning from the end makes the last-entered duplicate win. For list A, B, C all keyed "x",
  // releasing C gives the entry to B.
  for (auto held = list.rbegin(); held != list.rend(); ++held) {
    if (held->get() != record && keyOf(**held) == key) {
      map[key] = held->get();
      return;
    }
  }
}

// Moves `record` from `oldKey` to its current key `newKey` (it then holds
// the entry, as the record entered last).
template <typename T, typename KeyOf>
void RekeyText(CTextMap<T>& map, const std::string& oldKey, const std::string& newKey, T* record,
               const COwningList<T>& list, KeyOf keyOf) {
  // An unchanged key leaves the map as it is.
  if (oldKey == newKey) return;
  ReleaseTextKey(map, oldKey, record, list, keyOf);
  // This overwrites any other record's entry for newKey.
  map[newKey] = record;
}

std::string ZonePositionKey(const CZone& zone) {
  // The position key joins page id and page position id through MakeKey.
  return MakeKey(zone.m_lPageId, zone.m_lPagePositionId);
}
std::string ZoneCodeName(const CZone& zone) { return zone.m_strZoneCodeName; }
std::string PageCodeName(const CPage& page) { return page.m_strPageCodeName; }

// ---------------------------------------------------------------------------
// Banner weights and their owners' totals.

struct CWeightOwner {
  std::vector<CBannerWeight*>* list = nullptr;  // null: the owner is not loaded
  // The owner's sums of listed weight amounts, per banner type.
  CTypeWeights* totals = nullptr;
};

CWeightOwner FindWeightOwner(CAdModel& model, const CBannerWeight& weight) {
  // Only campaigns and orders can own weights; any other type id, or an owner that is not loaded,
  // gives an owner with both pointers null.
  if (weight.m_lObjectTypeId == qvObjectTypeCampaign) {
    if (CCampaign* campaign = FindOrNull(model.m_mapCampaigns, weight.m_lObjectId)) {
      return {&campaign->m_listWeights, &campaign->m_mapTypeWeights};
    }
  } else if (weight.m_lObjectTypeId == qvObjectTypeOrder) {
    if (COrder* order = FindOrNull(model.m_mapOrders, weight.m_lObjectId)) {
      return {&order->m_listWeights, &order->m_mapTypeWeights};
    }
  }
  return {};
}

// Only a listed weight counts in its owner's totals, and every listed
// weight has a banner (CAdModel::AttachWeight).
bool IsListed(const CWeightOwner& owner, const CBannerWeight* weight) {
  // A linear search of the owner's list.
  return owner.list != nullptr &&
         std::find(owner.list->begin(), owner.list->end(), weight) != owner.list->end();
}

// totals[type] += delta, held to the 32-bit range as the totals are built.
void AdjustTotal(CTypeWeights& totals, int32_t lBannerTypeId, int64_t delta) {
  int32_t& total = totals[lBannerTypeId];
  // The sum is widened to 64 bits, so it cannot overflow before it is clamped. For example, a
  // total of 2147483000 plus 1000 becomes 2147483647.
  const int64_t sum = static_cast<int64_t>(total) + delta;
  total = static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

// Takes the weight off its owner's list and its amount off the owner's
// total; nothing when it is not listed.
void DetachFromOwner(CAdModel& model, CBannerWeight* weight) {
  const CWeightOwner owner = FindWeightOwner(model, *weight);
  if (!IsListed(owner, weight)) return;
  EraseFirst(*owner.list, weight);
  // This reads the banner's current type, so the caller must run it before the weight loses its
  // banner or the banner changes type.
  AdjustTotal(*owner.totals, weight->m_pBanner->m_lBannerTypeId, -int64_t{weight->m_lBannerWeight});
}

// ---------------------------------------------------------------------------
// Zone links.

// Frees the zone's links and builds them again from get_zone_campaigns.
void RefreshZoneLinks(CAdModel& model, CZone* zone, bool procedureFlag,
                      const CRefreshContext& context) {
  // The old links are freed first, so the rebuild does not add duplicates.
  model.FreeZoneCampaigns(zone);
  InitZoneCampaigns(model, zone, nullptr, procedureFlag, context.period);
}

void RefreshPageZones(CAdModel& model, CPage* page, bool procedureFlag,
                      const CRefreshContext& context) {
  // Each zone of the page is rebuilt with the caller's procedureFlag.
  for (CZone* zone : page->m_listZones) RefreshZoneLinks(model, zone, procedureFlag, context);
}

bool LinksCampaign(const CZone& zone, const CCampaign* campaign) {
  // Compares the linked campaign by address.
  return std::any_of(zone.m_listCampaigns.begin(), zone.m_listCampaigns.end(),
                     [campaign](const auto& link) { return link->pCampaign == campaign; });
}

// Rebuilds the links of every zone campaign_zones names for the campaign,
// then of every other zone that links it now: a zone the campaign no longer
// serves must stop serving it.
void RefreshCampaignZones(CAdModel& model, const CCampaign* campaign,
                          const CRefreshContext& context) {
  std::vector<CZone*> zones;
  {
    CCampaignZones rs;
    // A failed open is treated as naming no zones; ids of zones that are not loaded are skipped.
    if (rs.Open("SELECT * FROM campaign_zones WHERE camp_id=?", {campaign->m_lCampId}, nullptr,
                adOpenForwardOnly, adLockReadOnly)) {
      for (; !rs.IsEOF(); rs.MoveNext()) {
        if (CZone* zone = FindOrNull(model.m_mapZones, rs.zone_id)) zones.push_back(zone);
      }
    }
  }
  // The find keeps each zone once. For example, campaign_zones naming zones 1 and 2, plus zone 3
  // still linking the campaign, rebuilds zones 1, 2 and 3, each a single time.
  for (auto& zone : model.m_listZones) {
    if (LinksCampaign(*zone, campaign) &&
        std::find(zones.begin(), zones.end(), zone.get()) == zones.end()) {
      zones.push_back(zone.get());
    }
  }
  for (CZone* zone : zones) RefreshZoneLinks(model, zone, true, context);
}

// ---------------------------------------------------------------------------
// Capacity pointers.

// Points every page at the arrays it resolves to now (own, page 0's,
// default) and rebuilds the links of the zones of each page that changed.
void ResolvePageCapacities(CAdModel& model, const CRefreshContext& context) {
  for (auto& page : model.m_listPages) {
    CCapacityHours* hourly = nullptr;
    CCapacityHours* sums = nullptr;
    CCapacityWeek* weekly = nullptr;
    // The resolved arrays are compared with the page's current pointers; a page whose three
    // pointers are all unchanged keeps its links.
    GetCapacityHour(model, page->m_lPageId, &hourly);
    GetCapacityDay(model, page->m_lPageId, &sums);
    GetCapacityWeek(model, page->m_lPageId, &weekly);
    if (hourly == page->m_pCapacityHour && sums == page->m_pCapacityDay &&
        weekly == page->m_pCapacityWeek) {
      continue;
    }
    page->m_pCapacityHour = hourly;
    page->m_pCapacityDay = sums;
    page->m_pCapacityWeek = weekly;
    // Only pages whose pointers moved are rebuilt, with procedureFlag false.
    RefreshPageZones(model, page.get(), false, context);
  }
}

// Rebuilds the links of the zones of every page that reads one of `arrays`
// (after they were overwritten in place).
void RefreshPagesUsing(CAdModel& model, std::initializer_list<const void*> arrays,
                       const CRefreshContext& context) {
  for (auto& page : model.m_listPages) {
    // Arrays changed in place keep their addresses, so ResolvePageCapacities would see no change;
    // this compares addresses directly instead.
    const bool uses = std::any_of(arrays.begin(), arrays.end(), [&page](const void* array) {
      return array == page->m_pCapacityHour || array == page->m_pCapacityDay ||
             array == page->m_pCapacityWeek;
    });
    if (uses) RefreshPageZones(model, page.get(), false, context);
  }
}

// The derived tables are ours to keep on SQLite only (derived_tables_upkeep.h).
bool KeepsDerivedTables(const CRefreshContext& context) {
  // Any other provider leaves the derived tables alone.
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
                    const CIdMap<Record>& map, const char* sql, int32_t id) {
  Rows rs;
  // The row is read first and the id checked after it; either failure adds nothing.
  if (!OpenRow(rs, sql, {id}) || map.count(id) != 0) return E_FAIL;
  auto record = std::make_unique<Record>();
  CopyColumns(rs, *record);
  (model.*enter)(std::move(record));
  return 0;
}

// Overwrites the held record of `id` from its row, in place; null when
// there is no row or the id is not held.
template <typename Rows, typename Record>
Record* UpdateInPlace(const CIdMap<Record>& map, const char* sql, int32_t id) {
  Rows rs;
  if (!OpenRow(rs, sql, {id})) return nullptr;
  Record* record = FindOrNull(map, id);
  // When the row exists but the id is not held, nothing is written and null is returned.
  if (record != nullptr) CopyColumns(rs, *record);
  return record;
}

constexpr const char* kAdvertiserById = "SELECT * FROM advertisers WHERE ad_id=?";
constexpr const char* kBannerById = "SELECT * FROM banners WHERE banner_id=?";

}  // namespace

int32_t AddAdvertiser(CAdModel& model, int32_t lAdvertiserId) {
  return AddUnlinked<CAdvertisers>(model, &CAdModel::AddAdvertiser, model.m_mapAdvertisers,
                                   kAdvertiserById, lAdvertiserId);
}

int32_t UpdateAdvertiser(CAdModel& model, int32_t lAdvertiserId) {
  return AddOrUpdateResult(UpdateInPlace<CAdvertisers>(model.m_mapAdvertisers, kAdvertiserById,
                                                       lAdvertiserId) != nullptr);
}

int32_t DeleteAdvertiser(CAdModel& model, int32_t lAdvertiserId) {
  CAdvertiser* advertiser = FindOrNull(model.m_mapAdvertisers, lAdvertiserId);
  if (advertiser == nullptr) return 0;
  // The map entry goes first, then each order's pointer is cleared, so no order points at the
  // record freed when TakeFromList's result is dropped.
  model.m_mapAdvertisers.erase(lAdvertiserId);
  for (auto& order : model.m_listOrders) {
    if (order->m_pAdvertiser == advertiser) order->m_pAdvertiser = nullptr;
  }
  TakeFromList(model.m_listAdvertisers, advertiser);
  return 0;
}

int32_t AddBanner(CAdModel& model, int32_t lBannerId) {
  return AddUnlinked<CBanners>(model, &CAdModel::AddBanner, model.m_mapBanners, kBannerById,
                               lBannerId);
}

int32_t UpdateBanner(CAdModel& model, int32_t lBannerId) {
  const CBanner* held = FindOrNull(model.m_mapBanners, lBannerId);
  // The old type is captured before UpdateInPlace overwrites it; 0 when the banner is not held, in
  // which case the next check returns E_FAIL anyway.
  const int32_t lOldTypeId = held != nullptr ? held->m_lBannerTypeId : 0;
  CBanner* banner = UpdateInPlace<CBanners>(model.m_mapBanners, kBannerById, lBannerId);
  if (banner == nullptr) return E_FAIL;
  if (banner->m_lBannerTypeId == lOldTypeId) return 0;
  // The owners' totals are per banner type: the listed weights of this
  // banner now count under the new one.
  for (auto& weight : model.m_listBannerWeights) {
    if (weight->m_pBanner != banner) continue;
    const CWeightOwner owner = FindWeightOwner(model, *weight);
    if (!IsListed(owner, weight.get())) continue;
    AdjustTotal(*owner.totals, lOldTypeId, -int64_t{weight->m_lBannerWeight});
    // For example, when the type goes from 2 to 5, a listed weight of 30 moves 30 from totals[2]
    // to totals[5]. Unlisted weights are skipped, since they count nowhere.
    AdjustTotal(*owner.totals, banner->m_lBannerTypeId, weight->m_lBannerWeight);
  }
  return 0;
}

int32_t DeleteBanner(CAdModel& model, int32_t lBannerId) {
  CBanner* banner = FindOrNull(model.m_mapBanners, lBannerId);
  if (banner == nullptr) return 0;
  model.m_mapBanners.erase(lBannerId);
  for (auto& weight : model.m_listBannerWeights) {
    if (weight->m_pBanner != banner) continue;
    // Detached while m_pBanner still points at the banner, because DetachFromOwner reads its type;
    // the weight itself stays in the model with a null banner.
    DetachFromOwner(model, weight.get());
    weight->m_pBanner = nullptr;
  }
  TakeFromList(model.m_listBanners, banner);
  return 0;
}

// ---------------------------------------------------------------------------
// Banner weights

namespace {

bool OpenWeightRow(CBannerWeights& rs, int32_t lObjectId, int32_t lObjectTypeId,
                   int32_t lBannerId) {
  // A weight is keyed by object id, object type and banner id, the same three values MakeKey joins
  // for m_mapBannerWeights.
  return OpenRow(rs,
                 "SELECT * FROM banner_weights WHERE object_id=? AND object_type_id=? AND "
                 "banner_id=?",
                 {lObjectId, lObjectTypeId, lBannerId});
}

}  // namespace

int32_t AddBannerWeight(CAdModel& model, int32_t lObjectId, int32_t lObjectTypeId,
                        int32_t lBannerId) {
  CBannerWeights rs;
  if (!OpenWeightRow(rs, lObjectId, lObjectTypeId, lBannerId) ||
      model.m_mapBannerWeights.count(MakeKey(lObjectId, lObjectTypeId, lBannerId)) != 0) {
    return E_FAIL;
  }
  auto record = std::make_unique<CBannerWeight>();
  CopyColumns(rs, *record);
  // Null when the banner is not loaded.
  record->m_pBanner = FindOrNull(model.m_mapBanners, record->m_lBannerId);
  CBannerWeight* weight = model.AddBannerWeight(std::move(record));
  const CWeightOwner owner = FindWeightOwner(model, *weight);
  // The weight is listed and counted only when its campaign or order is loaded; otherwise it stays
  // held in the model but is unlisted.
  if (owner.list != nullptr) CAdModel::AttachWeight(*owner.list, *owner.totals, weight);
  return 0;
}

int32_t UpdateBannerWeight(CAdModel& model, int32_t lObjectId, int32_t lObjectTypeId,
                           int32_t lBannerId) {
  CBannerWeights rs;
  if (!OpenWeightRow(rs, lObjectId, lObjectTypeId, lBannerId)) return E_FAIL;
  CBannerWeight* weight =
      FindOrNull(model.m_mapBannerWeights, MakeKey(lObjectId, lObjectTypeId, lBannerId));
  if (weight == nullptr) return E_FAIL;
  const int32_t lOldWeight = weight->m_lBannerWeight;
  CopyColumns(rs, *weight);
  const CWeightOwner owner = FindWeightOwner(model, *weight);
  // Only a listed weight moves its owner's total, and only by the difference. For example, going
  // from 10 to 25 adds 15 under the banner's type; the 64-bit arithmetic keeps the difference
  // itself from overflowing.
  if (weight->m_lBannerWeight != lOldWeight && IsListed(owner, weight)) {
    AdjustTotal(*owner.totals, weight->m_pBanner->m_lBannerTypeId,
                int64_t{weight->m_lBannerWeight} - lOldWeight);
  }
  return 0;
}

int32_t DeleteBannerWeight(CAdModel& model, int32_t lObjectId, int32_t lObjectTypeId,
                           int32_t lBannerId) {
  const std::string key = MakeKey(lObjectId, lObjectTypeId, lBannerId);
  CBannerWeight* weight = FindOrNull(model.m_mapBannerWeights, key);
  if (weight == nullptr) return 0;
  // The map entry goes, then the owner's list and total, then the record, which is freed when
  // TakeFromList's result is dropped.
  model.m_mapBannerWeights.erase(key);
  DetachFromOwner(model, weight);
  TakeFromList(model.m_listBannerWeights, weight);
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

int32_t AddCampaign(CAdModel& model, int32_t lCampId, const CRefreshContext& context) {
  auto record = std::make_unique<CCampaign>();
  {
    // The recordset lives in its own block, so it goes out of scope before the derived-table
    // writes and the link rebuild.
    CCampaigns rs;
    if (!OpenRow(rs, kCampaignById, {lCampId})) return E_FAIL;
    CopyColumns(rs, *record);
  }
  if (KeepsDerivedTables(context)) {
    WriteCampaignZones(record->m_lCampId, record->m_lZoneId, record->m_nCampSubZonesActive);
  }
  if (model.m_mapCampaigns.count(lCampId) != 0) return E_FAIL;
  // Null when the campaign's order is not loaded.
  record->m_pOrder = FindOrNull(model.m_mapOrders, record->m_lOrderId);
  // In the map before the links are rebuilt, so they include it.
  const CCampaign* campaign = model.AddCampaign(std::move(record));
  // On SQLite this reads back the campaign_zones rows written just above.
  RefreshCampaignZones(model, campaign, context);
  return 0;
}

int32_t UpdateCampaign(CAdModel& model, int32_t lCampId, const CRefreshContext& context) {
  CCampaign* campaign = nullptr;
  bool zonesChanged = false;
  bool orderChanged = false;
  {
    CCampaigns rs;
    if (!OpenRow(rs, kCampaignById, {lCampId})) return E_FAIL;
    campaign = FindOrNull(model.m_mapCampaigns, lCampId);
    if (campaign == nullptr) return E_FAIL;
    // These differences are taken before CopyColumns overwrites the held values.
    zonesChanged = rs.zone_id != campaign->m_lZoneId ||
                   rs.camp_sub_zones_active != campaign->m_nCampSubZonesActive;
    orderChanged = rs.order_id != campaign->m_lOrderId;
    CopyColumns(rs, *campaign);
  }
  // The derived zone rows are rewritten only when the zone or the sub-zone flag changed.
  if (KeepsDerivedTables(context) && zonesChanged) {
    DeleteCampaignZoneRows(lCampId);
    WriteCampaignZones(lCampId, campaign->m_lZoneId, campaign->m_nCampSubZonesActive);
  }
  if (orderChanged) campaign->m_pOrder = FindOrNull(model.m_mapOrders, campaign->m_lOrderId);
  // Links are rebuilt after every update, whatever column changed.
  RefreshCampaignZones(model, campaign, context);
  return 0;
}

int32_t DeleteCampaign(CAdModel& model, int32_t lCampId, const CRefreshContext& context) {
  // The derived rows go even when the campaign is not loaded.
  if (KeepsDerivedTables(context)) DeleteCampaignZoneRows(lCampId);
  CCampaign* campaign = FindOrNull(model.m_mapCampaigns, lCampId);
  if (campaign == nullptr) return 0;
  model.m_mapCampaigns.erase(lCampId);
  for (auto& zone : model.m_listZones) {
    // Every zone's link to the campaign is removed before the record is freed, so no link points
    // at freed memory.
    std::erase_if(zone->m_listCampaigns,
                  [campaign](const auto& link) { return link->pCampaign == campaign; });
  }
  TakeFromList(model.m_listCampaigns, campaign);
  return 0;
}

int32_t DeleteCampaignZone(CAdModel& model, int32_t lCampId, int32_t lZoneId) {
  const CCampaign* campaign = FindOrNull(model.m_mapCampaigns, lCampId);
  CZone* zone = FindOrNull(model.m_mapZones, lZoneId);
  if (campaign == nullptr || zone == nullptr) return 0;
  auto& links = zone->m_listCampaigns;
  auto link = std::find_if(links.begin(), links.end(),
                           [campaign](const auto& held) { return held->pCampaign == campaign; });
  // Removes only the first link to the campaign in that zone; the derived tables are not touched
  // here.
  if (link != links.end()) links.erase(link);
  return 0;
}

// ---------------------------------------------------------------------------
// Pages

int32_t AddPage(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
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
  if (model.m_mapPages.count(lPageId) != 0) return E_FAIL;
  // The capacity pointers are resolved before model.AddPage takes ownership of the page.
  GetCapacityHour(model, lPageId, &record->m_pCapacityHour);
  GetCapacityDay(model, lPageId, &record->m_pCapacityDay);
  GetCapacityWeek(model, lPageId, &record->m_pCapacityWeek);
  model.AddPage(std::move(record));
  return 0;
}

int32_t UpdatePage(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  CPage* page = nullptr;
  // The initial -1 serves only as the default before the held value is read.
  int32_t lOldMasterId = -1;
  std::string oldCodeName;
  {
    CPages rs;
    if (!OpenRow(rs, "SELECT * FROM pages WHERE page_id=?", {lPageId})) return E_FAIL;
    page = FindOrNull(model.m_mapPages, lPageId);
    if (page == nullptr) return E_FAIL;
    lOldMasterId = page->m_lPageMasterId;
    oldCodeName = page->m_strPageCodeName;
    CopyColumns(rs, *page);
  }
  // The code name is rekeyed after every update, even when the master is unchanged.
  RekeyText(model.m_mapPageCodeNames, oldCodeName, page->m_strPageCodeName, page, model.m_listPages,
            PageCodeName);
  const int32_t lMasterId = page->m_lPageMasterId;
  if (lMasterId == lOldMasterId) return 0;
  if (KeepsDerivedTables(context)) RebuildMovedPageRows(lPageId, lMasterId);
  // The campaigns a zone inherits come from the pages above it. A page that
  // became a top page has no new master to read below: its own tree then.
  for (int32_t below : ReadPagesBelow(lMasterId != -1 ? lMasterId : lPageId)) {
    if (CPage* moved = FindOrNull(model.m_mapPages, below)) {
      RefreshPageZones(model, moved, true, context);
    }
  }
  return 0;
}

int32_t DeletePage(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  if (KeepsDerivedTables(context)) {
    DeletePageCampaignZoneRows(lPageId);
    DeletePageTreeRows(lPageId);
  }
  CPage* page = FindOrNull(model.m_mapPages, lPageId);
  if (page == nullptr) return 0;
  model.m_mapPages.erase(lPageId);
  // The key is released while the page is still alive, since ReleaseTextKey compares by address.
  ReleaseTextKey(model.m_mapPageCodeNames, page->m_strPageCodeName, page, model.m_listPages,
                 PageCodeName);
  for (auto& zone : model.m_listZones) {
    // The zones stay in the model with a null page.
    if (zone->m_pPage == page) zone->m_pPage = nullptr;
  }
  TakeFromList(model.m_listPages, page);
  return 0;
}

// ---------------------------------------------------------------------------
// Weekday capacities

int32_t AddPageCapacities(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  {
    CPageCapacities rs;
    if (!OpenRow(rs, "SELECT * FROM page_capacities WHERE page_id=?", {lPageId}) ||
        model.m_mapCapacityWeek.count(lPageId) != 0) {
      return E_FAIL;
    }
    // The whole week is built from the row in one step.
    model.m_mapCapacityWeek[lPageId] = std::make_unique<CCapacityWeek>(WeekFromRow(rs));
  }
  // Adding page 0's array can change what other pages resolve to, so every page is checked, not
  // just this one.
  ResolvePageCapacities(model, context);
  return 0;
}

int32_t UpdatePageCapacity(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  CCapacityWeek* weekly = nullptr;
  {
    CPageCapacities rs;
    if (!OpenRow(rs, "SELECT * FROM page_capacities WHERE page_id=?", {lPageId})) {
      return E_FAIL;
    }
    weekly = FindArray(model.m_mapCapacityWeek, lPageId);
    if (weekly == nullptr) return E_FAIL;
    *weekly = WeekFromRow(rs);
  }
  RefreshPagesUsing(model, {weekly}, context);
  return 0;
}

int32_t DeletePageCapacity(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  auto found = model.m_mapCapacityWeek.find(lPageId);
  if (found == model.m_mapCapacityWeek.end()) return 0;
  // Freed only after every page has been pointed elsewhere.
  const std::unique_ptr<CCapacityWeek> weekly = std::move(found->second);
  // Erased first, so the resolve below no longer finds this array, while the local holds it alive
  // until return.
  model.m_mapCapacityWeek.erase(found);
  ResolvePageCapacities(model, context);
  return 0;
}

// ---------------------------------------------------------------------------
// Hourly capacities

int32_t AddPageCapacitiesDay(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  CCapacityHours values{};
  if (!ReadCapacityHours(lPageId, &values) || model.m_mapCapacityHour.count(lPageId) != 0 ||
      model.m_mapCapacityDay.count(lPageId) != 0) {
    return E_FAIL;
  }
  model.m_mapCapacityHour[lPageId] = std::make_unique<CCapacityHours>(values);
  // The second array is the one BuildRunningSums derives from the hourly values.
  model.m_mapCapacityDay[lPageId] = std::make_unique<CCapacityHours>(BuildRunningSums(values));
  ResolvePageCapacities(model, context);
  return 0;
}

int32_t UpdatePageCapacityDay(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  CCapacityHours values{};
  if (!ReadCapacityHours(lPageId, &values)) return E_FAIL;
  CCapacityHours* hourly = FindArray(model.m_mapCapacityHour, lPageId);
  CCapacityHours* sums = FindArray(model.m_mapCapacityDay, lPageId);
  if (hourly == nullptr || sums == nullptr) return E_FAIL;
  *hourly = values;
  *sums = BuildRunningSums(values);
  RefreshPagesUsing(model, {hourly, sums}, context);
  return 0;
}

int32_t DeletePageCapacityDay(CAdModel& model, int32_t lPageId, const CRefreshContext& context) {
  // Both arrays are freed only after every page has been pointed elsewhere.
  std::unique_ptr<CCapacityHours> sums;
  std::unique_ptr<CCapacityHours> hourly;
  if (auto found = model.m_mapCapacityDay.find(lPageId); found != model.m_mapCapacityDay.end()) {
    sums = std::move(found->second);
    model.m_mapCapacityDay.erase(found);
  }
  if (auto found = model.m_mapCapacityHour.find(lPageId); found != model.m_mapCapacityHour.end()) {
    hourly = std::move(found->second);
    model.m_mapCapacityHour.erase(found);
  }
  // Pages are resolved only when something was removed; both locals free their arrays afterwards.
  if (sums != nullptr || hourly != nullptr) ResolvePageCapacities(model, context);
  return 0;
}

// ---------------------------------------------------------------------------
// Zones

int32_t AddZone(CAdModel& model, int32_t lZoneId, const CRefreshContext& context) {
  auto record = std::make_unique<CZone>();
  {
    CZones rs;
    if (!OpenRow(rs, "SELECT * FROM zones WHERE zone_id=?", {lZoneId}) ||
        model.m_mapZones.count(lZoneId) != 0) {
      return E_FAIL;
    }
    CopyColumns(rs, *record);
  }
  // Page and position pointers are null when those records are not loaded.
  record->m_pPage = FindOrNull(model.m_mapPages, record->m_lPageId);
  record->m_pPagePosition = FindOrNull(model.m_mapPagePositions, record->m_lPagePositionId);
  CZone* zone = model.AddZone(std::move(record));
  if (KeepsDerivedTables(context)) {
    // Written after the zone enters the model, using its copied page and position.
    WriteZoneCampaignZones(lZoneId, zone->m_lPageId, zone->m_lPagePositionId);
  }
  // A new zone has no links yet, so no free is needed before this.
  InitZoneCampaigns(model, zone, nullptr, true, context.period);
  return 0;
}

int32_t UpdateZone(CAdModel& model, int32_t lZoneId, const CRefreshContext& context) {
  CZone* zone = nullptr;
  bool pageChanged = false;
  bool positionChanged = false;
  bool masterFlagChanged = false;
  std::string oldPositionKey;
  std::string oldCodeName;
  {
    CZones rs;
    if (!OpenRow(rs, "SELECT * FROM zones WHERE zone_id=?", {lZoneId})) return E_FAIL;
    zone = FindOrNull(model.m_mapZones, lZoneId);
    if (zone == nullptr) return E_FAIL;
    pageChanged = rs.page_id != zone->m_lPageId;
    positionChanged = rs.page_position_id != zone->m_lPagePositionId;
    // The flag decides whether the sub-zone campaigns above reach the zone.
    masterFlagChanged = rs.zone_master_zones_active != zone->m_nZoneMasterZonesActive;
    // The old keys are captured before CopyColumns overwrites the fields they are built from.
    oldPositionKey = ZonePositionKey(*zone);
    oldCodeName = zone->m_strZoneCodeName;
    CopyColumns(rs, *zone);
  }
  const bool linksChanged = pageChanged || positionChanged || masterFlagChanged;
  // Stale derived rows are deleted here and rewritten below, once the zone holds its new page and
  // position.
  if (KeepsDerivedTables(context) && linksChanged) DeleteZoneCampaignZoneRows(lZoneId);
  if (pageChanged) {
    // The zone moves from the old page's list to the new page's list; either page may be missing.
    if (zone->m_pPage != nullptr) EraseFirst(zone->m_pPage->m_listZones, zone);
    zone->m_pPage = FindOrNull(model.m_mapPages, zone->m_lPageId);
    if (zone->m_pPage != nullptr) zone->m_pPage->m_listZones.push_back(zone);
  }
  if (positionChanged) {
    zone->m_pPagePosition = FindOrNull(model.m_mapPagePositions, zone->m_lPagePositionId);
  }
  // Both text keys are rekeyed after every update, even when the links are unchanged.
  RekeyText(model.m_mapZonePositions, oldPositionKey, ZonePositionKey(*zone), zone,
            model.m_listZones, ZonePositionKey);
  RekeyText(model.m_mapZoneCodeNames, oldCodeName, zone->m_strZoneCodeName, zone, model.m_listZones,
            ZoneCodeName);
  if (!linksChanged) return 0;
  if (KeepsDerivedTables(context)) {
    WriteZoneCampaignZones(lZoneId, zone->m_lPageId, zone->m_lPagePositionId);
  }
  // procedureFlag is true here, as in AddZone.
  RefreshZoneLinks(model, zone, true, context);
  return 0;
}

int32_t DeleteZone(CAdModel& model, int32_t lZoneId, const CRefreshContext& context) {
  if (KeepsDerivedTables(context)) DeleteZoneCampaignZoneRows(lZoneId);
  CZone* zone = FindOrNull(model.m_mapZones, lZoneId);
  if (zone == nullptr) return 0;
  model.m_mapZones.erase(lZoneId);
  // Both keys are released while the zone still holds the values they are built from.
  ReleaseTextKey(model.m_mapZoneCodeNames, zone->m_strZoneCodeName, zone, model.m_listZones,
                 ZoneCodeName);
  ReleaseTextKey(model.m_mapZonePositions, ZonePositionKey(*zone), zone, model.m_listZones,
                 ZonePositionKey);
  if (zone->m_pPage != nullptr) EraseFirst(zone->m_pPage->m_listZones, zone);
  // Links are freed and the zone is taken off its page before the record itself is freed.
  model.FreeZoneCampaigns(zone);
  TakeFromList(model.m_listZones, zone);
  return 0;
}

}  // namespace velmora
