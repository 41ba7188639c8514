// Loading the default-banner cache (default_banners.h) at start-up: for
// every zone of the site's first page (the lowest page_id), in page position
// order, the first banner (lowest banner_id) of the zone's first campaign
// (lowest camp_id, whatever its type, dates or state) among the banners its
// order weights that have the zone's banner type (the type of the position's
// size, or 1). The entry remembers the zone, campaign and order it was
// chosen for.
//
// The service calls this once, before its interface opens; a whole reload
// keeps the cache. Database failures are
// logged by the access layer and read as empty results, so an unreachable
// database leaves the cache empty and the start goes on.
#ifndef VELMORA_SERVICE_DEFAULT_BANNER_LOADER_H_
#define VELMORA_SERVICE_DEFAULT_BANNER_LOADER_H_

#include "service/default_banner_cache.h"

namespace velmora {

// Fills `cache`, found by position, by zone code
// and by size (a later entry with the same key takes the map slot) on a
// connection opened from the service's database settings. Returns true when
// at least one entry was made.
bool LoadDefaultBanners(CDefaultBannerCache& cache);

}  // namespace velmora

#endif  // VELMORA_SERVICE_DEFAULT_BANNER_LOADER_H_
