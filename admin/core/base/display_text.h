// Texts that the administration's pages derive from values: the display text
// of a database field, the code name made from a display name, and the major
// version of the caller's browser. Pure functions.
#ifndef VELMORA_ADMIN_CORE_BASE_DISPLAY_TEXT_H_
#define VELMORA_ADMIN_CORE_BASE_DISPLAY_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/db/db_value.h"

namespace velmora {

// The display text of a number or date field:
//   integer  decimal
//   double   "%lf" (six decimals)
//   date     empty for the zero date (1899-12-30 00:00:00); a time of day
//            on the zero date as FormTimeText gives it, any other date as
//            FormDayText does: "YYYY-MM-DD", with " HH:MM" when it is not
//            midnight (form_dates.h)
//   text, NULL, an invalid date: empty
// Text fields are shown through FieldDisplayText instead.
std::string VariantToText(const CDbValue& value);

// What a list cell shows for a field: a text HTML-escaped, any other kind as
// VariantToText gives it.
std::string FieldDisplayText(const CDbValue& value);

// A code name made from a (lower-cased) display name: the Czech letters
// ě š č ř ž ý á í é ů ú ť ď ň become their plain letters; "0"-"9" and "a"-"z"
// are kept; any other character (upper-case letters included) becomes one
// "_", except at the start or after another "_". "žluťoučký kůň" gives
// "zlutoucky_kun", "Page 1" gives "age_1". Text is UTF-8; a byte that does
// not begin a valid character counts as one character.
std::string MakeCodeName(std::string_view name);

// The major browser version in a User-Agent text: the number after "msie "
// when the text holds "msie" (any case), else the number after "mozilla/",
// else 3; no user agent at all gives 3. The number runs to the next "."; a
// number without a "." after it gives 0.
int32_t ParseBrowserVersion(const std::optional<std::string>& userAgent);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_DISPLAY_TEXT_H_
