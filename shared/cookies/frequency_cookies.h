// Frequency-cap cookies. The service keeps no per-browser state: a capped
// campaign's serving count and the times of its recent servings travel in
// the browser's cookies, which the delivery extension passes in with each
// banner request and sends back as Set-Cookie lines.
//
//   AKC_<camp_id>      how often the campaign was served to this browser
//                      (a signed 16-bit decimal)
//   AKD_<camp_id>_<k>  date and time of one serving, a ring of
//                      camp_client_period_count slots: k = the serving count
//                      before that serving, modulo the ring size
//
// Every cookie expires at today 00:00 local time plus 1460 days (labelled
// GMT) with path "/". The time cookies use one fixed text form,
// "YYYY-MM-DDTHH:MM:SS", which the service both writes and reads back; it
// holds no blank, comma or semicolon, so it is a plain cookie value.
//
// Nothing here logs, allocates beyond the output text, or keeps state.
#ifndef VELMORA_SHARED_COOKIES_FREQUENCY_COOKIES_H_
#define VELMORA_SHARED_COOKIES_FREQUENCY_COOKIES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/log/date_time.h"

namespace velmora {

inline constexpr int kCookieLifetimeDays = 1460;

// A cap cookie's name, built on the stack.
class CCookieName {
 public:
  // "%s_%ld" of "AKC" and camp_id.
  static CCookieName Count(int32_t lCampId);
  // "%s_%ld_%d" of "AKD", camp_id and the slot k.
  static CCookieName Time(int32_t lCampId, int k);
  std::string_view View() const { return std::string_view(m_text, m_size); }

 private:
  char m_text[40] = {};
  size_t m_size = 0;
};

// Finds the cookie `name` in a Cookie header text ("name=value; ..."). The
// name must be a whole cookie name: "AKC_1" does not read "AKC_12". The
// value runs from behind the "=" to the next ";" or the end, exactly as it
// stands (a leading blank stays). Returns false, leaving *value untouched,
// when no cookie of that name has a value. *value points into `cookie`.
bool FindCookieValue(std::string_view cookie, std::string_view name, std::string_view* value);

// A serving count as a cookie carries it: a signed 16-bit decimal, blanks
// around it allowed. False for anything else (not a number, out of range).
bool ParseCookieCount(std::string_view text, int16_t* count);

// The time-cookie text of a date, and back. Parsing accepts only the form
// written; anything else gives an invalid date.
std::string FormatCookieDateTime(const CDateTime& value);
CDateTime ParseCookieDateTime(std::string_view text);

// "%a, %d %b %Y %H:%M:%S GMT" with English day and month names.
std::string FormatCookieExpiry(const CDateTime& expiry);

// Appends one line "Set-Cookie: name=value; expires=...; path=/;\r\n" with
// the expiry today (GetToday) + kCookieLifetimeDays. A count is written as a
// signed decimal, a date-time in the time-cookie form. A null or invalid
// date (or an expiry past the date range) appends nothing and returns
// false. Values of any other kind do not compile.
bool AppendSetCookie(std::string& lines, std::string_view name, int16_t value);
bool AppendSetCookie(std::string& lines, std::string_view name, const CDateTime& value);
template <typename T>
bool AppendSetCookie(std::string& lines, std::string_view name, T value) = delete;

// The same for a caller that has read the clock already: `today` is today
// at 00:00.
bool AppendSetCookie(std::string& lines, std::string_view name, int16_t value,
                     const CDateTime& today);
bool AppendSetCookie(std::string& lines, std::string_view name, const CDateTime& value,
                     const CDateTime& today);
template <typename T>
bool AppendSetCookie(std::string& lines, std::string_view name, T value,
                     const CDateTime& today) = delete;

}  // namespace velmora

#endif  // VELMORA_SHARED_COOKIES_FREQUENCY_COOKIES_H_
