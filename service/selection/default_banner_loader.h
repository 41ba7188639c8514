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
#ifndef VELMORA_SERVICE_SELECTION_DEFAULT_BANNER_LOADER_H_
#define VELMORA_SERVICE_SELECTION_DEFAULT_BANNER_LOADER_H_

#include <chrono>

#include "service/selection/default_banner_cache.h"

namespace velmora {

// Fills `cache`, found by position, by zone code
// and by size (a later entry with the same key takes the map slot) on a
// connection opened from the service's database settings. Returns true when
// at least one entry was made. With a `timeout` the reads end by a deadline
// (IDbSession::SetDeadline): the start's load waits for them under the
// model lock, so one that the database holds must not hold the start.
bool LoadDefaultBanners(CDefaultBannerCache& cache,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

}  // namespace velmora

#endif  // VELMORA_SERVICE_SELECTION_DEFAULT_BANNER_LOADER_H_
