// The in-memory ad model: every advertising and site record the service
// serves from, the lists that own them, the hash maps that find them by id,
// by code name and by composite key, and the pointers that link them so a
// banner request never needs a second lookup once its zone is found.
//
// Ownership: each record belongs to exactly one owning list (a vector of
// unique_ptr, so a record keeps its address for its whole life); maps, the
// weight lists of campaigns and orders, the zone lists of pages and all
// record pointers are references. A CZoneCampaign belongs to its zone. A
// page's own capacity arrays belong to the capacity maps; the three shared
// defaults belong to the model.
//
// Ties: where several rows give the same key, the map holds the row entered
// last (the loaders read in a fixed order, so this is deterministic).
//
// Locking: the service's model lock (g_csModel, a recursive mutex owned by
// the service module; CServiceModule::Model() requires it) guards every
// field of the model in service and of every record. A model that a reload
// loads aside belongs to the reload alone until SwapInventory puts it in
// service under the lock. What serving needs besides the inventory lives
// outside it: the default-banner cache (default_banner_cache.h), the
// placeholder counter (placeholder_counter.h), the exchange flag
// (model_exchange.h) and the log of unknown places (request_line_log.h).
#ifndef VELMORA_SERVICE_CORE_AD_MODEL_H_
#define VELMORA_SERVICE_CORE_AD_MODEL_H_

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/core/composite_key.h"
#include "shared/log/date_time.h"
#include "shared/types/domain_types.h"

