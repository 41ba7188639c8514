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
// database holds.
//
// The value carries the click address as the service returned it for the
// banner it chose, signed with the installation's key
// (shared/tracking/tracking_link_key.h) together with the place (the
// cookie's name) and the day the cookie expires, so that a redir answer
// sends the browser only where the service said for that very place, and
// only while the cookie lives: a cookie planted by another page of the
// host, a sibling domain or a script, a value copied from another place's
// cookie, and one kept past its day do not verify and are refused. Value:
// the 22-character signature, "/", the expiry day as YYYYMMDD, "/", then
// the address with "%", ";", ",", blanks, double quotes and backslashes
// written as %XX (a cookie value may hold none of them). The address loses
// its control characters before it is signed, as a browser drops them from
// an address, so it can never start a header line.
#ifndef VELMORA_WEB_DELIVERY_CLICK_COOKIE_H_
#define VELMORA_WEB_DELIVERY_CLICK_COOKIE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/log/date_time.h"
#include "shared/tracking/hmac_sha256.h"

namespace velmora {

std::string ClickCookieNameOfPage(int32_t lPageId, int32_t lPagePositionId);
std::string ClickCookieNameOfPageCode(std::string_view pageCodeName, int32_t lPagePositionId);
std::string ClickCookieNameOfZone(std::string_view zoneCodeName);
std::string ClickCookieNameOfCategory(std::string_view pageCategoryName, int32_t lWidth,
                                      int32_t lHeight);

// The longest click-address cookie name that is set: the cookie lives four
// years and goes with every request of the browser to this host.
inline constexpr size_t kMaxClickCookieNameLength = 128;

// Signs click addresses into cookie values and reads them back.
// Thread-safe after construction.
class CClickAddressSigner {
 public:
  // `key`: the installation's key.
  explicit CClickAddressSigner(std::string_view key);

  // The value of the cookie `name` that carries `clickAddress` until the
  // day `expiry` (ClickCookieExpiry).
  std::string Seal(std::string_view name, std::string_view clickAddress, const CDateTime& expiry) const;
  // The click address the value of the cookie `name` carries; nullopt when
  // the value is not one Seal wrote with this key for that name, or its
  // expiry is not after `now`.
  std::optional<std::string> Open(std::string_view name, std::string_view value, const CDateTime& now) const;

 private:
  CHmacSha256 m_mac;
};

// The day a click-address cookie set on `today` (at 00:00) expires: 1460
// days on, as the frequency-cap cookies.
CDateTime ClickCookieExpiry(const CDateTime& today);

// "Set-Cookie: <name>=<value>; expires=<expiry>; path=/;\r\n", the expiry
// (ClickCookieExpiry) formatted "%a, %d %b %Y %H:%M:%S GMT"; `value` is
// what CClickAddressSigner::Seal wrote for that expiry. Empty when the name
// is empty, longer than kMaxClickCookieNameLength, or one of the
// administration's cookies.
//
// The banner's image and its click are requests of another site's page (or
// of a sandboxed page of this site, which has an origin of its own), so a
// browser keeps the cookie for the click only when it says SameSite=None,
// which it accepts only with Secure. `browserSecure` (the browser holds the
// image request's address for a secure one: TLS, or a loopback name of its
// own machine; BrowserHoldsSecure) adds "SameSite=None; Secure;": anywhere
// else a Secure cookie would not be kept at all, so the line stays as it
// is and the browser's default keeps the click to pages of this site that
// are not sandboxed.
std::string ClickCookieLine(std::string_view name, std::string_view value, const CDateTime& expiry,
                            bool browserSecure);

// The value of the cookie `name` in the browser's Cookie text; nullopt
// when the browser sent no cookie of that name.
std::optional<std::string> FindClickCookie(const std::optional<std::string>& cookieText, std::string_view name);

}  // namespace velmora

#endif  // VELMORA_WEB_DELIVERY_CLICK_COOKIE_H_
