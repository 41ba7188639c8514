// The click-address cookie: per browser and per banner place, the click
// address of the banner last delivered there as an image, so a later
// "redir" request for the same place sends the browser to that banner's
// target without asking the service (an image and its link are two
// requests, and only the first one chooses a banner).
//
// Names by command ("%s_%ld_%ld", "%s_%s_%ld", the zone code name itself,
// "%s_%s_%ld_%ld"):
//   GetBanner              ZCN_<PageId>_<PagePositionId>
//   GetBannerPageCodeName  ZCN_<PageCodeName>_<PagePositionId>
//   GetBannerEx            <ZoneCodeName>
//   GetBannerAdWare        PCN_<PageCategoryName>_<Width>_<Height>
// Code names come from the request, so a name keeps only the characters a
// cookie name may hold (RFC 6265 token characters); the lookup builds the
// name the same way, so both sides agree. A name left empty sets and finds
// nothing. GetBannerEx and GetBannerPageCodeName set the cookie only for a
// place the service found by that very code name, so its name is one the
// database holds. The value is the click address as the service returned it,
// without its CR and LF characters, so it cannot start a header line.
#ifndef VELMORA_WEB_DELIVERY_CLICK_COOKIE_H_
#define VELMORA_WEB_DELIVERY_CLICK_COOKIE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/log/date_time.h"

namespace velmora {

std::string ClickCookieNameOfPage(int32_t lPageId, int32_t lPagePositionId);
std::string ClickCookieNameOfPageCode(std::string_view pageCodeName, int32_t lPagePositionId);
std::string ClickCookieNameOfZone(std::string_view zoneCodeName);
std::string ClickCookieNameOfCategory(std::string_view pageCategoryName, int32_t lWidth,
                                      int32_t lHeight);

// The longest click-address cookie name that is set: the cookie lives four
// years and goes with every request of the browser to this host.
inline constexpr size_t kMaxClickCookieNameLength = 128;

// "Set-Cookie: <name>=<value>; expires=<today + 1460 days>; path=/;\r\n",
// the expiry formatted "%a, %d %b %Y %H:%M:%S GMT"; `today` is today at
// 00:00. Empty when the name is empty, longer than
// kMaxClickCookieNameLength, or one of the administration's cookies.
std::string ClickCookieLine(std::string_view name, std::string_view clickAddress,
                            const CDateTime& today);

// The stored click address of `name` in the browser's Cookie text; nullopt
// when the browser sent no cookie of that name.
std::optional<std::string> FindClickAddress(const std::optional<std::string>& cookieText,
                                            std::string_view name);

}  // namespace velmora

#endif  // VELMORA_WEB_DELIVERY_CLICK_COOKIE_H_
