// The one fixed form of days and times in the administration's forms and
// lists, whatever the server's locale:
//   a day          "YYYY-MM-DD" (2026-12-01)
//   a time of day  "HH:MM" (18:30), with ":SS" only when it has seconds
//   a day and a time of day, as a day field holds when a program wrote one,
//   and a time field when one stored its time with a day:
//                  "YYYY-MM-DD HH:MM[:SS]"
// Reading takes what an operator types in that form: month, day and hour
// may have one digit ("2026-12-5", "8:30"), blanks around the text are
// ignored, a day may carry a time of day and a time of day a day, so that
// what a field shows is written back unchanged. Pure functions.
#ifndef VELMORA_ADMIN_CORE_BASE_FORM_DATES_H_
#define VELMORA_ADMIN_CORE_BASE_FORM_DATES_H_

#include <string>
#include <string_view>

#include "shared/log/date_time.h"

namespace velmora {

// The display form of the fields' formats.
inline constexpr const char* kFormDayFormat = "YYYY-MM-DD";
inline constexpr const char* kFormTimeFormat = "HH:MM";

// A typed day, optionally with a time of day: "~" (not sent) and a blank
// text are null, a text in another form (or a day that does not exist) is
// invalid.
CDateTime ParseFormDay(std::string_view text);
// A typed time of day, on the zero day, or with the day it is typed with
// ("2026-12-01 08:30", read as ParseFormDay reads it): null and invalid as
// above.
CDateTime ParseFormTime(std::string_view text);

// A day as the form shows it, with its time of day when that is not
// midnight; "" for a null or invalid value.
std::string FormDayText(const CDateTime& day);
// A time of day as the form shows it, with its day when it is not on the
// zero day; "" for a null or invalid value.
std::string FormTimeText(const CDateTime& time);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_FORM_DATES_H_
