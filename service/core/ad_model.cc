/*
 * Keeps the whole ad inventory in memory: it enters, reindexes, removes and frees records, and
 * keeps each page's capacity pointers current. Each Add first removes any record held under the
 * same id, gives the new record to its kind's owning list, keys it in the maps and links it to
 * records already held by id. A weight is listed with its campaign or order only when it has a
 * banner and runs today. Owners' per-type totals are saturating sums, and any removal or change
 * sums them again from the list. Removals clear every reference before the record is freed, and a
 * text key given up passes to the last entered record that has the same key.
 */
#include "service/core/ad_model.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "service/core/model_invariants.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// Appends to the owning list and hands back the record's lasting address.
template <typename T>
T* Own(COwningList<T>& list, std::unique_ptr<T> record) {
  list.push_back(std::move(record));
  // The list holds unique_ptrs, so a reallocation moves only the pointers: the address returned
  // here stays valid until the record is taken out.
  return list.back().get();
}

// Empties an owner's weight list and its totals together, so the totals still match the (now
// empty) list. Only references go; the weights stay owned by m_listBannerWeights.
void ClearWeights(std::vector<CBannerWeight*>& list, CTypeWeights& totals) {
  list.clear();
  totals.clear();
}

// Takes a record out of its owning list; the caller frees it by letting the
// result go.
template <typename T>
std::unique_ptr<T> TakeFromList(COwningList<T>& list, const T* record) {
  // Matches by address with a linear scan; a record that is not in the list gives null, so nothing
  // is freed.
  auto found = std::find_if(list.begin(), list.end(), [record](const std::unique_ptr<T>& held) {
    return held.get() == record;
  });
  if (found == list.end()) return nullptr;
  // Ownership is moved out before the erase; otherwise the erase would destroy the record while
  // the caller still expects to receive it.
  std::unique_ptr<T> owned = std::move(*found);
  list.erase(found);
  return owned;
}

// Clears `pointer` in every record of `list` that points at `target`.
template <typename R, typename T>
void ClearReferences(COwningList<R>& list, T* R::*pointer, const T* target) {
  // Scans every record of the kind. Removals call this before the target is freed, so that no
  // record is left holding its address.
  for (auto& record : list) {
    if (record.get()->*pointer == target) record.get()->*pointer = nullptr;
  }
}

// Removes only the first match and does nothing when there is none.
template <typename T>
void EraseFirst(std::vector<T*>& list, const T* record) {
  auto found = std::find(list.begin(), list.end(), record);
  if (found != list.end()) list.erase(found);
}

// Gives up `key` for `record`. Where another record of `list` has the same
// key, the one entered last takes the entry, as it would after a load.
template <typename T, typename KeyOf>
void ReleaseTextKey(CTextMap<T>& map, const std::string& key, const T* record,
                    const COwningList<T>& list, KeyOf keyOf) {
  auto found = map.find(key);
  // Only the record that holds the entry gives it up. With A then B entered under "300_250", the
  // map holds B, so releasing A returns here and leaves B in place.
  if (found == map.end() || found->second != record) return;
  map.erase(found);
  // Scans from the back so that the last entered record takes the key. If A, B and C share a key
  // and C is released, B gets the entry.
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
  // An unchanged key leaves the map as it is, even when another record holds that key.
  if (oldKey == newKey) return;
  ReleaseTextKey(map, oldKey, record, list, keyOf);
  // The record takes newKey from whoever held it, just as the latest Add would.
  map[newKey] = record;
}

// These key builders must produce exactly the keys that the Add methods store, or ReleaseTextKey
// and RekeyText will miss the entry. This one matches AddZone's CompositeKey(page id, position
// id).
std::string ZonePositionKey(const CZone& zone) {
  return CompositeKey(zone.m_lPageId, zone.m_lPagePositionId);
}
std::string ZoneCodeName(const CZone& zone) { return zone.m_strZoneCodeName; }
std::string PageCodeName(const CPage& page) { return page.m_strPageCodeName; }
std::string CategoryName(const CPageCategory& category) { return category.m_strPageCategoryName; }
std::string PositionName(const CPagePosition& position) { return position.m_strPagePositionName; }
std::string PositionSizeKey(const CPagePosition& position) {
  return CompositeKey(position.m_nPagePositionWidth, position.m_nPagePositionHeight);
}
std::string TypeSizeKey(const CBannerType& type) {
  return CompositeKey(type.m_nBannerTypeWidth, type.m_nBannerTypeHeight);
}

