/*
 * Reads and writes the administration's cookies as header text. GetCookieValue walks a Cookie
 * header one ";"-separated entry at a time and stops at the first exact name match. All four
 * public writers go through AppendSetCookie, which cuts the name to cookie-token characters and
 * refuses a value holding a line break, so a refused cookie adds nothing to the lines already
 * collected. The session, logon-device and cookies-enabled writers differ only in the attribute
 * text after "path=/;".
 */
#include "admin/core/base/cookie_text.h"

#include <limits>

#include "platform/text/ascii_text.h"
#include "platform/text/cookie_token.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// The line "Set-Cookie: <name>=<value>; path=/;<attributes>\r\n".
bool AppendSetCookie(std::string* headerLines, std::string_view name, std::string_view value,
                     std::string_view attributes) {
  // Both checks come before any append, so a refused cookie leaves *headerLines exactly as it was;
  // e.g. ";=" keeps no token character and gives false.
  const std::string token = KeepCookieTokenCharacters(name);
  if (token.empty() || value.find_first_of("\r\n") != std::string_view::npos) return false;
  headerLines->append("Set-Cookie: ").append(token).append("=").append(value).append("; path=/;");
  headerLines->append(attributes).append("\r\n");
  return true;
}

}  // namespace

bool GetCookieValue(std::string_view cookieText, std::string_view name, std::string* value) {
  while (!cookieText.empty()) {
    const size_t semicolon = cookieText.find(';');
    std::string_view cookie = cookieText.substr(0, semicolon);
    // An entry without a ";" is the last one, so the rest becomes empty and the loop ends after
    // it.
    cookieText = semicolon == std::string_view::npos ? std::string_view() : cookieText.substr(semicolon + 1);
    while (!cookie.empty() && (cookie.front() == ' ' || cookie.front() == '\t')) cookie.remove_prefix(1);
    const size_t equals = cookie.find('=');
    // An entry with no "=" (such as "flag") names no value and is skipped, not matched.
    if (equals == std::string_view::npos) continue;
    // The trimmed name must equal `name` exactly, so "XAdvertPos" and "advertpos" never match
    // "AdvertPos".
    if (TrimBlanks(cookie.substr(0, equals)) != name) continue;
    *value = std::string(cookie.substr(equals + 1));
    return true;
  }
  return false;
}

int32_t CookieValueToLong(std::string_view value) {
  value = TrimBlanks(value);
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty()) return 0;
  int64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
    // The bound is one past INT32_MAX so that the magnitude of INT32_MIN still passes. It also
    // stops the int64 from overflowing on a long run of digits.
    if (number > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
  }
  if (negative) number = -number;
  // E.g. "2147483648" passes the loop at the bound but is rejected here, while "-2147483648" is
  // negated first and fits as INT32_MIN.
  if (number > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(number);
}

bool AddSetCookie(std::string* headerLines, std::string_view name, std::string_view value) {
  return AppendSetCookie(headerLines, name, value, "");
}

bool AddCookiesEnabledSetCookie(std::string* headerLines) {
  return AppendSetCookie(headerLines, kCookiesEnabledCookie, "Enabled", " SameSite=Strict;");
}

// 31536000 seconds is 365 days.
bool AddLogonDeviceSetCookie(std::string* headerLines, std::string_view value, bool overTls) {
  return AppendSetCookie(headerLines, kLogonDeviceCookie, value,
                         overTls ? " Max-Age=31536000; HttpOnly; SameSite=Strict; Secure;"
                                 : " Max-Age=31536000; HttpOnly; SameSite=Strict;");
}

bool AddSessionSetCookie(std::string* headerLines, std::string_view sessionId, bool overTls) {
  return AppendSetCookie(headerLines, kSessionIdCookie, sessionId,
                         overTls ? " HttpOnly; SameSite=Strict; Secure;" : " HttpOnly; SameSite=Strict;");
}

}  // namespace velmora
