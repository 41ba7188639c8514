// The default-banner cache: one banner per zone of the site's first page,
// which the service answers with while its model loads or reloads, while it
// is paused, and when the selection finds nothing (default_banners.h). It is
// filled once at start-up (default_banner_loader.h), outside the ad model,
// so that no reload replaces it and serving from it needs no model lock.
//
// Locking: filled before the service interface opens, or aside and swapped
// in under the banner lock; read under the banner lock only.
#ifndef VELMORA_SERVICE_SELECTION_DEFAULT_BANNER_CACHE_H_
#define VELMORA_SERVICE_SELECTION_DEFAULT_BANNER_CACHE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "service/core/ad_model.h"

namespace velmora {

// One entry of the cache: a banner and the context it was chosen for.
// Copies, not pointers, so the cache outlives every reload of the model.
struct CDefaultBanner {
  int32_t m_lBannerId = 0;
  int32_t m_lBannerTypeId = 0;
  int32_t m_lBannerFlagId = 0;
  std::string m_strBannerName;
  std::string m_strBannerImageUrl;
  std::string m_strBannerRedirUrl;
  std::string m_strBannerHtml;
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = ZeroDate();
  CDateTime m_dtUpdate = ZeroDate();
  int32_t m_lZoneId = 0;
  int32_t m_lCampId = 0;
  int32_t m_lOrderId = 0;
  // The page of that zone (the site's first page): an answer counts for the
  // zone only when the request named it.
  int32_t m_lPageId = 0;
  std::string m_strPageCodeName;
};

class CDefaultBannerCache {
 public:
  CDefaultBannerCache() = default;
  CDefaultBannerCache(const CDefaultBannerCache&) = delete;
  CDefaultBannerCache& operator=(const CDefaultBannerCache&) = delete;

  // Takes an entry, found by its zone's position id and code name and, when
  // known, by the position's size; a later entry with the same key takes
  // the key. Returns the entry, now owned by the cache.
  CDefaultBanner* Add(std::unique_ptr<CDefaultBanner> entry, int32_t lPagePositionId,
                      const std::string& zoneCodeName, std::optional<CAdSize> positionSize);

  // The entry held under a key, or null.
  const CDefaultBanner* FindByPosition(int32_t lPagePositionId) const {
    const auto found = m_mapByPosition.find(lPagePositionId);
    return found == m_mapByPosition.end() ? nullptr : found->second;
  }
  const CDefaultBanner* FindByZoneCode(const std::string& zoneCodeName) const {
    const auto found = m_mapByZoneCode.find(zoneCodeName);
    return found == m_mapByZoneCode.end() ? nullptr : found->second;
  }
  const CDefaultBanner* FindBySize(CAdSize size) const {
    const auto found = m_mapBySize.find(CompositeKey(size.width, size.height));
    return found == m_mapBySize.end() ? nullptr : found->second;
  }

  // The entries in the order they were added.
  CRecords<CDefaultBanner> Entries() const { return m_listEntries; }

  // Empties the maps, then frees the entries.
  void Free();
  // Exchanges the contents of two caches; the entries keep their addresses.
  void Swap(CDefaultBannerCache& other);

 private:
  COwningList<CDefaultBanner> m_listEntries;
  CIdMap<CDefaultBanner> m_mapByPosition;
  CTextMap<CDefaultBanner> m_mapByZoneCode;
  CTextMap<CDefaultBanner> m_mapBySize;  // "width_height"
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_SELECTION_DEFAULT_BANNER_CACHE_H_