// Sums the type's listed weights again, in list order, as AttachWeight
// built the total. Taking a weight's amount off a total that reached the
// 32-bit bound would leave it short of the sum of the weights that stay.
void RecountTotal(const std::vector<CBannerWeight*>& list, CTypeWeights& totals,
                  int32_t lBannerTypeId) {
  // Example: weights of 2000000000 and 500000000 on type 5 saturate the total at 2147483647.
  // Subtracting the second would leave 1647483647, while summing again gives the correct
  // 2000000000.
  int32_t total = 0;
  for (const CBannerWeight* weight : list) {
    // Reads m_pBanner without a check, so it relies on every listed weight having a banner. The
    // entry is written even when it comes out at 0.
    if (weight->m_pBanner->m_lBannerTypeId == lBannerTypeId) {
      total = SaturatingAdd(total, weight->m_lBannerWeight);
    }
  }
  totals[lBannerTypeId] = total;
}

// Overwrites the array held for a page in place (its readers keep their
// pointer) or enters a new one; true when it entered one.
template <typename T>
bool PutCapacity(std::unordered_map<int32_t, std::unique_ptr<T>>& map, int32_t lPageId,
                 const T& values, const void** overwritten) {
  auto found = map.find(lPageId);
  // A slot that is present but null counts as absent and is replaced with a new array.
  if (found != map.end() && found->second != nullptr) {
    *found->second = values;
    *overwritten = found->second.get();
    return false;
  }
  // A new array: returns true, and the caller must repoint every page, because the pages may now
  // resolve to it.
  map[lPageId] = std::make_unique<T>(values);
  return true;
}

// Sets a default array, in place once it exists.
template <typename T>
void PutDefault(std::unique_ptr<T>& slot, const T& values) {
  // Overwriting in place keeps every page pointer to the default valid, so the pages see the new
  // values without being repointed.
  if (slot != nullptr) {
    *slot = values;
  } else {
    slot = std::make_unique<T>(values);
  }
}

}  // namespace

bool RunsOnDay(const CDateTime& first, const CDateTime& last, const CDateTime& day) {
  // Only the date part counts: a last day of yesterday fails at any hour today, and a first day of
  // today passes even at 00:00.
  const CDateTime date = day.DatePart();
  if (first.IsValid() && date < first.DatePart()) return false;
  if (last.IsValid() && last.DatePart() < date) return false;
  return true;
}

