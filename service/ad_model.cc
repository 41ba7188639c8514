/*
 * Holds the loaded ad inventory. Each kind of record is owned by one list, and maps index those
 * same records by id, name, size or a composite text key. The Add methods take ownership and index
 * the record in one step. Records point at one another through raw pointers, so each Free method
 * first nulls or empties every pointer that other kinds hold into the kind it frees, and only then
 * drops the owning list; this lets kinds be freed one at a time. The Swap methods exchange whole
 * containers between two models, so the records themselves keep their addresses.
 */
#include "service/ad_model.h"

#include <cstdio>
#include <limits>

namespace velmora {

namespace {

// Appends to the owning list and hands back the record's lasting address.
template <typename T>
T* Own(COwningList<T>& list, std::unique_ptr<T> record) {
  list.push_back(std::move(record));
  return list.back().get();
}

// Empties a campaign's or order's weight list together with its per-type totals, so the totals
// never count weights that are no longer listed.
void ClearWeights(std::vector<CBannerWeight*>& list, CTypeWeights& totals) {
  list.clear();
  totals.clear();
}

}  // namespace

// Composite text key joined by '_': (468, 60) gives "468_60" and (-1, 3) gives "-1_3". Thirty-two
// bytes hold two int32 values at their longest (11 characters each) plus the separator and the
// terminator.
std::string MakeKey(int32_t first, int32_t second) {
  char key[32];
  std::snprintf(key, sizeof(key), "%d_%d", first, second);
  return key;
}

// The three-part form, which banner weights use as object id, object type and banner id.
// Forty-eight bytes cover three 11-character values, two separators and the terminator.
std::string MakeKey(int32_t first, int32_t second, int32_t third) {
  char key[48];
  std::snprintf(key, sizeof(key), "%d_%d_%d", first, second, third);
  return key;
}

// Adds in 64 bits, where two int32 values cannot overflow, then clamps the sum to the int32 range.
// For example, INT32_MAX + 7 gives 2147483654, which is above the maximum, so INT32_MAX is
// returned.
int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

CAdModel::CAdModel() = default;
CAdModel::~CAdModel() = default;

// Each Add method owns the record, then indexes it. Map assignment overwrites, so when two records
// share a key, the one added last is found, while the list keeps both.
CAdvertiser* CAdModel::AddAdvertiser(std::unique_ptr<CAdvertiser> record) {
  CAdvertiser* advertiser = Own(m_listAdvertisers, std::move(record));
  m_mapAdvertisers[advertiser->m_lAdId] = advertiser;
  return advertiser;
}

CBanner* CAdModel::AddBanner(std::unique_ptr<CBanner> record) {
  CBanner* banner = Own(m_listBanners, std::move(record));
  m_mapBanners[banner->m_lBannerId] = banner;
  return banner;
}

// Indexed twice, by id and by "width_height", so a size lookup returns the last type added with
// that size.
CBannerType* CAdModel::AddBannerType(std::unique_ptr<CBannerType> record) {
  CBannerType* type = Own(m_listBannerTypes, std::move(record));
  m_mapBannerTypes[type->m_lBannerTypeId] = type;
  m_mapBannerTypeSizes[MakeKey(type->m_nBannerTypeWidth, type->m_nBannerTypeHeight)] = type;
  return type;
}

// Only indexes the weight. Listing it under a campaign or order and counting it in the totals is
// AttachWeight's work.
CBannerWeight* CAdModel::AddBannerWeight(std::unique_ptr<CBannerWeight> record) {
  CBannerWeight* weight = Own(m_listBannerWeights, std::move(record));
  m_mapBannerWeights[MakeKey(weight->m_lObjectId, weight->m_lObjectTypeId, weight->m_lBannerId)] =
      weight;
  return weight;
}

COrder* CAdModel::AddOrder(std::unique_ptr<COrder> record) {
  COrder* order = Own(m_listOrders, std::move(record));
  m_mapOrders[order->m_lOrderId] = order;
  return order;
}

CCampaign* CAdModel::AddCampaign(std::unique_ptr<CCampaign> record) {
  CCampaign* campaign = Own(m_listCampaigns, std::move(record));
  m_mapCampaigns[campaign->m_lCampId] = campaign;
  return campaign;
}

CPageCategory* CAdModel::AddPageCategory(std::unique_ptr<CPageCategory> record) {
  CPageCategory* category = Own(m_listPageCategories, std::move(record));
  m_mapPageCategories[category->m_lPageCategoryId] = category;
  m_mapPageCategoryNames[category->m_strPageCategoryName] = category;
  return category;
}

// Page positions get three indexes: id, name and "width_height" size.
CPagePosition* CAdModel::AddPagePosition(std::unique_ptr<CPagePosition> record) {
  CPagePosition* position = Own(m_listPagePositions, std::move(record));
  m_mapPagePositions[position->m_lPagePositionId] = position;
  m_mapPagePositionNames[position->m_strPagePositionName] = position;
  m_mapPagePositionSizes[MakeKey(position->m_nPagePositionWidth,
                                 position->m_nPagePositionHeight)] = position;
  return position;
}

CPage* CAdModel::AddPage(std::unique_ptr<CPage> record) {
  CPage* page = Own(m_listPages, std::move(record));
  m_mapPageCodeNames[page->m_strPageCodeName] = page;
  m_mapPages[page->m_lPageId] = page;
  return page;
}

// The zone is listed on its page only if its page pointer is already set when it is added. The
// position key is built from the page and position ids, so it does not depend on either record
// being loaded.
CZone* CAdModel::AddZone(std::unique_ptr<CZone> record) {
  CZone* zone = Own(m_listZones, std::move(record));
  if (zone->m_pPage != nullptr) zone->m_pPage->m_listZones.push_back(zone);
  m_mapZonePositions[MakeKey(zone->m_lPageId, zone->m_lPagePositionId)] = zone;
  m_mapZoneCodeNames[zone->m_strZoneCodeName] = zone;
  m_mapZones[zone->m_lZoneId] = zone;
  return zone;
}

// Lists the weight and adds its value to the total for its banner's type; the map entry starts at
// 0 on first use. Weights 10 and 5 on type 1 and 7 on type 2 give {1: 15, 2: 7}. A null weight, or
// one without a banner, is refused with false and counted nowhere, so a listed weight always has a
// banner.
bool CAdModel::AttachWeight(std::vector<CBannerWeight*>& list, CTypeWeights& totals,
                            CBannerWeight* weight) {
  if (weight == nullptr || weight->m_pBanner == nullptr) return false;
  list.push_back(weight);
  int32_t& total = totals[weight->m_pBanner->m_lBannerTypeId];
  total = SaturatingAdd(total, weight->m_lBannerWeight);
  return true;
}

// Drops the zone's campaign links. A null zone is ignored, and the result is 1 in every case, as
// it is for every Free method here.
int CAdModel::FreeZoneCampaigns(CZone* zone) {
  if (zone != nullptr) zone->m_listCampaigns.clear();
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
  // Zones are destroyed only after the maps and page lists that point at them have been emptied.
  m_listZones.clear();
  return 1;
}

int CAdModel::FreeCampaigns() {
  m_mapCampaigns.clear();
  // Links point at campaigns; none may outlive them.
  FreeAllZoneCampaigns();
  for (auto& campaign : m_listCampaigns) {
    ClearWeights(campaign->m_listWeights, campaign->m_mapTypeWeights);
  }
  m_listCampaigns.clear();
  return 1;
}

// Zones keep a pointer to their page, so it is nulled before the pages go. Each page's own zone
// list goes with its page.
int CAdModel::FreePages() {
  m_mapPages.clear();
  m_mapPageCodeNames.clear();
  for (auto& zone : m_listZones) zone->m_pPage = nullptr;
  m_listPages.clear();
  return 1;
}

// Zones drop their position pointer before the positions are destroyed. The zone-position key is
// built from ids, so it stays.
int CAdModel::FreePagePositions() {
  m_mapPagePositions.clear();
  m_mapPagePositionNames.clear();
  m_mapPagePositionSizes.clear();
  for (auto& zone : m_listZones) zone->m_pPagePosition = nullptr;
  m_listPagePositions.clear();
  return 1;
}

// Only the category maps and list are cleared; no other record is touched.
int CAdModel::FreePageCategories() {
  m_mapPageCategories.clear();
  m_mapPageCategoryNames.clear();
  m_listPageCategories.clear();
  return 1;
}

// Pages' hour and day pointers are nulled before the default capacities are reset and the maps are
// cleared, since whatever a page points at may be freed below.
int CAdModel::FreeCapacityDay() {
  for (auto& page : m_listPages) {
    page->m_pCapacityHour = nullptr;
    page->m_pCapacityDay = nullptr;
  }
  m_pDefaultCapacityHour.reset();
  m_pDefaultCapacityDay.reset();
  m_mapCapacityDay.clear();
  m_mapCapacityHour.clear();
  return 1;
}

// The week counterpart of FreeCapacityDay: pages let go before the default and the map go.
int CAdModel::FreeCapacityWeek() {
  for (auto& page : m_listPages) page->m_pCapacityWeek = nullptr;
  m_pDefaultCapacityWeek.reset();
  m_mapCapacityWeek.clear();
  return 1;
}

// Campaigns point at their order, and each order lists weights, so both are let go before the
// orders are destroyed. The weights themselves stay in m_listBannerWeights.
int CAdModel::FreeOrders() {
  m_mapOrders.clear();
  for (auto& campaign : m_listCampaigns) campaign->m_pOrder = nullptr;
  for (auto& order : m_listOrders) ClearWeights(order->m_listWeights, order->m_mapTypeWeights);
  m_listOrders.clear();
  return 1;
}

// Orders drop their advertiser pointer before the advertisers are destroyed.
int CAdModel::FreeAdvertisers() {
  m_mapAdvertisers.clear();
  for (auto& order : m_listOrders) order->m_pAdvertiser = nullptr;
  m_listAdvertisers.clear();
  return 1;
}

// Campaign and order weight lists hold raw pointers into m_listBannerWeights, so they are emptied
// before the weights are destroyed.
int CAdModel::FreeBannerWeights() {
  m_mapBannerWeights.clear();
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
  // With no weights loaded, nothing points at a banner, and the unlinking is skipped.
  if (!m_listBannerWeights.empty()) {
    // Weights that stay lose their banner, and a weight without a banner is
    // listed nowhere (see AttachWeight).
    for (auto& campaign : m_listCampaigns) {
      ClearWeights(campaign->m_listWeights, campaign->m_mapTypeWeights);
    }
    for (auto& order : m_listOrders) ClearWeights(order->m_listWeights, order->m_mapTypeWeights);
    // The weights stay but lose their banner, so AttachWeight would now refuse them.
    for (auto& weight : m_listBannerWeights) weight->m_pBanner = nullptr;
  }
  m_listBanners.clear();
  return 1;
}

// The three lookup maps are cleared before the list that owns the records they point at.
int CAdModel::FreeDefaultBanners() {
  m_mapDefaultByPosition.clear();
  m_mapDefaultByZoneCode.clear();
  m_mapDefaultBySize.clear();
  m_listDefaultBanners.clear();
  return 1;
}

// Exchanges only the default banners, so they can be replaced apart from the rest of the
// inventory. Swapping containers leaves each record at its address, so the maps stay valid in
// their new owner.
void CAdModel::SwapDefaultBanners(CAdModel& other) {
  m_listDefaultBanners.swap(other.m_listDefaultBanners);
  m_mapDefaultByPosition.swap(other.m_mapDefaultByPosition);
  m_mapDefaultByZoneCode.swap(other.m_mapDefaultByZoneCode);
  m_mapDefaultBySize.swap(other.m_mapDefaultBySize);
}

// Exchanges the lists, maps and default capacities, leaving the default banners to
// SwapDefaultBanners, so a model loaded in full can be traded in at once. Records move with their
// pointers to each other intact, and because lists and maps go together, each model's maps index
// only its own records.
void CAdModel::SwapInventory(CAdModel& other) {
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
