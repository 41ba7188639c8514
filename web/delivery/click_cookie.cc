/*
 * Builds click-cookie names from page, zone or category parts, seals a click address into a cookie
 * value with a short HMAC, opens such a value again and writes the Set-Cookie line. Seal and Open
 * share one layout: the signature, "/", an eight-digit expiry day, "/", then the address with %XX
 * escapes. Open unescapes before it checks, so both sides sign the purpose prefix, the name, the
 * expiry text and the unescaped address.
 */
#include "web/delivery/click_cookie.h"

#include <algorithm>
#include <cstdlib>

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

// Seal drops these bytes from the address before signing, so the address it signs is exactly the
// one it stores.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The expiry day in a value: "YYYYMMDD".
constexpr size_t kExpiryChars = 8;

std::string ExpiryText(const CDateTime& expiry) {
  // A valid date's year has four digits at most.
  const std::string digits = std::to_string(expiry.GetYear() * 10000 + expiry.GetMonth() * 100 + expiry.GetDay());
  // Pads to eight digits: year 999, month 1, day 2 gives 9990102, seven digits, which is written
  // as "09990102".
  return std::string(kExpiryChars - std::min(digits.size(), kExpiryChars), '0') + digits;
}

// The expiry of a value, at 00:00 of its day; an invalid date for a text
// that is no day.
CDateTime ParseExpiry(std::string_view text) {
  // A text of any other length, or one with a non-digit, returns Null, which Open treats as an
  // invalid expiry.
  if (text.size() != kExpiryChars || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return CDateTime::Null();
  }
  const auto number = [&](size_t at, size_t length) { return std::atoi(std::string(text.substr(at, length)).c_str()); };
  return CDateTime::FromParts(number(0, 4), number(4, 2), number(6, 2));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsUsableClickCookieName(std::string_view name) {
  // An empty name or one longer than kMaxClickCookieNameLength is refused, and ClickCookieLine
  // then returns an empty string instead of a header.
  if (name.empty() || name.size() > kMaxClickCookieNameLength) return false;
  // A place named like one of the administration's cookies would overwrite
  // it on the same host and path.
  return !IsAdministrationCookie(name);
}

}  // namespace

// Not filtered: it holds only the fixed prefix, digits, "-" and "_".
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

std::string CClickAddressSigner::Seal(std::string_view name, std::string_view clickAddress,
                                      const CDateTime& expiry) const {
  std::string address;
  for (const char c : clickAddress) {
    if (!IsControl(c)) address += c;
  }
  const std::string expiryText = ExpiryText(expiry);
  CHmacSha256::ShortMac signature;
  // Because the name and the expiry day are signed, a value copied under another cookie name or
  // given another day does not open.
  m_mac.SignShort({kClickAddressPurpose, name, "/", expiryText, "/", address}, signature);
  std::string value(signature, CHmacSha256::kShortMacChars);
  value.append(1, '/').append(expiryText).append(1, '/');
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : address) {
    if (NeedsEscape(c)) {
      value += '%';
      // Each escaped byte becomes "%" and two upper-case hex digits, so ";" (0x3B) is written as
      // "%3B".
      value += kHex[static_cast<unsigned char>(c) >> 4];
      value += kHex[static_cast<unsigned char>(c) & 0x0F];
    } else {
      value += c;
    }
  }
  return value;
}

std::optional<std::string> CClickAddressSigner::Open(std::string_view name, std::string_view value,
                                                     const CDateTime& now) const {
  constexpr size_t kSignatureChars = CHmacSha256::kShortMacChars;
  constexpr size_t kAddressAt = kSignatureChars + 1 + kExpiryChars + 1;
  // Both slashes must sit at their fixed positions, and a value shorter than the signature, the
  // expiry and two slashes is refused.
  if (value.size() < kAddressAt || value[kSignatureChars] != '/' || value[kAddressAt - 1] != '/') return std::nullopt;
  const std::string_view expiryText = value.substr(kSignatureChars + 1, kExpiryChars);
  const CDateTime expiry = ParseExpiry(expiryText);
  // The value opens only strictly before 00:00 of its expiry day; a time equal to it is refused.
  if (!expiry.IsValid() || !(now < expiry)) return std::nullopt;
  std::string address;
  for (size_t i = kAddressAt; i < value.size(); ++i) {
    if (value[i] != '%') {
      address += value[i];
      continue;
    }
    // A "%" needs two hex digits inside the value, so a truncated "%4" at the end is refused.
    if (i + 2 >= value.size() || HexValue(value[i + 1]) < 0 || HexValue(value[i + 2]) < 0) return std::nullopt;
    // Lower-case hex is accepted here as well, though Seal writes only upper case.
    address += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
    i += 2;
  }
  CHmacSha256::ShortMac expected;
  m_mac.SignShort({kClickAddressPurpose, name, "/", expiryText, "/", address}, expected);
  // The check runs over the same parts Seal signed, so an address whose escapes were rewritten
  // still opens if it decodes to the same bytes.
  if (!CHmacSha256::SameShortMac(expected, value.substr(0, kSignatureChars))) return std::nullopt;
  return address;
}

CDateTime ClickCookieExpiry(const CDateTime& today) { return today.AddDays(kCookieLifetimeDays); }

std::string ClickCookieLine(std::string_view name, std::string_view value, const CDateTime& expiry,
                            bool browserSecure) {
  if (!IsUsableClickCookieName(name)) return std::string();
  std::string line = "Set-Cookie: ";
  line.append(name).append(1, '=').append(value);
  line.append("; expires=").append(FormatCookieExpiry(expiry));
  line.append("; path=/;");
  // SameSite=None is added only together with Secure, and only when browserSecure is set.
  if (browserSecure) line.append(" SameSite=None; Secure;");
  line.append("\r\n");
  return line;
}

std::optional<std::string> FindClickCookie(const std::optional<std::string>& cookieText, std::string_view name) {
  std::string_view value;
  if (!cookieText.has_value() || !FindCookieValue(*cookieText, name, &value)) return std::nullopt;
  // The found value is copied, so the result does not depend on how long cookieText lives.
  return std::string(value);
}

}  // namespace velmora
