/*
 * Reads and writes the administration's fixed day and time forms. ParseFormDay and ParseFormTime
 * trim blanks, then walk the text with a position cursor through ReadNumber, ReadChar and
 * ReadTimeOfDay, each advancing only past what it matched; leftover text makes the result invalid.
 * Month, day and hour are not range-checked here: CDateTime::FromParts gets the parts as read.
 * FormDayText and FormTimeText drop midnight from a day and the zero day from a time, so their
 * output parses back to the same value.
 */
#include "admin/core/base/form_dates.h"

#include <cstdio>

namespace velmora {
namespace {

// A number of `minDigits` to `maxDigits` digits at *pos; moves past it.
bool ReadNumber(std::string_view text, size_t* pos, size_t minDigits, size_t maxDigits, int* value) {
  size_t digits = 0;
  *value = 0;
  // Stops at maxDigits even when more digits follow. "2026-12-005" reads day 00 and leaves "5",
  // which the caller then refuses.
  while (*pos < text.size() && digits < maxDigits && text[*pos] >= '0' && text[*pos] <= '9') {
    *value = *value * 10 + (text[*pos] - '0');
    ++*pos;
    ++digits;
  }
  // Fewer digits than required fails: "26-12-05" gives a year of only two digits.
  return digits >= minDigits;
}

bool ReadChar(std::string_view text, size_t* pos, char wanted) {
  if (*pos >= text.size() || text[*pos] != wanted) return false;
  ++*pos;
  return true;
}

// "H:MM" or "HH:MM", optionally ":SS", from *pos.
bool ReadTimeOfDay(std::string_view text, size_t* pos, int* hour, int* minute, int* second) {
  *second = 0;
  // The hour may have one digit but minutes need exactly two, so "18:5" is refused.
  if (!ReadNumber(text, pos, 1, 2, hour) || !ReadChar(text, pos, ':') || !ReadNumber(text, pos, 2, 2, minute)) {
    return false;
  }
  // The time either ends the text or goes on with ":SS"; any other character makes this false.
  return *pos == text.size() || (ReadChar(text, pos, ':') && ReadNumber(text, pos, 2, 2, second));
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Month and day 0 make FromParts give a value that is not valid. It is the result for any text in
// the wrong form.
CDateTime Invalid() { return CDateTime::FromParts(0, 0, 0); }

bool IsMidnight(const CDateTime& value) {
  return value.GetHour() == 0 && value.GetMinute() == 0 && value.GetSecond() == 0;
}

// "YYYY-MM-DD".
std::string DayText(const CDateTime& day) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.GetYear(), day.GetMonth(), day.GetDay());
  return text;
}

// "HH:MM", with ":SS" when it has seconds.
std::string TimeOfDayText(const CDateTime& time) {
  char text[48];
  // Seconds are written only when not zero, so 23:59:00 shows "23:59".
  if (time.GetSecond() != 0) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.GetHour(), time.GetMinute(), time.GetSecond());
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", time.GetHour(), time.GetMinute());
  }
  return text;
}

}  // namespace

CDateTime ParseFormDay(std::string_view text) {
  // "~" is checked before trimming, so " ~ " is not null; trimmed to "~", it then fails to read as
  // a day.
  if (text == "~") return CDateTime::Null();
  text = Trimmed(text);
  if (text.empty()) return CDateTime::Null();
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadNumber(text, &pos, 4, 4, &year) || !ReadChar(text, &pos, '-') || !ReadNumber(text, &pos, 1, 2, &month) ||
      !ReadChar(text, &pos, '-') || !ReadNumber(text, &pos, 1, 2, &day)) {
    return Invalid();
  }
  if (pos != text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos == text.size() || !ReadTimeOfDay(text, &pos, &hour, &minute, &second) || pos != text.size()) {
      return Invalid();
    }
  }
  return CDateTime::FromParts(year, month, day, hour, minute, second);
}

CDateTime ParseFormTime(std::string_view text) {
  if (text == "~") return CDateTime::Null();
  text = Trimmed(text);
  if (text.empty()) return CDateTime::Null();
  // A time that carries its day, as another program may store one, is
  // taken with it.
  if (text.find('-') != std::string_view::npos) return ParseFormDay(text);
  size_t pos = 0;
  int hour = 0, minute = 0, second = 0;
  if (!ReadTimeOfDay(text, &pos, &hour, &minute, &second) || pos != text.size()) return Invalid();
  // The zero day: 1899-12-30, day number 0.
  return CDateTime::FromParts(1899, 12, 30, hour, minute, second);
}

std::string FormDayText(const CDateTime& day) {
  if (!day.IsValid()) return {};
  // 18:00 on 2026-12-01 shows "2026-12-01 18:00". At midnight only the day is shown, which
  // ParseFormDay reads back as midnight.
  return IsMidnight(day) ? DayText(day) : DayText(day) + " " + TimeOfDayText(day);
}

std::string FormTimeText(const CDateTime& time) {
  if (!time.IsValid()) return {};
  // A value off the zero day keeps its day even at midnight. 2026-05-05 00:00 shows "2026-05-05
  // 00:00", which ParseFormTime passes to ParseFormDay and reads back unchanged.
  if (time.DatePart().Days() != 0) return DayText(time) + " " + TimeOfDayText(time);
  return TimeOfDayText(time);
}

}  // namespace velmora
