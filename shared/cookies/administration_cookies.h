// The names of the cookies the administration sets on its host (path "/").
// The administration reads and writes them by these names; the delivery
// extension, which sets cookies named after banner places on the same host
// and path, refuses these names, so that a place named like one cannot
// overwrite it (a zone "SessionId" would end the operator's session).
#ifndef VELMORA_SHARED_COOKIES_ADMINISTRATION_COOKIES_H_
#define VELMORA_SHARED_COOKIES_ADMINISTRATION_COOKIES_H_

#include <string_view>

namespace velmora {

inline constexpr std::string_view kSessionIdCookie = "SessionId";        // the logon session
inline constexpr std::string_view kCookiesEnabledCookie = "Cookies";     // "Enabled": the logon form's test
inline constexpr std::string_view kAdWizardCookie = "AdWizard";          // "On" or "Off"
inline constexpr std::string_view kLastStepCookie = "LastStep";          // the list or wizard command last shown
inline constexpr std::string_view kLastZoneIdCookie = "LastZoneId";      // the zone a campaign was last written to
inline constexpr std::string_view kLastBannerWeightCookie = "LastBannerWeight";  // "%ld_%ld_%ld"
inline constexpr std::string_view kLogonDeviceCookie = "LogonDevice";    // a browser a login logged on from

// The position of each list, a row number.
inline constexpr std::string_view kAdvertiserListCookie = "AdvertPos";
inline constexpr std::string_view kBannerListCookie = "BannerPos";
inline constexpr std::string_view kBannerTypeListCookie = "BanTypePos";
inline constexpr std::string_view kCampaignListCookie = "CampPos";
inline constexpr std::string_view kOrderListCookie = "OrderPos";
inline constexpr std::string_view kPageListCookie = "PagePos";
inline constexpr std::string_view kPageCapacityListCookie = "PageCapPos";
inline constexpr std::string_view kPageCapacityDayListCookie = "PageDayPos";
inline constexpr std::string_view kPagePositionListCookie = "PgPos";
inline constexpr std::string_view kPermissionListCookie = "PermPos";
inline constexpr std::string_view kUserListCookie = "UserPos";
inline constexpr std::string_view kBannerWeightListCookie = "WeightPos";
inline constexpr std::string_view kZoneListCookie = "ZonePos";

inline constexpr std::string_view kAdministrationCookies[] = {
    kSessionIdCookie,        kCookiesEnabledCookie,   kAdWizardCookie,
    kLastStepCookie,         kLastZoneIdCookie,       kLastBannerWeightCookie, kLogonDeviceCookie,
    kAdvertiserListCookie,   kBannerListCookie,       kBannerTypeListCookie,
    kCampaignListCookie,     kOrderListCookie,        kPageListCookie,
    kPageCapacityListCookie, kPageCapacityDayListCookie, kPagePositionListCookie,
    kPermissionListCookie,   kUserListCookie,         kBannerWeightListCookie,
    kZoneListCookie};

// Whether `name` is one of the administration's cookies (names are
// case-sensitive).
constexpr bool IsAdministrationCookie(std::string_view name) {
  for (const std::string_view taken : kAdministrationCookies) {
    if (name == taken) return true;
  }
  return false;
}

}  // namespace velmora

#endif  // VELMORA_SHARED_COOKIES_ADMINISTRATION_COOKIES_H_
