/*
 * Turns database values and display names into the texts the administration's pages show.
 * VariantToText formats integers, doubles and dates, handing dates to the form_dates.h formatters,
 * and FieldDisplayText adds HTML escaping for text fields. MakeCodeName walks a UTF-8 name one
 * character at a time with NextCharacter, maps each character through PlainLetter, and folds
 * everything else into single underscores. ParseBrowserVersion lower-cases a User-Agent and reads
 * the number after a marker with NumberBeforeDot.
 */
#include "admin/core/base/display_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "admin/core/base/form_dates.h"
#include "admin/core/base/page_text.h"

namespace velmora {
namespace {

// One row of kPlainLetters: a code point and the ASCII letter MakeCodeName writes for it.
struct CPlainLetter {
  uint32_t codePoint;
  char letter;
};

// The accented letters a code name turns into plain ones.
constexpr CPlainLetter kPlainLetters[] = {
    {0x011B, 'e'}, {0x0161, 's'}, {0x010D, 'c'}, {0x0159, 'r'}, {0x017E, 'z'},
    {0x00FD, 'y'}, {0x00E1, 'a'}, {0x00ED, 'i'}, {0x00E9, 'e'}, {0x016F, 'u'},
    {0x00FA, 'u'}, {0x0165, 't'}, {0x010F, 'd'}, {0x0148, 'n'},
};

// Reads the UTF-8 character at *pos and moves past it. A byte that does not
// begin a valid two- to four-byte sequence is one character of its own,
// returned as 0xFFFFFFFF (never a letter of the table).
uint32_t NextCharacter(std::string_view text, size_t* pos) {
  const unsigned char lead = static_cast<unsigned char>(text[*pos]);
  size_t length = 0;
  uint32_t codePoint = 0;
  if (lead < 0x80) {
    ++*pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    codePoint = lead & 0x07;
  }
  // A continuation byte or an 11111xxx byte as lead leaves length at 0. A sequence that would run
  // past the end is also invalid. Only one byte is consumed, so the next byte is read afresh.
  if (length == 0 || *pos + length > text.size()) {
    ++*pos;
    return 0xFFFFFFFF;
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[*pos + i]);
    // A byte that does not continue the sequence ends it, and only the lead is consumed. For
    // "\xC3A", 0xFFFFFFFF is returned and 'A' is read next.
    if ((next & 0xC0) != 0x80) {
      ++*pos;
      return 0xFFFFFFFF;
    }
    // Each continuation byte adds six bits. Bytes C3 A1 give (0x03 << 6) | 0x21 = 0xE1.
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  *pos += length;
  return codePoint;
}

char PlainLetter(uint32_t codePoint) {
  for (const CPlainLetter& entry : kPlainLetters) {
    if (entry.codePoint == codePoint) return entry.letter;
  }
  // Other ASCII passes through unchanged. Upper case included, MakeCodeName then treats it as a
  // separator. Anything else, 0xFFFFFFFF included, gives '\0', which is no digit or letter.
  return codePoint < 0x80 ? static_cast<char>(codePoint) : '\0';
}

// The number at `from` up to the next "."; 0 when no "." follows.
int32_t NumberBeforeDot(const std::string& text, size_t from) {
  if (from > text.size()) return 0;
  const size_t dot = text.find('.', from);
  if (dot == std::string::npos) return 0;
  // strtol stops at the first non-digit, so "6.0" gives 6, and text that does not begin with a
  // number gives 0.
  return static_cast<int32_t>(std::strtol(text.substr(from, dot - from).c_str(), nullptr, 10));
}

}  // namespace

std::string VariantToText(const CDbValue& value) {
  char text[64];
  switch (value.GetType()) {
    case CDbValue::Type::kInteger:
      std::snprintf(text, sizeof text, "%" PRId64, value.AsInt64());
      return text;
    case CDbValue::Type::kDouble:
      std::snprintf(text, sizeof text, "%lf", value.AsDouble());
      return text;
    case CDbValue::Type::kDate: {
      const CDateTime date = value.AsDate();
      // Midnight of the zero date (day number 0) shows nothing, as does an invalid date.
      if (!date.IsValid() || date.Days() == 0) return {};
      // A value on the zero day is a time of day alone: 08:30 on it gives "08:30" through
      // FormTimeText.
      return date.DatePart().Days() == 0 ? FormTimeText(date) : FormDayText(date);
    }
    case CDbValue::Type::kText:
    case CDbValue::Type::kNull:
      break;
  }
  return {};
}

std::string FieldDisplayText(const CDbValue& value) {
  if (value.GetType() == CDbValue::Type::kText) return HtmlEscape(value.AsText());
  return VariantToText(value);
}

std::string MakeCodeName(std::string_view name) {
  std::string code;
  size_t pos = 0;
  while (pos < name.size()) {
    const char letter = PlainLetter(NextCharacter(name, &pos));
    if ((letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'z')) {
      code += letter;
    } else if (!code.empty() && code.back() != '_') {
      code += '_';
    }
  }
  return code;
}

int32_t ParseBrowserVersion(const std::optional<std::string>& userAgent) {
  if (!userAgent.has_value()) return 3;
  std::string lower = *userAgent;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const size_t msie = lower.find("msie");
  // The +5 skips "msie" and the one character after it, the blank of "msie 6.0". An "msie"
  // anywhere wins over "mozilla/" because it is looked for first.
  if (msie != std::string::npos) return NumberBeforeDot(lower, msie + 5);
  const size_t mozilla = lower.find("mozilla/");
  // The +8 skips "mozilla/": "mozilla/5.0 (...)" gives 5.
  if (mozilla != std::string::npos) return NumberBeforeDot(lower, mozilla + 8);
  return 3;
}

}  // namespace velmora
