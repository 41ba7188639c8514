#include "shared/cookies/frequency_cookies.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "shared/log/log_writer.h"

namespace velmora {

namespace {

constexpr std::string_view kSetCookie = "Set-Cookie: ";
constexpr std::string_view kExpires = "; expires=";
constexpr std::string_view kPath = "; path=/;\r\n";

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Writes `value` as exactly `width` digits (zero-padded) at `out`.
char* PutDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

bool ReadDigits(std::string_view text, size_t pos, size_t count, int* value) {
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

// "YYYY-MM-DDTHH:MM:SS" of a valid date into `out` (19 characters).
size_t WriteCookieDateTime(const CDateTime& value, char* text) {
  char* out = PutDigits(text, value.GetYear(), 4);
  *out++ = '-';
  out = PutDigits(out, value.GetMonth(), 2);
  *out++ = '-';
  out = PutDigits(out, value.GetDay(), 2);
  *out++ = 'T';
  out = PutDigits(out, value.GetHour(), 2);
  *out++ = ':';
  out = PutDigits(out, value.GetMinute(), 2);
  *out++ = ':';
  out = PutDigits(out, value.GetSecond(), 2);
  return static_cast<size_t>(out - text);
}

// "Www, DD Mmm YYYY HH:MM:SS GMT" of a valid date into `out` (29 characters).
size_t WriteExpiry(const CDateTime& expiry, char* text) {
  char* out = text;
  const char* dayName = kDayNames[expiry.GetDayOfWeek() - 1];
  out[0] = dayName[0], out[1] = dayName[1], out[2] = dayName[2], out[3] = ',', out[4] = ' ';
  out = PutDigits(out + 5, expiry.GetDay(), 2);
  *out++ = ' ';
  const char* monthName = kMonthNames[expiry.GetMonth() - 1];
  out[0] = monthName[0], out[1] = monthName[1], out[2] = monthName[2], out[3] = ' ';
  out = PutDigits(out + 4, expiry.GetYear(), 4);
  *out++ = ' ';
  out = PutDigits(out, expiry.GetHour(), 2);
  *out++ = ':';
  out = PutDigits(out, expiry.GetMinute(), 2);
  *out++ = ':';
  out = PutDigits(out, expiry.GetSecond(), 2);
  constexpr std::string_view kGmt = " GMT";
  for (char c : kGmt) *out++ = c;
  return static_cast<size_t>(out - text);
}

// False, appending nothing, when the expiry leaves the date range.
// The text of a date, kept for the next call: a request writes the same
// expiry (it changes once a day) and often the same serving time, and
// taking a date apart costs more than the rest of a line.
class CDateTextCache {
 public:
  using Writer = size_t (*)(const CDateTime&, char*);
  explicit CDateTextCache(Writer writer) : m_writer(writer) {}
  std::string_view Text(const CDateTime& value) {
    if (m_size == 0 || !(value == m_value)) {
      m_value = value;
      m_size = m_writer(value, m_text);
    }
    return std::string_view(m_text, m_size);
  }

 private:
  Writer m_writer;
  CDateTime m_value;
  char m_text[32] = {};
  size_t m_size = 0;
};

std::string_view ExpiryText(const CDateTime& expiry) {
  thread_local CDateTextCache cache(WriteExpiry);
  return cache.Text(expiry);
}

std::string_view CookieDateTimeText(const CDateTime& value) {
  thread_local CDateTextCache cache(WriteCookieDateTime);
  return cache.Text(value);
}

// False, appending nothing, when the expiry leaves the date range.
bool AppendLine(std::string& lines, std::string_view name, std::string_view value,
                const CDateTime& today) {
  const CDateTime expiry = today.AddDays(kCookieLifetimeDays);
  if (!expiry.IsValid()) return false;
  lines.append(kSetCookie).append(name).append(1, '=').append(value);
  lines.append(kExpires).append(ExpiryText(expiry)).append(kPath);
  return true;
}

}  // namespace

// "AKC_<camp_id>" and "AKD_<camp_id>_<k>" ("%s_%ld" and "%s_%ld_%d"),
// written without printf: the names are built several times per request.
CCookieName CCookieName::Count(int32_t lCampId) {
  CCookieName name;
  char* out = std::copy_n("AKC_", 4, name.m_text);
  out = std::to_chars(out, std::end(name.m_text), lCampId).ptr;
  name.m_size = static_cast<size_t>(out - name.m_text);
  return name;
}

CCookieName CCookieName::Time(int32_t lCampId, int k) {
  CCookieName name;
  char* out = std::copy_n("AKD_", 4, name.m_text);
  out = std::to_chars(out, std::end(name.m_text), lCampId).ptr;
  *out++ = '_';
  out = std::to_chars(out, std::end(name.m_text), k).ptr;
  name.m_size = static_cast<size_t>(out - name.m_text);
  return name;
}

bool FindCookieValue(std::string_view cookie, std::string_view name, std::string_view* value) {
  if (name.empty()) return false;
  // Pair by pair: a name counts only where a pair begins, and stepping from
  // ";" to ";" costs the same whatever the other cookies hold.
  const char* const end = cookie.data() + cookie.size();
  for (const char* pair = cookie.data(); pair < end;) {
    while (pair < end && IsBlank(*pair)) ++pair;
    const char* next = static_cast<const char*>(std::memchr(pair, ';', end - pair));
    const char* const pairEnd = next != nullptr ? next : end;
    if (static_cast<size_t>(pairEnd - pair) > name.size() && *pair == name.front() &&
        std::memcmp(pair, name.data(), name.size()) == 0) {
      const char* equals = pair + name.size();
      while (equals < pairEnd && IsBlank(*equals)) ++equals;
      if (equals < pairEnd && *equals == '=') {
        *value = std::string_view(equals + 1, static_cast<size_t>(pairEnd - equals - 1));
        return true;
      }
    }
    if (next == nullptr) break;
    pair = next + 1;
  }
  return false;
}

bool ParseCookieCount(std::string_view text, int16_t* count) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // from_chars takes no plus sign; one in front of a minus is no number.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  int16_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  *count = parsed;
  return true;
}

std::string FormatCookieDateTime(const CDateTime& value) {
  if (!value.IsValid()) return std::string();
  char text[20];
  return std::string(text, WriteCookieDateTime(value, text));
}

CDateTime ParseCookieDateTime(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS"
  int year, month, day, hour, minute, second;
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || !ReadDigits(text, 0, 4, &year) ||
      !ReadDigits(text, 5, 2, &month) || !ReadDigits(text, 8, 2, &day) ||
      !ReadDigits(text, 11, 2, &hour) || !ReadDigits(text, 14, 2, &minute) ||
      !ReadDigits(text, 17, 2, &second)) {
    return CDateTime::FromParts(0, 0, 0);  // invalid
  }
  return CDateTime::FromParts(year, month, day, hour, minute, second);
}

std::string FormatCookieExpiry(const CDateTime& expiry) {
  if (!expiry.IsValid()) return std::string();
  char text[32];
  return std::string(text, WriteExpiry(expiry, text));
}

bool AppendSetCookie(std::string& lines, std::string_view name, int16_t value) {
  return AppendSetCookie(lines, name, value, GetToday());
}

bool AppendSetCookie(std::string& lines, std::string_view name, const CDateTime& value) {
  return AppendSetCookie(lines, name, value, GetToday());
}

bool AppendSetCookie(std::string& lines, std::string_view name, int16_t value,
                     const CDateTime& today) {
  char text[8];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;  // six characters always fit
  return AppendLine(lines, name, std::string_view(text, static_cast<size_t>(end - text)), today);
}

bool AppendSetCookie(std::string& lines, std::string_view name, const CDateTime& value,
                     const CDateTime& today) {
  if (!value.IsValid()) return false;
  return AppendLine(lines, name, CookieDateTimeText(value), today);
}

}  // namespace velmora
