#include "platform/web/http_date.h"

#include <cstdio>

namespace velmora {

namespace {

// Written out by hand: strftime's day and month names follow the locale.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CachedDate {
  std::time_t second = -1;
  std::string text;
};

}  // namespace

std::string FormatHttpDate(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[96];  // 29 used; room for what the compiler assumes of each number
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7], utc.tm_mday,
                kMonths[utc.tm_mon % 12], (utc.tm_year + 1900) % 10000, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string_view HttpDateNow() {
  thread_local CachedDate cached;
  const std::time_t now = std::time(nullptr);
  if (now != cached.second) {
    cached.text = FormatHttpDate(now);
    cached.second = now;
  }
  return cached.text;
}

}  // namespace velmora