namespace velmora {

// Records are created with their dates valid and at the zero date (a
// weight's first and last day excepted: null, no limit).
inline CDateTime ZeroDate() { return CDateTime::FromDays(0); }

// Whether something booked from day `first` to day `last`, both included,
// runs on `day`. Only the date of each value counts; a bound that is null
// (or not a valid date) is open.
bool RunsOnDay(const CDateTime& first, const CDateTime& last, const CDateTime& day);

// 24 hourly values (index = hour) or their running sums (entry h = hours 0..h).
using CCapacityHours = std::array<int32_t, 24>;
// 7 expected page-view counts, Sunday first.
using CCapacityWeek = std::array<int32_t, 7>;

// Banner type id -> sum of the weights of that type.
using CTypeWeights = std::unordered_map<int32_t, int32_t>;

struct CBanner;
struct CCampaign;
struct CPage;
struct CPagePosition;
struct CZone;

struct CAdvertiser {
  int32_t m_lAdId = 0;
  std::string m_strAdName;
  std::string m_strAdDesc;
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
};

struct CBanner {
  int32_t m_lBannerId = 0;
  int32_t m_lBannerTypeId = 0;
  int32_t m_lBannerFlagId = 0;  // bit 1 image loads, bit 2 clicks counted via tracking links
  std::string m_strBannerName;
  std::string m_strBannerImageUrl;
  std::string m_strBannerRedirUrl;
  std::string m_strBannerHtml;  // whole markup, never cut
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
};

struct CBannerType {
  int32_t m_lBannerTypeId = 0;
  std::string m_strBannerTypeName;
  int16_t m_nBannerTypeWidth = 0;
  int16_t m_nBannerTypeHeight = 0;
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
};

struct CBannerWeight {
  int32_t m_lObjectId = 0;
  int32_t m_lObjectTypeId = 0;  // qvObjectTypeCampaign or qvObjectTypeOrder
  int32_t m_lBannerId = 0;
  int32_t m_lBannerWeight = 0;
  // First and last day; null = open. Outside them the weight is not listed
  // with its owner (AttachWeight).
  CDateTime m_dtBannerWeightFrom;
  CDateTime m_dtBannerWeightTo;
  CDateTime m_tmBannerWeightFrom = ZeroDate();  // daily window; null = open
  CDateTime m_tmBannerWeightTo = ZeroDate();
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
  CBanner* m_pBanner = nullptr;  // null when the banner is not loaded
};

struct COrder {
  int32_t m_lOrderId = 0;
  int32_t m_lAdId = 0;
  std::string m_strOrderName;
  std::string m_strOrderDesc;
  int16_t m_nOrderPaid = 0;    // boolean column as read
  int16_t m_nOrderActive = 0;  // boolean column as read
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
  CAdvertiser* m_pAdvertiser = nullptr;
  std::vector<CBannerWeight*> m_listWeights;  // row order of get_banner_weights
  CTypeWeights m_mapTypeWeights;              // always the per-type sum of m_listWeights
};

struct CCampaign {
  int32_t m_lCampId = 0;
  int32_t m_lZoneId = 0;  // the zone the campaign was booked on
  int32_t m_lOrderId = 0;
  uint8_t m_bCampTypeId = 0;  // qvCampType...
  int16_t m_nCampSubZonesActive = 0;
  // First and last day; null = open. Outside them no zone links the
  // campaign (InitZoneCampaigns).
  CDateTime m_dtCampFrom = ZeroDate();
  CDateTime m_dtCampTo = ZeroDate();
  CDateTime m_tmCampFrom = ZeroDate();  // daily window; null = open
  CDateTime m_tmCampTo = ZeroDate();
  int32_t m_lCampWeekday = 0;  // bit (1 << d) per allowed weekday d (1 Sunday); -1 every day
  int16_t m_nCampClientMaxCount = 0;     // per-browser caps; -1 no cap
  int16_t m_nCampClientPeriodCount = 0;
  int16_t m_nCampClientPeriodTime = 0;
  int32_t m_lCampImprCount = 0;  // booked deliveries (per day for type 20; percent for 40)
  int32_t m_lCampPriority = 0;
  std::string m_strCampDesc;
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
  int32_t m_lViewedToday = 0;     // deliveries counted today
  int32_t m_lViewed = 0;          // deliveries counted since the campaign began
  int32_t m_lViewedInterval = 0;  // deliveries in the current pacing interval
  COrder* m_pOrder = nullptr;
  std::vector<CBannerWeight*> m_listWeights;
  CTypeWeights m_mapTypeWeights;
};

struct CPageCategory {
  int32_t m_lPageCategoryId = 0;
  int32_t m_lPageCategoryValue = 0;  // second column, kept as read
  std::string m_strPageCategoryName;
  std::string m_strPageCategoryText;  // fourth column, kept as read
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
};

struct CPagePosition {
  int32_t m_lPagePositionId = 0;
  std::string m_strPagePositionName;
  int16_t m_nPagePositionWidth = 0;
  int16_t m_nPagePositionHeight = 0;
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
};

struct CPage {
  int32_t m_lPageId = 0;
  int32_t m_lPageMasterId = -1;  // -1: a top-level page
  int32_t m_lPageCategoryId = 0;
  std::string m_strPageCodeName;
  std::string m_strPageName;
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
  std::vector<CZone*> m_listZones;
  // The page's own arrays, else page 0's, else the model's defaults.
  CCapacityHours* m_pCapacityHour = nullptr;
  CCapacityHours* m_pCapacityDay = nullptr;
  CCapacityWeek* m_pCapacityWeek = nullptr;
};

// One campaign serving one zone, with its pacing state.
struct CZoneCampaign {
  int32_t lViewInterval = 0;  // deliveries wanted from this zone in the current interval
  int32_t lDayQuota = 0;      // the day's quota here; the percentage for type 40
  CCampaign* pCampaign = nullptr;
};

struct CZone {
  int32_t m_lZoneId = 0;
  int32_t m_lPageId = 0;
  int32_t m_lPagePositionId = 0;
  std::string m_strZoneCodeName;
  std::string m_strZoneName;
  int16_t m_nZoneMasterZonesActive = 0;
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
  std::vector<std::unique_ptr<CZoneCampaign>> m_listCampaigns;  // owned, in serving order
  CPage* m_pPage = nullptr;
  CPagePosition* m_pPagePosition = nullptr;
  CDateTime m_dtDay = ZeroDate();       // the day the links were computed for (00:00)
  CDateTime m_dtInterval = ZeroDate();  // start of the current pacing interval
};

template <typename T>
using COwningList = std::vector<std::unique_ptr<T>>;
// A read-only view of an owning list: the records can be changed through
// it, the list cannot.
template <typename T>
using CRecords = std::span<const std::unique_ptr<T>>;
template <typename T>
using CIdMap = std::unordered_map<int32_t, T*>;
template <typename T>
using CTextMap = std::unordered_map<std::string, T*>;

// The key of a weight: its object, the object's type and its banner, as
// numbers. A load looks up every weight twice, so the key is built and
// hashed without text.
struct CWeightKey {
  int32_t lObjectId = 0;
  int32_t lObjectTypeId = 0;
  int32_t lBannerId = 0;
  bool operator==(const CWeightKey&) const = default;
};
struct CWeightKeyHash {
  size_t operator()(const CWeightKey& key) const {
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(key.lObjectId)) << 32) ^
                            (static_cast<uint64_t>(static_cast<uint32_t>(key.lObjectTypeId)) << 24) ^
                            static_cast<uint32_t>(key.lBannerId);
    return std::hash<uint64_t>{}(packed * 0x9E3779B97F4A7C15ull);
  }
};

