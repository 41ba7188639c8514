// The default-banner cache: the service must answer every banner request,
// also while its model is loading or reloading, while it is paused, and when
// the in-memory selection finds nothing. For these cases it keeps one banner
// per zone of the site's first page, loaded once at start-up (see
// default_banner_loader.h) into the default-banner cache
// (default_banner_cache.h), and never changed until the service stops.
//
// Each GetBannerDefault variant serves one way a request names its place.
// All of them empty the cookie text (a default banner sets no cookies),
// prepare the asked-for outputs like any served banner, count a page view
// and set the banner type; a lookup miss gives empty asked-for outputs and
// banner type 1 and counts nothing. They read only the cache, which needs no
// lock, and never fail: an unexpected error is logged and answered empty.
//
// An entry is the default of one zone of the site's first page. Its answer
// counts for that zone (in the page view and in its tracking links) only
// when the request named that zone; any other request, an unknown place
// among them, is counted under no zone (kNoZoneId), so a zone's figures hold
// only what its own pages asked for.
#ifndef VELMORA_SERVICE_SELECTION_DEFAULT_BANNERS_H_
#define VELMORA_SERVICE_SELECTION_DEFAULT_BANNERS_H_

#include <cstdint>
#include <string>

#include "service/selection/banner_request.h"

namespace velmora {

// The zone id of an answer counted under no zone.
inline constexpr int32_t kNoZoneId = 0;

// For a zone of the model: the entry of the zone's page position, counted
// for that zone. Without a zone (the place is unknown, or the zone's links
// are of another day): the entry of position 1, counted under no zone.
void GetBannerDefault(CServeContext& context, const CZone* zone, int32_t lContextTypes,
                      CBannerReply& reply);

// By zone code name: the entry of the zone of that name.
void GetBannerDefault(CServeContext& context, const std::string& lpszZoneCodeName,
                      int32_t lContextTypes, CBannerReply& reply);

// By page and page position: the entry of the position number; any page
// gets the first page's default of that position, counted for its zone only
// when the page is the first page.
void GetBannerDefault(CServeContext& context, int32_t lPageId, int32_t lPagePositionId,
                      int32_t lContextTypes, CBannerReply& reply);

// By page code name and page position: likewise, the first page named by
// its code name.
void GetBannerDefault(CServeContext& context, const std::string& lpszPageCodeName,
                      int32_t lPagePositionId, int32_t lContextTypes, CBannerReply& reply);

// By page category and banner size: the entry of that width and height,
// counted for its zone only when the name is the first page's code name
// (the name the in-memory lookup matches against page code names).
void GetBannerDefault(CServeContext& context, const std::string& lpszPageCategoryName,
                      int32_t lWidth, int32_t lHeight, int32_t lContextTypes,
                      CBannerReply& reply);

}  // namespace velmora

#endif  // VELMORA_SERVICE_SELECTION_DEFAULT_BANNERS_H_
