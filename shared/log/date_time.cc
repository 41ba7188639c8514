#include "shared/log/date_time.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace velmora {

namespace {

constexpr long long kSecondsPerDay = 86400;

// The range a CDateTime holds: 1 January 100 to 31 December 9999.
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

// Days from 1970-01-01 to the proleptic Gregorian date y-m-d (H. Hinnant's
// exact integer algorithm; valid for every year, including negative ones).
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);                 // [0, 399]
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;      // [0, 365]
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                // [0, 146096]
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct Civil {
  long long year;
  unsigned month;
  unsigned day;
};

// The inverse of DaysFromCivil.
constexpr Civil CivilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);                  // [0, 146096]
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;    // [0, 399]
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                  // [0, 365]
  const unsigned mp = (5 * doy + 2) / 153;                                       // [0, 11]
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;                               // [1, 31]
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;                                  // [1, 12]
  return Civil{y + (m <= 2 ? 1 : 0), m, d};
}

// The zero date, 1899-12-30, counted from 1970-01-01.
constexpr long long kZeroDateEpochDays = DaysFromCivil(1899, 12, 30);
static_assert(kZeroDateEpochDays == -25569);

// First and last second of the supported range, counted from the zero date.
constexpr long long kMinSeconds =
    (DaysFromCivil(kMinYear, 1, 1) - kZeroDateEpochDays) * kSecondsPerDay;
constexpr long long kMaxSeconds =
    (DaysFromCivil(kMaxYear, 12, 31) - kZeroDateEpochDays) * kSecondsPerDay + kSecondsPerDay - 1;