// a + b without overflow: held at the int32 range.
int32_t SaturatingAdd(int32_t a, int32_t b);

// A width and a height, the size key of positions, types and defaults.
struct CAdSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Reads the maps in tests (ad_model_test_support.h).
class CAdModelInspector;

// The model keeps its records and every index over them whole: each record
// is owned once by its list, every map entry and every record pointer
// (a zone's page, position and links, a page's zones and capacities, an
// owner's weights, a weight's banner, a campaign's order, an order's
// advertiser) points at a record the model holds, and each owner's type
// totals are the sums of its listed weights. Records are reached through
// the lookups and the read-only lists below; a field that a map, a pointer
// or a total depends on changes only through Update. Debug builds assert
// these where each operation establishes them (model_invariants.h).
class CAdModel {
 public:
  CAdModel();
  ~CAdModel();
  CAdModel(const CAdModel&) = delete;
  CAdModel& operator=(const CAdModel&) = delete;

  // ---- Entering records ----
  // Each takes the record, keys it in its maps (later entries win ties) and
  // points it at the records it names by id that are already held (null
  // for those that are not). A record held under the same id is removed
  // first, as by its Remove, so an id names one record. Returns the
  // record, now owned by the model.
  CAdvertiser* AddAdvertiser(std::unique_ptr<CAdvertiser> record);
  CBanner* AddBanner(std::unique_ptr<CBanner> record);
  CBannerType* AddBannerType(std::unique_ptr<CBannerType> record);
  // Also lists the weight with its owner when the owner is held.
  CBannerWeight* AddBannerWeight(std::unique_ptr<CBannerWeight> record);
  // An order's and a campaign's weights may be attached before they are
  // entered (AttachWeight); they must be weights the model holds.
  COrder* AddOrder(std::unique_ptr<COrder> record);
  CCampaign* AddCampaign(std::unique_ptr<CCampaign> record);
  CPageCategory* AddPageCategory(std::unique_ptr<CPageCategory> record);
  CPagePosition* AddPagePosition(std::unique_ptr<CPagePosition> record);
  // Points the page at the capacity arrays it resolves to.
  CPage* AddPage(std::unique_ptr<CPage> record);
  // Also joins the zone to its page's m_listZones.
  CZone* AddZone(std::unique_ptr<CZone> record);

  // Appends a weight to its owner's list and adds it to the owner's total
  // for its banner's type. A weight whose banner is not loaded has no type
  // and could never be served, so it is left out (returns false): every
  // listed weight has a banner. So is a weight outside its first and last
  // day (by the process clock's today): it must take no share of the draw.
  // The whole reload on a new day lists it again from its first day on.
  static bool AttachWeight(std::vector<CBannerWeight*>& list, CTypeWeights& totals,
                           CBannerWeight* weight);
  // AttachWeight with the weight's owner, when the model holds the owner.
  bool AttachToOwner(CBannerWeight* weight);

  // ---- Changing a held record in place ----
  // Runs `change` on the record, then brings the model in line with what
  // changed: a banner's type moves its listed weights between the type
  // totals of their owners; a weight's amount changes its owner's total and
  // its first and last day whether it is listed there today; a campaign
  // follows its order id; a page and a zone are found under their
  // new keys (a key given up goes to the last entered remaining record
  // with the same key, as after a load); a zone moves to its new page's
  // list and follows its page and position ids. The record keeps its
  // address, so every pointer to it stays valid. Its id stays as it was
  // (a record is read again by its id).
  template <typename T, typename Change>
  void Update(T& record, Change&& change) {
    const auto before = IndexedFields(record);
    std::forward<Change>(change)(record);
    Reindex(record, before);
  }

