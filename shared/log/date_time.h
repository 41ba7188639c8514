// CDateTime: a local date and time with second resolution, held as days since
// 30 December 1899 (the zero date) with the time of day as the fraction of a
// day, plus a status. The database layer, the log writer, the service's
// pacing and the administration all pass dates in this one form, so "today
// plus 1460 days" and "times of day on the zero date" are plain arithmetic.
#ifndef VELMORA_SHARED_LOG_DATE_TIME_H_
#define VELMORA_SHARED_LOG_DATE_TIME_H_

#include <string>

namespace velmora {

class CDateTime {
 public:
  enum Status { kValid = 0, kInvalid = 1, kNull = 2 };

  // A null date.
  CDateTime() = default;
  static CDateTime Null() { return CDateTime(); }
  // Invalid when a part is out of range (month 13, second 60, ...).
  static CDateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0);
  // Valid date from a day count; rounded to the nearest second. Invalid outside
  // 100-01-01 00:00:00 .. 9999-12-31 23:59:59 (the range FromParts accepts).
  static CDateTime FromDays(double days);

  Status GetStatus() const { return m_status; }
  bool IsValid() const { return m_status == kValid; }
  bool IsNull() const { return m_status == kNull; }
  double Days() const { return m_days; }

  // The parts of a null or invalid date are -1.
  int GetYear() const;
  int GetMonth() const;       // 1..12
  int GetDay() const;         // 1..31
  int GetHour() const;        // 0..23
  int GetMinute() const;      // 0..59
  int GetSecond() const;      // 0..59
  int GetDayOfWeek() const;   // 1 Sunday .. 7 Saturday
  int GetDayOfYear() const;   // 1..366

  // The date at 00:00:00, and the time of day on the zero date.
  CDateTime DatePart() const;
  CDateTime TimePart() const;

  // A null or invalid date stays as it is; leaving the range gives invalid.
  CDateTime AddSeconds(long long seconds) const;
  CDateTime AddDays(int days) const { return AddSeconds(static_cast<long long>(days) * 86400); }
  // Whole seconds from `other` to this date (negative when this is earlier);
  // 0 when either is null or invalid.
  long long SecondsSince(const CDateTime& other) const;

  // "YYYY-MM-DD HH:MM:SS", the canonical text form used in logs and tests;
  // empty for a null or invalid date.
  std::string ToIsoText() const;
  // Parses "YYYY-MM-DD[ HH:MM[:SS]]" and "YYYY-MM-DDTHH:MM[:SS]" (the form of an
  // HTML datetime-local field), each field with exactly its number of digits;
  // invalid otherwise.
  static CDateTime ParseIsoText(const std::string& text);

  bool operator==(const CDateTime& other) const;
  bool operator<(const CDateTime& other) const { return m_days < other.m_days; }
  bool operator<=(const CDateTime& other) const { return m_days <= other.m_days; }
  bool operator>(const CDateTime& other) const { return m_days > other.m_days; }
  bool operator>=(const CDateTime& other) const { return m_days >= other.m_days; }

 private:
  // Days since 1899-12-30 00:00:00, always a whole number of seconds / 86400.
  // The scale is linear also before the zero date: 1899-12-29 06:00:00 is
  // -0.75 (the date is the floor, the time of day never negative), so
  // comparisons and differences hold across it.
  double m_days = 0;
  Status m_status = kNull;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_DATE_TIME_H_