int32_t SaturatingAdd(int32_t a, int32_t b) {
  // Widened to 64 bits so that the sum itself cannot overflow. Example: INT32_MAX + 1 is
  // 2147483648 in int64, so the result clamps to INT32_MAX.
  const int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

CAdModel::CAdModel() = default;
CAdModel::~CAdModel() = default;

CAdvertiser* CAdModel::AddAdvertiser(std::unique_ptr<CAdvertiser> record) {
  // Removing first clears the old record's references and maps, so an id keeps naming exactly one
  // record.
  RemoveAdvertiser(record->m_lAdId);
  CAdvertiser* advertiser = Own(m_listAdvertisers, std::move(record));
  m_mapAdvertisers[advertiser->m_lAdId] = advertiser;
  return advertiser;
}

CBanner* CAdModel::AddBanner(std::unique_ptr<CBanner> record) {
  RemoveBanner(record->m_lBannerId);
  CBanner* banner = Own(m_listBanners, std::move(record));
  m_mapBanners[banner->m_lBannerId] = banner;
  return banner;
}

CBannerType* CAdModel::AddBannerType(std::unique_ptr<CBannerType> record) {
  RemoveBannerType(record->m_lBannerTypeId);
  CBannerType* type = Own(m_listBannerTypes, std::move(record));
  m_mapBannerTypes[type->m_lBannerTypeId] = type;
  // Another type of the same width and height loses the size entry to this one.
  m_mapBannerTypeSizes[TypeSizeKey(*type)] = type;
  return type;
}

CBannerWeight* CAdModel::AddBannerWeight(std::unique_ptr<CBannerWeight> record) {
  // A weight is keyed by owner, owner type and banner together, so re-entering the same triple
  // replaces the old weight along with its listing.
  RemoveBannerWeight(record->m_lObjectId, record->m_lObjectTypeId, record->m_lBannerId);
  // This must come before AttachToOwner, because AttachWeight leaves out any weight whose banner
  // is null.
  record->m_pBanner = FindBanner(record->m_lBannerId);
  CBannerWeight* weight = Own(m_listBannerWeights, std::move(record));
  m_mapBannerWeights[{weight->m_lObjectId, weight->m_lObjectTypeId, weight->m_lBannerId}] = weight;
  // When the owner is not held yet, the weight stays unlisted; AddOrder and AddCampaign do not
  // list held weights themselves.
  AttachToOwner(weight);
  return weight;
}

bool CAdModel::AttachToOwner(CBannerWeight* weight) {
  const CWeightOwner owner = OwnerOf(*weight);
  // False in three cases: the owner is not held, the weight has no banner, or the weight does not
  // run today.
  if (owner.list == nullptr || !AttachWeight(*owner.list, *owner.totals, weight)) return false;
  assert(WeightTotalsAreSums(*owner.list, *owner.totals));
  return true;
}

COrder* CAdModel::AddOrder(std::unique_ptr<COrder> record) {
  RemoveOrder(record->m_lOrderId);
  // Null when the advertiser is not held; the order keeps m_lAdId either way.
  record->m_pAdvertiser = FindAdvertiser(record->m_lAdId);
  COrder* order = Own(m_listOrders, std::move(record));
  m_mapOrders[order->m_lOrderId] = order;
  return order;
}

CCampaign* CAdModel::AddCampaign(std::unique_ptr<CCampaign> record) {
  RemoveCampaign(record->m_lCampId);
  record->m_pOrder = FindOrder(record->m_lOrderId);
  CCampaign* campaign = Own(m_listCampaigns, std::move(record));
  m_mapCampaigns[campaign->m_lCampId] = campaign;
  return campaign;
}

CPageCategory* CAdModel::AddPageCategory(std::unique_ptr<CPageCategory> record) {
  RemovePageCategory(record->m_lPageCategoryId);
  CPageCategory* category = Own(m_listPageCategories, std::move(record));
  m_mapPageCategories[category->m_lPageCategoryId] = category;
  m_mapPageCategoryNames[category->m_strPageCategoryName] = category;
  return category;
}

CPagePosition* CAdModel::AddPagePosition(std::unique_ptr<CPagePosition> record) {
  RemovePagePosition(record->m_lPagePositionId);
  CPagePosition* position = Own(m_listPagePositions, std::move(record));
  m_mapPagePositions[position->m_lPagePositionId] = position;
  m_mapPagePositionNames[position->m_strPagePositionName] = position;
  m_mapPagePositionSizes[PositionSizeKey(*position)] = position;
  return position;
}

CPage* CAdModel::AddPage(std::unique_ptr<CPage> record) {
  RemovePage(record->m_lPageId);
  // The capacity pointers are resolved before the page joins the list; they can be null when no
  // default has been set yet.
  record->m_pCapacityHour = CapacityHourFor(record->m_lPageId);
  record->m_pCapacityDay = CapacityDayFor(record->m_lPageId);
  record->m_pCapacityWeek = CapacityWeekFor(record->m_lPageId);
  CPage* page = Own(m_listPages, std::move(record));
  m_mapPageCodeNames[page->m_strPageCodeName] = page;
  m_mapPages[page->m_lPageId] = page;
  return page;
}

CZone* CAdModel::AddZone(std::unique_ptr<CZone> record) {
  RemoveZone(record->m_lZoneId);
  record->m_pPage = FindPage(record->m_lPageId);
  record->m_pPagePosition = FindPagePosition(record->m_lPagePositionId);
  CZone* zone = Own(m_listZones, std::move(record));
  // The zone joins its page's list only when the page is held, and is appended in entry order.
  if (zone->m_pPage != nullptr) zone->m_pPage->m_listZones.push_back(zone);
  // Builds the same key that ZonePositionKey gives, so the later Reindex and Remove calls find
  // this entry.
  m_mapZonePositions[CompositeKey(zone->m_lPageId, zone->m_lPagePositionId)] = zone;
  m_mapZoneCodeNames[zone->m_strZoneCodeName] = zone;
  m_mapZones[zone->m_lZoneId] = zone;
  assert(ZoneIsOnItsPage(*this, *zone));
  return zone;
}

bool CAdModel::IsServableToday(const CBannerWeight& weight) {
  // A weight without a banner is never servable. The day compared is whatever GetToday returns.
  return weight.m_pBanner != nullptr &&
         RunsOnDay(weight.m_dtBannerWeightFrom, weight.m_dtBannerWeightTo, GetToday());
}

bool CAdModel::AttachWeight(std::vector<CBannerWeight*>& list, CTypeWeights& totals,
                            CBannerWeight* weight) {
  // The check comes before the push, so only listed weights ever count in the totals.
  if (weight == nullptr || !IsServableToday(*weight)) return false;
  list.push_back(weight);
  // operator[] starts a new type at 0. Example: empty totals plus a weight of 30 on type 7 gives
  // {7: 30}; a further 20 gives 50.
  int32_t& total = totals[weight->m_pBanner->m_lBannerTypeId];
  total = SaturatingAdd(total, weight->m_lBannerWeight);
  return true;
}

// ---- Updates ----

void CAdModel::Reindex(CBanner& banner, int32_t lOldTypeId) {
  // The type is the only indexed field of a banner, so there is nothing to do when it is
  // unchanged.
  if (banner.m_lBannerTypeId == lOldTypeId) return;
  // The owners' totals are per banner type: the listed weights of this
  // banner now count under the new one.
  for (auto& weight : m_listBannerWeights) {
    // Example: a list holds weight 10 of this banner and weight 5 of another banner, both on type
    // 3. When the banner moves to type 4, type 3 sums again to 5 and type 4 to 10.
    if (weight->m_pBanner != &banner) continue;
    const CWeightOwner owner = OwnerOf(*weight);
    if (!IsListed(owner, weight.get())) continue;
    RecountTotal(*owner.list, *owner.totals, lOldTypeId);
    RecountTotal(*owner.list, *owner.totals, banner.m_lBannerTypeId);
    assert(WeightTotalsAreSums(*owner.list, *owner.totals));
  }
}

void CAdModel::Reindex(CBannerWeight& weight, CNoKeys) {
  const CWeightOwner owner = OwnerOf(weight);
  if (owner.list == nullptr) return;
  // A listed weight has a banner, so m_pBanner is set in both listed branches below.
  const bool listed = IsListed(owner, &weight);
  const bool servable = IsServableToday(weight);
  if (listed && servable) {
    // Only the amount may have changed, so the weight's own type is summed again.
    RecountTotal(*owner.list, *owner.totals, weight.m_pBanner->m_lBannerTypeId);
  } else if (listed) {
    // Its days no longer hold today.
    EraseFirst(*owner.list, &weight);
    RecountTotal(*owner.list, *owner.totals, weight.m_pBanner->m_lBannerTypeId);
  } else if (servable) {
    // A weight that comes back into its days goes to the end of the list, not back to its load
    // position.
    AttachWeight(*owner.list, *owner.totals, &weight);
  }
  assert(WeightTotalsAreSums(*owner.list, *owner.totals));
}

void CAdModel::Reindex(CCampaign& campaign, int32_t lOldOrderId) {
  // Refinds the order only when the id changed; the result is null when the new order is not held.
  if (campaign.m_lOrderId != lOldOrderId) campaign.m_pOrder = FindOrder(campaign.m_lOrderId);
}

void CAdModel::Reindex(CPage& page, const std::string& oldCodeName) {
  RekeyText(m_mapPageCodeNames, oldCodeName, page.m_strPageCodeName, &page, m_listPages,
            PageCodeName);
}

void CAdModel::Reindex(CZone& zone, const CZoneKeys& old) {
  if (zone.m_lPageId != old.lPageId) {
    // Leaves the old page's list before joining the new one, so the zone is never listed on two
    // pages.
    if (zone.m_pPage != nullptr) EraseFirst(zone.m_pPage->m_listZones, &zone);
    zone.m_pPage = FindPage(zone.m_lPageId);
    if (zone.m_pPage != nullptr) zone.m_pPage->m_listZones.push_back(&zone);
  }
  if (zone.m_lPagePositionId != old.lPagePositionId) {
    zone.m_pPagePosition = FindPagePosition(zone.m_lPagePositionId);
  }
  // Rekeys from the old composite key; RekeyText does nothing when page and position are
  // unchanged.
  RekeyText(m_mapZonePositions, CompositeKey(old.lPageId, old.lPagePositionId),
            ZonePositionKey(zone), &zone, m_listZones, ZonePositionKey);
  RekeyText(m_mapZoneCodeNames, old.codeName, zone.m_strZoneCodeName, &zone, m_listZones,
            ZoneCodeName);
  assert(ZoneIsOnItsPage(*this, zone));
}

// ---- Weights and their owners ----

CAdModel::CWeightOwner CAdModel::OwnerOf(const CBannerWeight& weight) const {
  // Any other object type, or an owner that is not held, gives an empty owner, so the weight is
  // listed nowhere.
  if (weight.m_lObjectTypeId == qvObjectTypeCampaign) {
    if (CCampaign* campaign = FindCampaign(weight.m_lObjectId)) {
      return {&campaign->m_listWeights, &campaign->m_mapTypeWeights};
    }
  } else if (weight.m_lObjectTypeId == qvObjectTypeOrder) {
    if (COrder* order = FindOrder(weight.m_lObjectId)) {
      return {&order->m_listWeights, &order->m_mapTypeWeights};
    }
  }
  return {};
}

// Only a listed weight counts in its owner's totals, and every listed
// weight has a banner (AttachWeight).
bool CAdModel::IsListed(const CWeightOwner& owner, const CBannerWeight* weight) {
  return owner.list != nullptr &&
         std::find(owner.list->begin(), owner.list->end(), weight) != owner.list->end();
}

void CAdModel::DetachFromOwner(CBannerWeight* weight) {
  const CWeightOwner owner = OwnerOf(*weight);
  // An unlisted weight adds nothing to any total, so there is nothing to undo.
  if (!IsListed(owner, weight)) return;
  EraseFirst(*owner.list, weight);
  // Sums again instead of subtracting, because the total may have saturated.
  RecountTotal(*owner.list, *owner.totals, weight->m_pBanner->m_lBannerTypeId);
  assert(WeightTotalsAreSums(*owner.list, *owner.totals));
}

// ---- Removals ----

bool CAdModel::RemoveAdvertiser(int32_t lAdId) {
  CAdvertiser* advertiser = FindAdvertiser(lAdId);
  if (advertiser == nullptr) return false;
  // The order is map, then references, then the record itself, so the memory goes only after
  // nothing points at it.
  m_mapAdvertisers.erase(lAdId);
  ClearReferences(m_listOrders, &COrder::m_pAdvertiser, advertiser);
  TakeFromList(m_listAdvertisers, advertiser);
  return true;
}

bool CAdModel::RemoveBanner(int32_t lBannerId) {
  CBanner* banner = FindBanner(lBannerId);
  if (banner == nullptr) return false;
  m_mapBanners.erase(lBannerId);
  for (auto& weight : m_listBannerWeights) {
    if (weight->m_pBanner != banner) continue;
    // Detaching has to happen while m_pBanner is still set: DetachFromOwner reads the banner's
    // type to sum the totals again.
    DetachFromOwner(weight.get());
    weight->m_pBanner = nullptr;
  }
  TakeFromList(m_listBanners, banner);
  return true;
}

bool CAdModel::RemoveBannerWeight(int32_t lObjectId, int32_t lObjectTypeId, int32_t lBannerId) {
  const CWeightKey key{lObjectId, lObjectTypeId, lBannerId};
  CBannerWeight* weight = Find(m_mapBannerWeights, key);
  if (weight == nullptr) return false;
  m_mapBannerWeights.erase(key);
  // Leaves the owner's list before the weight is freed, so the list never holds a freed address.
  DetachFromOwner(weight);
  TakeFromList(m_listBannerWeights, weight);
  return true;
}

bool CAdModel::RemoveBannerType(int32_t lBannerTypeId) {
  CBannerType* type = Find(m_mapBannerTypes, lBannerTypeId);
  if (type == nullptr) return false;
  m_mapBannerTypes.erase(lBannerTypeId);
  // The size key is released only when this type holds it; otherwise the other holder keeps it.
  ReleaseTextKey(m_mapBannerTypeSizes, TypeSizeKey(*type), type, m_listBannerTypes, TypeSizeKey);
  TakeFromList(m_listBannerTypes, type);
  return true;
}

bool CAdModel::RemoveOrder(int32_t lOrderId) {
  COrder* order = FindOrder(lOrderId);
  if (order == nullptr) return false;
  m_mapOrders.erase(lOrderId);
  ClearReferences(m_listCampaigns, &CCampaign::m_pOrder, order);
  TakeFromList(m_listOrders, order);
  return true;
}

bool CAdModel::RemoveCampaign(int32_t lCampId) {
  CCampaign* campaign = FindCampaign(lCampId);
  if (campaign == nullptr) return false;
  m_mapCampaigns.erase(lCampId);
  // Zone links are owned by their zones, so erasing them destroys them. The campaign's weights
  // stay held, and only its list of them goes.
  for (auto& zone : m_listZones) {
    std::erase_if(zone->m_listCampaigns,
                  [campaign](const auto& link) { return link->pCampaign == campaign; });
  }
  TakeFromList(m_listCampaigns, campaign);
  return true;
}

bool CAdModel::RemovePageCategory(int32_t lPageCategoryId) {
  CPageCategory* category = Find(m_mapPageCategories, lPageCategoryId);
  if (category == nullptr) return false;
  m_mapPageCategories.erase(lPageCategoryId);
  ReleaseTextKey(m_mapPageCategoryNames, category->m_strPageCategoryName, category,
                 m_listPageCategories, CategoryName);
  TakeFromList(m_listPageCategories, category);
  return true;
}

bool CAdModel::RemovePagePosition(int32_t lPagePositionId) {
  CPagePosition* position = FindPagePosition(lPagePositionId);
  if (position == nullptr) return false;
  m_mapPagePositions.erase(lPagePositionId);
  ReleaseTextKey(m_mapPagePositionNames, position->m_strPagePositionName, position,
                 m_listPagePositions, PositionName);
  // Both the name key and the size key are given up, each passing to the last entered position
  // with the same key.
  ReleaseTextKey(m_mapPagePositionSizes, PositionSizeKey(*position), position, m_listPagePositions,
                 PositionSizeKey);
  ClearReferences(m_listZones, &CZone::m_pPagePosition, position);
  TakeFromList(m_listPagePositions, position);
  return true;
}

bool CAdModel::RemovePage(int32_t lPageId) {
  CPage* page = FindPage(lPageId);
  if (page == nullptr) return false;
  m_mapPages.erase(lPageId);
  ReleaseTextKey(m_mapPageCodeNames, page->m_strPageCodeName, page, m_listPages, PageCodeName);
  // Zones keep m_lPageId; the page's m_listZones holds only references and goes with the page.
  ClearReferences(m_listZones, &CZone::m_pPage, page);
  TakeFromList(m_listPages, page);
  return true;
}

bool CAdModel::RemoveZone(int32_t lZoneId) {
  CZone* zone = FindZone(lZoneId);
  if (zone == nullptr) return false;
  m_mapZones.erase(lZoneId);
  ReleaseTextKey(m_mapZoneCodeNames, zone->m_strZoneCodeName, zone, m_listZones, ZoneCodeName);
  // The campaign links are owned by the zone and are freed with it when the list lets it go.
  ReleaseTextKey(m_mapZonePositions, ZonePositionKey(*zone), zone, m_listZones, ZonePositionKey);
  if (zone->m_pPage != nullptr) EraseFirst(zone->m_pPage->m_listZones, zone);
  TakeFromList(m_listZones, zone);
  return true;
}

// ---- Capacities ----

void CAdModel::SetDefaultCapacityWeek(const CCapacityWeek& weekly) {
  PutDefault(m_pDefaultCapacityWeek, weekly);
}

void CAdModel::SetDefaultCapacityHours(const CCapacityHours& hourly,
                                       const CCapacityHours& runningSums) {
  // Entry h must be the sum of hours 0..h. Example: all hourly values 1 give sums 1, 2, ..., 24.
  assert(IsRunningSumOf(hourly, runningSums));
  PutDefault(m_pDefaultCapacityHour, hourly);
  PutDefault(m_pDefaultCapacityDay, runningSums);
}

std::vector<CPage*> CAdModel::SetCapacityWeek(int32_t lPageId, const CCapacityWeek& weekly) {
  // Stays null when a new array is entered, and then the pages are repointed instead.
  const void* overwritten = nullptr;
  const bool entered = PutCapacity(m_mapCapacityWeek, lPageId, weekly, &overwritten);
  // A new array repoints every page; an array overwritten in place reports only the pages that
  // read it.
  return PagesAfterCapacityChange(entered, {overwritten});
}

std::vector<CPage*> CAdModel::SetCapacityHours(int32_t lPageId, const CCapacityHours& hourly,
                                               const CCapacityHours& runningSums) {
  assert(IsRunningSumOf(hourly, runningSums));
  const void* hourlyOverwritten = nullptr;
  const void* sumsOverwritten = nullptr;
  bool entered = PutCapacity(m_mapCapacityHour, lPageId, hourly, &hourlyOverwritten);
  // |= makes sure both calls run, where || would skip the second. Example: hours existed (false)
  // and the day array is new (true), so entered is true.
  entered |= PutCapacity(m_mapCapacityDay, lPageId, runningSums, &sumsOverwritten);
  return PagesAfterCapacityChange(entered, {hourlyOverwritten, sumsOverwritten});
}

std::vector<CPage*> CAdModel::RemoveCapacityWeek(int32_t lPageId) {
  auto found = m_mapCapacityWeek.find(lPageId);
  if (found == m_mapCapacityWeek.end()) return {};
  // Freed only after every page has been pointed elsewhere.
  const std::unique_ptr<CCapacityWeek> weekly = std::move(found->second);
  m_mapCapacityWeek.erase(found);
  return PagesAfterCapacityChange(true, {});
}

std::vector<CPage*> CAdModel::RemoveCapacityHours(int32_t lPageId) {
  // Both arrays are freed only after every page has been pointed elsewhere.
  std::unique_ptr<CCapacityHours> sums;
  std::unique_ptr<CCapacityHours> hourly;
  // Both arrays are held in locals until the return, while the pages are repointed.
  if (auto found = m_mapCapacityDay.find(lPageId); found != m_mapCapacityDay.end()) {
    sums = std::move(found->second);
    m_mapCapacityDay.erase(found);
  }
  if (auto found = m_mapCapacityHour.find(lPageId); found != m_mapCapacityHour.end()) {
    hourly = std::move(found->second);
    m_mapCapacityHour.erase(found);
  }
  // Neither array existed, so no page can have changed.
  if (sums == nullptr && hourly == nullptr) return {};
  return PagesAfterCapacityChange(true, {});
}

std::vector<CPage*> CAdModel::PagesAfterCapacityChange(
    bool repoint, std::initializer_list<const void*> overwritten) {
  std::vector<CPage*> changed;
  for (auto& page : m_listPages) {
    bool moved = false;
    // With repoint, each page counts as moved when any of its three pointers differs from what it
    // now resolves to.
    if (repoint) {
      CCapacityHours* hourly = CapacityHourFor(page->m_lPageId);
      CCapacityHours* sums = CapacityDayFor(page->m_lPageId);
      CCapacityWeek* weekly = CapacityWeekFor(page->m_lPageId);
      moved = hourly != page->m_pCapacityHour || sums != page->m_pCapacityDay ||
              weekly != page->m_pCapacityWeek;
      page->m_pCapacityHour = hourly;
      page->m_pCapacityDay = sums;
      page->m_pCapacityWeek = weekly;
    }
    const bool reads =
        std::any_of(overwritten.begin(), overwritten.end(), [&page](const void* array) {
          return array != nullptr &&
                 (array == page->m_pCapacityHour || array == page->m_pCapacityDay ||
                  array == page->m_pCapacityWeek);
        });
    if (moved || reads) changed.push_back(page.get());
  }
  return changed;
}

// ---- Emptying ----

int CAdModel::FreeZoneCampaigns(CZone* zone) {
  if (zone != nullptr) zone->m_listCampaigns.clear();
  // Returns 1 in every case; the links are unique_ptrs and are destroyed by the clear.
  return 1;
}

int CAdModel::FreeAllZoneCampaigns() {
  for (auto& zone : m_listZones) FreeZoneCampaigns(zone.get());
  return 1;
}

int CAdModel::FreeZones() {
  m_mapZones.clear();
  m_mapZoneCodeNames.clear();
  m_mapZonePositions.clear();
  // Every zone goes, so every page's zone list empties; clearing the lists
  // whole avoids a search per zone on pages with many zones.
  for (auto& page : m_listPages) page->m_listZones.clear();
  m_listZones.clear();
  return 1;
}

int CAdModel::FreeCampaigns() {
  m_mapCampaigns.clear();
  // Links point at campaigns; none may outlive them.
  FreeAllZoneCampaigns();
  for (auto& campaign : m_listCampaigns) {
    // The weights themselves stay held; only the campaign's references to them go.
    ClearWeights(campaign->m_listWeights, campaign->m_mapTypeWeights);
  }
  m_listCampaigns.clear();
  return 1;
}

int CAdModel::FreePages() {
  m_mapPages.clear();
  m_mapPageCodeNames.clear();
  // Zones keep m_lPageId without their page.
  for (auto& zone : m_listZones) zone->m_pPage = nullptr;
  m_listPages.clear();
  return 1;
}

int CAdModel::FreePagePositions() {
  m_mapPagePositions.clear();
  m_mapPagePositionNames.clear();
  m_mapPagePositionSizes.clear();
  for (auto& zone : m_listZones) zone->m_pPagePosition = nullptr;
  m_listPagePositions.clear();
  return 1;
}

int CAdModel::FreePageCategories() {
  m_mapPageCategories.clear();
  m_mapPageCategoryNames.clear();
  m_listPageCategories.clear();
  return 1;
}

int CAdModel::FreeCapacityDay() {
  for (auto& page : m_listPages) {
    // The hour and day pointers are nulled before their arrays go. Pages are not repointed, so
    // they stay null until capacities are loaded again.
    page->m_pCapacityHour = nullptr;
    page->m_pCapacityDay = nullptr;
  }
  m_pDefaultCapacityHour.reset();
  m_pDefaultCapacityDay.reset();
  m_mapCapacityDay.clear();
  m_mapCapacityHour.clear();
  return 1;
}

int CAdModel::FreeCapacityWeek() {
  for (auto& page : m_listPages) page->m_pCapacityWeek = nullptr;
  m_pDefaultCapacityWeek.reset();
  m_mapCapacityWeek.clear();
  return 1;
}

int CAdModel::FreeOrders() {
  m_mapOrders.clear();
  // Campaigns keep m_lOrderId without their order.
  for (auto& campaign : m_listCampaigns) campaign->m_pOrder = nullptr;
  // Weights owned by orders stay held, without a listing.
  for (auto& order : m_listOrders) ClearWeights(order->m_listWeights, order->m_mapTypeWeights);
  m_listOrders.clear();
  return 1;
}

int CAdModel::FreeAdvertisers() {
  m_mapAdvertisers.clear();
  for (auto& order : m_listOrders) order->m_pAdvertiser = nullptr;
  m_listAdvertisers.clear();
  return 1;
}

int CAdModel::FreeBannerWeights() {
  m_mapBannerWeights.clear();
  // The owners' lists are emptied before the weights are freed, so no list holds a freed address.
  for (auto& campaign : m_listCampaigns) {
    ClearWeights(campaign->m_listWeights, campaign->m_mapTypeWeights);
  }
  for (auto& order : m_listOrders) ClearWeights(order->m_listWeights, order->m_mapTypeWeights);
  m_listBannerWeights.clear();
  return 1;
}

int CAdModel::FreeBannerTypes() {
  m_mapBannerTypes.clear();
  m_mapBannerTypeSizes.clear();
  m_listBannerTypes.clear();
  return 1;
}

int CAdModel::FreeBanners() {
  m_mapBanners.clear();
  // Owner lists hold only weights the model holds, so with no weights they are already empty.
  if (!m_listBannerWeights.empty()) {
    // Weights that stay lose their banner, and a weight without a banner is
    // listed nowhere (see AttachWeight).
    for (auto& campaign : m_listCampaigns) {
      ClearWeights(campaign->m_listWeights, campaign->m_mapTypeWeights);
    }
    for (auto& order : m_listOrders) ClearWeights(order->m_listWeights, order->m_mapTypeWeights);
    // Weights left without a banner are listed nowhere, matching the owners' lists that were just
    // cleared.
    for (auto& weight : m_listBannerWeights) weight->m_pBanner = nullptr;
  }
  m_listBanners.clear();
  return 1;
}

void CAdModel::SwapInventory(CAdModel& other) {
  // Only containers and unique_ptrs are exchanged. The records do not move, so the pointers
  // between records stay valid within each model.
  m_listAdvertisers.swap(other.m_listAdvertisers);
  m_listBanners.swap(other.m_listBanners);
  m_listBannerTypes.swap(other.m_listBannerTypes);
  m_listBannerWeights.swap(other.m_listBannerWeights);
  m_listCampaigns.swap(other.m_listCampaigns);
  m_listOrders.swap(other.m_listOrders);
  m_listPageCategories.swap(other.m_listPageCategories);
  m_listPagePositions.swap(other.m_listPagePositions);
  m_listPages.swap(other.m_listPages);
  m_listZones.swap(other.m_listZones);
  m_mapAdvertisers.swap(other.m_mapAdvertisers);
  m_mapBanners.swap(other.m_mapBanners);
  m_mapBannerTypes.swap(other.m_mapBannerTypes);
  m_mapBannerTypeSizes.swap(other.m_mapBannerTypeSizes);
  m_mapBannerWeights.swap(other.m_mapBannerWeights);
  m_mapCampaigns.swap(other.m_mapCampaigns);
  m_mapOrders.swap(other.m_mapOrders);
  m_mapPageCategories.swap(other.m_mapPageCategories);
  m_mapPageCategoryNames.swap(other.m_mapPageCategoryNames);
  m_mapPageCodeNames.swap(other.m_mapPageCodeNames);
  m_mapPages.swap(other.m_mapPages);
  m_mapPagePositions.swap(other.m_mapPagePositions);
  m_mapPagePositionNames.swap(other.m_mapPagePositionNames);
  m_mapPagePositionSizes.swap(other.m_mapPagePositionSizes);
  m_mapZonePositions.swap(other.m_mapZonePositions);
  m_mapZoneCodeNames.swap(other.m_mapZoneCodeNames);
  m_mapZones.swap(other.m_mapZones);
  m_mapCapacityHour.swap(other.m_mapCapacityHour);
  m_mapCapacityDay.swap(other.m_mapCapacityDay);
  m_mapCapacityWeek.swap(other.m_mapCapacityWeek);
  m_pDefaultCapacityHour.swap(other.m_pDefaultCapacityHour);
  m_pDefaultCapacityDay.swap(other.m_pDefaultCapacityDay);
  m_pDefaultCapacityWeek.swap(other.m_pDefaultCapacityWeek);
}

}  // namespace velmora