  // ---- Removing records ----
  // Each frees the record of `id` after taking every reference to it out of
  // the model; false when no record of `id` is held.
  // Orders keep their advertiser id, without the advertiser.
  bool RemoveAdvertiser(int32_t lAdId);
  // The banner's weights stay, without a banner, and leave their owners'
  // lists and totals (a weight without a banner is listed nowhere).
  bool RemoveBanner(int32_t lBannerId);
  // Also leaves its owner's list and totals.
  bool RemoveBannerWeight(int32_t lObjectId, int32_t lObjectTypeId, int32_t lBannerId);
  bool RemoveBannerType(int32_t lBannerTypeId);
  // Campaigns keep their order id, without the order.
  bool RemoveOrder(int32_t lOrderId);
  // Also removes every zone link to the campaign; its weights stay.
  bool RemoveCampaign(int32_t lCampId);
  bool RemovePageCategory(int32_t lPageCategoryId);
  // Zones keep their position id, without the position.
  bool RemovePagePosition(int32_t lPagePositionId);
  // The page's zones stay, without a page.
  bool RemovePage(int32_t lPageId);
  // Also leaves its page's list; its links go with it.
  bool RemoveZone(int32_t lZoneId);

  // ---- Capacities ----
  // A page's arrays are its own, else page 0's, else the defaults. Each
  // change below keeps every page pointed at the arrays it resolves to and
  // returns, in list order, the pages whose capacities changed: those
  // pointed elsewhere and those reading an array overwritten in place.
  // The defaults are overwritten in place once they exist.
  void SetDefaultCapacityWeek(const CCapacityWeek& weekly);
  void SetDefaultCapacityHours(const CCapacityHours& hourly, const CCapacityHours& runningSums);
  std::vector<CPage*> SetCapacityWeek(int32_t lPageId, const CCapacityWeek& weekly);
  std::vector<CPage*> SetCapacityHours(int32_t lPageId, const CCapacityHours& hourly,
                                       const CCapacityHours& runningSums);
  std::vector<CPage*> RemoveCapacityWeek(int32_t lPageId);
  std::vector<CPage*> RemoveCapacityHours(int32_t lPageId);
  // The arrays a page resolves to; null only before the defaults are set.
  CCapacityWeek* CapacityWeekFor(int32_t lPageId) const {
    return ResolveCapacity(m_mapCapacityWeek, lPageId, m_pDefaultCapacityWeek.get());
  }
  CCapacityHours* CapacityHourFor(int32_t lPageId) const {
    return ResolveCapacity(m_mapCapacityHour, lPageId, m_pDefaultCapacityHour.get());
  }
  CCapacityHours* CapacityDayFor(int32_t lPageId) const {
    return ResolveCapacity(m_mapCapacityDay, lPageId, m_pDefaultCapacityDay.get());
  }
  // A page's own arrays; null when it has none.
  CCapacityWeek* FindCapacityWeek(int32_t lPageId) const {
    return FindOwned(m_mapCapacityWeek, lPageId);
  }
  CCapacityHours* FindCapacityHour(int32_t lPageId) const {
    return FindOwned(m_mapCapacityHour, lPageId);
  }
  CCapacityHours* FindCapacityDay(int32_t lPageId) const {
    return FindOwned(m_mapCapacityDay, lPageId);
  }

