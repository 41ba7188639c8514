#include "web/delivery/click_cookie.h"

#include "platform/text/cookie_token.h"
#include "shared/cookies/administration_cookies.h"
#include "shared/cookies/frequency_cookies.h"

namespace velmora {

namespace {

bool IsUsableClickCookieName(std::string_view name) {
  if (name.empty() || name.size() > kMaxClickCookieNameLength) return false;
  // A place named like one of the administration's cookies would overwrite
  // it on the same host and path.
  return !IsAdministrationCookie(name);
}

}  // namespace

std::string ClickCookieNameOfPage(int32_t lPageId, int32_t lPagePositionId) {
  return "ZCN_" + std::to_string(lPageId) + "_" + std::to_string(lPagePositionId);
}

std::string ClickCookieNameOfPageCode(std::string_view pageCodeName, int32_t lPagePositionId) {
  return KeepCookieTokenCharacters("ZCN_" + std::string(pageCodeName) + "_" +
                                   std::to_string(lPagePositionId));
}

std::string ClickCookieNameOfZone(std::string_view zoneCodeName) {
  return KeepCookieTokenCharacters(zoneCodeName);
}

std::string ClickCookieNameOfCategory(std::string_view pageCategoryName, int32_t lWidth,
                                      int32_t lHeight) {
  return KeepCookieTokenCharacters("PCN_" + std::string(pageCategoryName) + "_" +
                                   std::to_string(lWidth) + "_" + std::to_string(lHeight));
}

std::string ClickCookieLine(std::string_view name, std::string_view clickAddress,
                            const CDateTime& today) {
  if (!IsUsableClickCookieName(name)) return std::string();
  std::string line = "Set-Cookie: ";
  line.append(name).append(1, '=');
  for (char c : clickAddress) {
    if (c != '\r' && c != '\n') line += c;
  }
  line.append("; expires=").append(FormatCookieExpiry(today.AddDays(kCookieLifetimeDays)));
  line.append("; path=/;\r\n");
  return line;
}

std::optional<std::string> FindClickAddress(const std::optional<std::string>& cookieText,
                                            std::string_view name) {
  std::string_view value;
  if (!cookieText.has_value() || !FindCookieValue(*cookieText, name, &value)) return std::nullopt;
  return std::string(value);
}

}  // namespace velmora
