#include "web/delivery/click_cookie.h"

#include "platform/text/cookie_token.h"
#include "shared/cookies/administration_cookies.h"
#include "shared/cookies/frequency_cookies.h"

namespace velmora {

namespace {

// Written before the address that a signature covers, so that it signs
// nothing a tracking link could carry (those begin with their verb).
constexpr std::string_view kClickAddressPurpose = "ClickCookie?";

// The characters of an address that a cookie value cannot carry as they
// are (RFC 6265 cookie-octets, and "%" for the escape itself).
bool NeedsEscape(char c) {
  return c == '%' || c == ';' || c == ',' || c == ' ' || c == '"' || c == '\\';
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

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

CClickAddressSigner::CClickAddressSigner(std::string_view key) : m_mac(key) {}

std::string CClickAddressSigner::Seal(std::string_view clickAddress) const {
  std::string address;
  for (const char c : clickAddress) {
    if (!IsControl(c)) address += c;
  }
  CHmacSha256::ShortMac signature;
  m_mac.SignShort({kClickAddressPurpose, address}, signature);
  std::string value(signature, CHmacSha256::kShortMacChars);
  value += '/';
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : address) {
    if (NeedsEscape(c)) {
      value += '%';
      value += kHex[static_cast<unsigned char>(c) >> 4];
      value += kHex[static_cast<unsigned char>(c) & 0x0F];
    } else {
      value += c;
    }
  }
  return value;
}

std::optional<std::string> CClickAddressSigner::Open(std::string_view value) const {
  constexpr size_t kSignatureChars = CHmacSha256::kShortMacChars;
  if (value.size() <= kSignatureChars || value[kSignatureChars] != '/') return std::nullopt;
  std::string address;
  for (size_t i = kSignatureChars + 1; i < value.size(); ++i) {
    if (value[i] != '%') {
      address += value[i];
      continue;
    }
    if (i + 2 >= value.size() || HexValue(value[i + 1]) < 0 || HexValue(value[i + 2]) < 0) return std::nullopt;
    address += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
    i += 2;
  }
  CHmacSha256::ShortMac expected;
  m_mac.SignShort({kClickAddressPurpose, address}, expected);
  if (!CHmacSha256::SameShortMac(expected, value.substr(0, kSignatureChars))) return std::nullopt;
  return address;
}

std::string ClickCookieLine(std::string_view name, std::string_view value, const CDateTime& today, bool overTls) {
  if (!IsUsableClickCookieName(name)) return std::string();
  std::string line = "Set-Cookie: ";
  line.append(name).append(1, '=').append(value);
  line.append("; expires=").append(FormatCookieExpiry(today.AddDays(kCookieLifetimeDays)));
  line.append("; path=/;");
  if (overTls) line.append(" SameSite=None; Secure;");
  line.append("\r\n");
  return line;
}

std::optional<std::string> FindClickCookie(const std::optional<std::string>& cookieText, std::string_view name) {
  std::string_view value;
  if (!cookieText.has_value() || !FindCookieValue(*cookieText, name, &value)) return std::nullopt;
  return std::string(value);
}

}  // namespace velmora
