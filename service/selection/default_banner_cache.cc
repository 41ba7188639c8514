/*
 * Owns the default-banner entries and indexes each by page position, zone code name and, when
 * known, size. Add appends the entry to the owning list and points the maps at it, so a later
 * entry under the same key replaces the earlier one in that map only.
 */
#include "service/selection/default_banner_cache.h"

#include <utility>

namespace velmora {

CDefaultBanner* CDefaultBannerCache::Add(std::unique_ptr<CDefaultBanner> entry,
                                         int32_t lPagePositionId, const std::string& zoneCodeName,
                                         std::optional<CAdSize> positionSize) {
  m_listEntries.push_back(std::move(entry));
  // The pointer comes from the entry's own heap object, so growing the list does not move what the
  // maps point to.
  CDefaultBanner* cached = m_listEntries.back().get();
  m_mapByPosition[lPagePositionId] = cached;
  m_mapByZoneCode[zoneCodeName] = cached;
  if (positionSize) m_mapBySize[CompositeKey(positionSize->width, positionSize->height)] = cached;
  return cached;
}

void CDefaultBannerCache::Free() {
  // The maps go first, so no map is left holding a pointer to a freed entry.
  m_mapByPosition.clear();
  m_mapByZoneCode.clear();
  m_mapBySize.clear();
  m_listEntries.clear();
}

void CDefaultBannerCache::Swap(CDefaultBannerCache& other) {
  m_listEntries.swap(other.m_listEntries);
  m_mapByPosition.swap(other.m_mapByPosition);
  m_mapByZoneCode.swap(other.m_mapByZoneCode);
  m_mapBySize.swap(other.m_mapBySize);
}

}  // namespace velmora