  // ---- Lookups ----
  // The record held under a key, or null. The model's const-ness covers its
  // lists and maps: a record found may still have its counters advanced.
  CAdvertiser* FindAdvertiser(int32_t lAdId) const { return Find(m_mapAdvertisers, lAdId); }
  CBanner* FindBanner(int32_t lBannerId) const { return Find(m_mapBanners, lBannerId); }
  CBannerType* FindBannerTypeBySize(CAdSize size) const {
    return Find(m_mapBannerTypeSizes, CompositeKey(size.width, size.height));
  }
  CBannerWeight* FindBannerWeight(int32_t lObjectId, int32_t lObjectTypeId,
                                  int32_t lBannerId) const {
    return Find(m_mapBannerWeights, CWeightKey{lObjectId, lObjectTypeId, lBannerId});
  }
  CCampaign* FindCampaign(int32_t lCampId) const { return Find(m_mapCampaigns, lCampId); }
  COrder* FindOrder(int32_t lOrderId) const { return Find(m_mapOrders, lOrderId); }
  CPage* FindPage(int32_t lPageId) const { return Find(m_mapPages, lPageId); }
  CPage* FindPageByCodeName(const std::string& codeName) const {
    return Find(m_mapPageCodeNames, codeName);
  }
  CPagePosition* FindPagePosition(int32_t lPagePositionId) const {
    return Find(m_mapPagePositions, lPagePositionId);
  }
  CPagePosition* FindPagePositionByName(const std::string& name) const {
    return Find(m_mapPagePositionNames, name);
  }
  CPagePosition* FindPagePositionBySize(CAdSize size) const {
    return Find(m_mapPagePositionSizes, CompositeKey(size.width, size.height));
  }
  CZone* FindZone(int32_t lZoneId) const { return Find(m_mapZones, lZoneId); }
  CZone* FindZoneByCodeName(const std::string& codeName) const {
    return Find(m_mapZoneCodeNames, codeName);
  }
  CZone* FindZoneAt(int32_t lPageId, int32_t lPagePositionId) const {
    return Find(m_mapZonePositions, CompositeKey(lPageId, lPagePositionId));
  }

  // ---- The records in entry order ----
  CRecords<CAdvertiser> Advertisers() const { return m_listAdvertisers; }
  CRecords<CBanner> Banners() const { return m_listBanners; }
  CRecords<CBannerType> BannerTypes() const { return m_listBannerTypes; }
  CRecords<CBannerWeight> BannerWeights() const { return m_listBannerWeights; }
  CRecords<COrder> Orders() const { return m_listOrders; }
  CRecords<CCampaign> Campaigns() const { return m_listCampaigns; }
  CRecords<CPageCategory> PageCategories() const { return m_listPageCategories; }
  CRecords<CPagePosition> PagePositions() const { return m_listPagePositions; }
  CRecords<CPage> Pages() const { return m_listPages; }
  CRecords<CZone> Zones() const { return m_listZones; }

  // ---- Emptying ----
  // The free operations. Each empties the maps of its kind, then frees the
  // records of its owning list from the head. References to the freed
  // records that records of other kinds still hold are cleared first, so no
  // order of calls leaves a dangling pointer (in the reload and stop orders
  // those other records are already gone and the clearing costs nothing).
  int FreeZoneCampaigns(CZone* zone);
  int FreeAllZoneCampaigns();
  int FreeZones();
  int FreeCampaigns();
  int FreePages();
  int FreePagePositions();
  int FreePageCategories();
  int FreeCapacityDay();
  int FreeCapacityWeek();
  int FreeOrders();
  int FreeAdvertisers();
  int FreeBannerWeights();
  int FreeBannerTypes();
  int FreeBanners();
  // Exchanges everything the two models hold, records, lists, maps and
  // capacity arrays.
  // Records keep their addresses, so each model stays whole: a reload puts
  // a model loaded aside in service this way in a few steps.
  void SwapInventory(CAdModel& other);

 private:
  friend class CAdModelInspector;

  template <typename Map, typename Key>
  static typename Map::mapped_type Find(const Map& map, const Key& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
  }
  template <typename T>
  static T* FindOwned(const std::unordered_map<int32_t, std::unique_ptr<T>>& map, int32_t id) {
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second.get();
  }
  // The page's own array, else page 0's, else the default.
  template <typename T>
  static T* ResolveCapacity(const std::unordered_map<int32_t, std::unique_ptr<T>>& map,
                            int32_t lPageId, T* fallback) {
    for (int32_t id : {lPageId, 0}) {
      if (T* own = FindOwned(map, id)) return own;
    }
    return fallback;
  }