constexpr bool IsLeapYear(long long y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

constexpr int DaysInMonth(long long y, int m) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Floor division and its non-negative remainder, for negative day values.
constexpr long long FloorDiv(long long a, long long b) {
  const long long q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr long long FloorMod(long long a, long long b) { return a - FloorDiv(a, b) * b; }

// Whole seconds since the zero date of a value held as seconds / 86400.
long long ToSeconds(double days) { return std::llround(days * static_cast<double>(kSecondsPerDay)); }

double FromSeconds(long long seconds) {
  return static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
}

CDateTime InvalidDate() {
  // FromDays of a non-finite number is the one way to make an invalid value
  // without reaching into the private fields from a free function.
  return CDateTime::FromDays(NAN);
}

// Parses exactly `count` decimal digits at text[pos].
bool ParseDigits(const std::string& text, size_t pos, size_t count, int* value) {
  if (pos + count > text.size()) {
    return false;
  }
  int v = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') {
      return false;
    }
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

CDateTime CDateTime::FromParts(int year, int month, int day, int hour, int minute, int second) {
  CDateTime result;
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    result.m_status = kInvalid;
    return result;
  }
  const long long days = DaysFromCivil(year, static_cast<unsigned>(month),
                                       static_cast<unsigned>(day)) -
                         kZeroDateEpochDays;
  const long long seconds = days * kSecondsPerDay + hour * 3600LL + minute * 60LL + second;
  result.m_days = FromSeconds(seconds);
  result.m_status = kValid;
  return result;
}

CDateTime CDateTime::FromDays(double days) {
  CDateTime result;
  // Outside the range (or not a number): invalid. The bounds are checked on
  // the double first so that llround never sees a value it cannot hold.
  const double seconds = days * static_cast<double>(kSecondsPerDay);
  if (!std::isfinite(seconds) || seconds < static_cast<double>(kMinSeconds) - 0.5 ||
      seconds >= static_cast<double>(kMaxSeconds) + 0.5) {
    result.m_status = kInvalid;
    return result;
  }
  const long long whole = std::llround(seconds);
  if (whole < kMinSeconds || whole > kMaxSeconds) {
    result.m_status = kInvalid;
    return result;
  }
  result.m_days = FromSeconds(whole);
  result.m_status = kValid;
  return result;
}

// The parts of a null or invalid date are -1, as the platform's date class
// reports them; callers test IsValid() first.

int CDateTime::GetYear() const {
  if (!IsValid()) return -1;
  const long long s = ToSeconds(m_days);
  return static_cast<int>(CivilFromDays(FloorDiv(s, kSecondsPerDay) + kZeroDateEpochDays).year);
}

int CDateTime::GetMonth() const {
  if (!IsValid()) return -1;
  const long long s = ToSeconds(m_days);
  return static_cast<int>(CivilFromDays(FloorDiv(s, kSecondsPerDay) + kZeroDateEpochDays).month);
}

int CDateTime::GetDay() const {
  if (!IsValid()) return -1;
  const long long s = ToSeconds(m_days);
  return static_cast<int>(CivilFromDays(FloorDiv(s, kSecondsPerDay) + kZeroDateEpochDays).day);
}

int CDateTime::GetHour() const {
  if (!IsValid()) return -1;
  return static_cast<int>(FloorMod(ToSeconds(m_days), kSecondsPerDay) / 3600);
}

int CDateTime::GetMinute() const {
  if (!IsValid()) return -1;
  return static_cast<int>(FloorMod(ToSeconds(m_days), kSecondsPerDay) % 3600 / 60);
}

int CDateTime::GetSecond() const {
  if (!IsValid()) return -1;
  return static_cast<int>(FloorMod(ToSeconds(m_days), kSecondsPerDay) % 60);
}

int CDateTime::GetDayOfWeek() const {
  if (!IsValid()) return -1;
  // The zero date, 1899-12-30, was a Saturday (7).
  const long long day = FloorDiv(ToSeconds(m_days), kSecondsPerDay);
  return static_cast<int>(FloorMod(day + 6, 7)) + 1;
}

int CDateTime::GetDayOfYear() const {
  if (!IsValid()) return -1;
  const long long day = FloorDiv(ToSeconds(m_days), kSecondsPerDay) + kZeroDateEpochDays;
  const Civil civil = CivilFromDays(day);
  return static_cast<int>(day - DaysFromCivil(civil.year, 1, 1)) + 1;
}

CDateTime CDateTime::DatePart() const {
  if (!IsValid()) return *this;
  CDateTime result = *this;
  result.m_days = FromSeconds(FloorDiv(ToSeconds(m_days), kSecondsPerDay) * kSecondsPerDay);
  return result;
}

CDateTime CDateTime::TimePart() const {
  if (!IsValid()) return *this;
  CDateTime result = *this;
  result.m_days = FromSeconds(FloorMod(ToSeconds(m_days), kSecondsPerDay));
  return result;
}

CDateTime CDateTime::AddSeconds(long long seconds) const {
  if (!IsValid()) return *this;
  const long long base = ToSeconds(m_days);
  // Both operands are bounded by the range check below before they could
  // overflow: a shift beyond the whole range is invalid at once.
  constexpr long long kSpan = kMaxSeconds - kMinSeconds;
  if (seconds > kSpan || seconds < -kSpan) {
    return InvalidDate();
  }
  const long long total = base + seconds;
  if (total < kMinSeconds || total > kMaxSeconds) {
    return InvalidDate();
  }
  CDateTime result = *this;
  result.m_days = FromSeconds(total);
  return result;
}

long long CDateTime::SecondsSince(const CDateTime& other) const {
  if (!IsValid() || !other.IsValid()) return 0;
  return ToSeconds(m_days) - ToSeconds(other.m_days);
}

std::string CDateTime::ToIsoText() const {
  if (!IsValid()) return std::string();
  const long long s = ToSeconds(m_days);
  const long long tod = FloorMod(s, kSecondsPerDay);
  const Civil civil = CivilFromDays(FloorDiv(s, kSecondsPerDay) + kZeroDateEpochDays);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d",
                static_cast<int>(civil.year), civil.month, civil.day,
                static_cast<int>(tod / 3600), static_cast<int>(tod % 3600 / 60),
                static_cast<int>(tod % 60));
  return buffer;
}

CDateTime CDateTime::ParseIsoText(const std::string& text) {
  // "YYYY-MM-DD", then optionally " HH:MM" or "THH:MM", then optionally ":SS".
  // Every field has exactly its number of digits; nothing else is allowed,
  // not even surrounding blanks.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ParseDigits(text, 0, 4, &year) || text.size() < 10 || text[4] != '-' ||
      !ParseDigits(text, 5, 2, &month) || text[7] != '-' || !ParseDigits(text, 8, 2, &day)) {
    return InvalidDate();
  }
  if (text.size() != 10) {
    if ((text[10] != ' ' && text[10] != 'T') || !ParseDigits(text, 11, 2, &hour) ||
        text.size() < 16 || text[13] != ':' || !ParseDigits(text, 14, 2, &minute)) {
      return InvalidDate();
    }
    if (text.size() != 16) {
      if (text.size() != 19 || text[16] != ':' || !ParseDigits(text, 17, 2, &second)) {
        return InvalidDate();
      }
    }
  }
  return FromParts(year, month, day, hour, minute, second);
}

bool CDateTime::operator==(const CDateTime& other) const {
  if (m_status != other.m_status) return false;
  if (m_status != kValid) return true;
  return ToSeconds(m_days) == ToSeconds(other.m_days);
}

}  // namespace velmora