  // What the maps, pointers and totals depend on, taken before an Update
  // and compared after it.
  struct CNoKeys {};
  struct CZoneKeys {
    int32_t lPageId;
    int32_t lPagePositionId;
    std::string codeName;
  };
  static CNoKeys IndexedFields(const CAdvertiser&) { return {}; }
  static int32_t IndexedFields(const CBanner& banner) { return banner.m_lBannerTypeId; }
  // A weight's total is summed again from its owner's list.
  static CNoKeys IndexedFields(const CBannerWeight&) { return {}; }
  static int32_t IndexedFields(const CCampaign& campaign) { return campaign.m_lOrderId; }
  static std::string IndexedFields(const CPage& page) { return page.m_strPageCodeName; }
  static CZoneKeys IndexedFields(const CZone& zone) {
    return {zone.m_lPageId, zone.m_lPagePositionId, zone.m_strZoneCodeName};
  }
  void Reindex(CAdvertiser&, CNoKeys) {}
  void Reindex(CBanner& banner, int32_t lOldTypeId);
  void Reindex(CBannerWeight& weight, CNoKeys);
  void Reindex(CCampaign& campaign, int32_t lOldOrderId);
  void Reindex(CPage& page, const std::string& oldCodeName);
  void Reindex(CZone& zone, const CZoneKeys& old);

  // The weight list and totals of the record a weight belongs to.
  struct CWeightOwner {
    std::vector<CBannerWeight*>* list = nullptr;  // null: the owner is not held
    CTypeWeights* totals = nullptr;
  };
  CWeightOwner OwnerOf(const CBannerWeight& weight) const;
  // Whether AttachWeight lists the weight today.
  static bool IsServableToday(const CBannerWeight& weight);
  static bool IsListed(const CWeightOwner& owner, const CBannerWeight* weight);
  void DetachFromOwner(CBannerWeight* weight);
  // After a change of the capacity arrays: with `repoint`, points every
  // page at the arrays it resolves to now. Returns, in list order, the pages
  // pointed elsewhere and those reading one of `overwritten`.
  std::vector<CPage*> PagesAfterCapacityChange(bool repoint,
                                               std::initializer_list<const void*> overwritten);

  // Owning lists.
  COwningList<CAdvertiser> m_listAdvertisers;
  COwningList<CBanner> m_listBanners;
  COwningList<CBannerType> m_listBannerTypes;
  COwningList<CBannerWeight> m_listBannerWeights;
  COwningList<CCampaign> m_listCampaigns;
  COwningList<COrder> m_listOrders;
  COwningList<CPageCategory> m_listPageCategories;
  COwningList<CPagePosition> m_listPagePositions;
  COwningList<CPage> m_listPages;
  COwningList<CZone> m_listZones;

  // Lookups.
  CIdMap<CAdvertiser> m_mapAdvertisers;
  CIdMap<CBanner> m_mapBanners;
  CIdMap<CBannerType> m_mapBannerTypes;
  CTextMap<CBannerType> m_mapBannerTypeSizes;       // "width_height"
  std::unordered_map<CWeightKey, CBannerWeight*, CWeightKeyHash> m_mapBannerWeights;
  CIdMap<CCampaign> m_mapCampaigns;
  CIdMap<COrder> m_mapOrders;
  CIdMap<CPageCategory> m_mapPageCategories;
  CTextMap<CPageCategory> m_mapPageCategoryNames;
  CTextMap<CPage> m_mapPageCodeNames;
  CIdMap<CPage> m_mapPages;
  CIdMap<CPagePosition> m_mapPagePositions;
  CTextMap<CPagePosition> m_mapPagePositionNames;
  CTextMap<CPagePosition> m_mapPagePositionSizes;  // "width_height"
  CTextMap<CZone> m_mapZonePositions;              // "page_position"
  CTextMap<CZone> m_mapZoneCodeNames;
  CIdMap<CZone> m_mapZones;

  // Capacity arrays by page id (page 0 holds the site-wide rows); owned.
  std::unordered_map<int32_t, std::unique_ptr<CCapacityHours>> m_mapCapacityHour;
  std::unordered_map<int32_t, std::unique_ptr<CCapacityHours>> m_mapCapacityDay;
  std::unordered_map<int32_t, std::unique_ptr<CCapacityWeek>> m_mapCapacityWeek;
  // Shared defaults, created by the capacity loaders; null until then.
  std::unique_ptr<CCapacityHours> m_pDefaultCapacityHour;
  std::unique_ptr<CCapacityHours> m_pDefaultCapacityDay;
  std::unique_ptr<CCapacityWeek> m_pDefaultCapacityWeek;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_AD_MODEL_H_
