/*
 * Converts a CDbValue between its five kinds for readers. Each As method switches on the stored
 * kind, and texts are parsed by the helpers above, which count a text as a number only when the
 * whole text is one. Doubles and dates reach the integer form through DoubleToInt64, which clamps
 * instead of overflowing. A text is tried first as an exact integer and only then as a double, so
 * a large id keeps every digit.
 */
#include "shared/db/db_value.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmora {

namespace {

// Reads a whole text as a number; false when it is not one.
bool ParseNumber(const std::string& text, double* number) {
  if (text.empty()) return false;
  char* end = nullptr;
  *number = std::strtod(text.c_str(), &end);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  // Infinity, NaN and overflowing texts such as "1e999" are refused, so callers read them as 0.
  return end != nullptr && *end == '\0' && std::isfinite(*number);
}

bool ParseInteger(const std::string& text, int64_t* number) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno only on overflow, so a stale value left from before would reject a good
  // integer.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // "12.5" stops at '.' and an overflowing text sets ERANGE; both fail here and fall back to
  // ParseNumber in AsInt64.
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  *number = value;
  return true;
}

bool IsDigits(const std::string& text, size_t from, size_t count) {
  if (from + count > text.size()) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Days are truncated toward zero into the integer range.
int64_t DoubleToInt64(double value) {
  if (!std::isfinite(value)) return 0;
  // The bounds sit just inside ±2^63 (about 9.223e18), so the cast below never sees a value out of
  // the int64 range.
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

}  // namespace

CDbValue::CDbValue(const CDateTime& value) {
  if (value.IsNull()) return;
  m_type = Type::kDate;
  m_date = value;
}

bool CDbValue::operator==(const CDbValue& other) const {
  // The kinds must match first, so integer 1 and double 1.0 differ, as do NULL and the empty text.
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case Type::kNull:
      return true;
    case Type::kInteger:
      return m_integer == other.m_integer;
    case Type::kDouble:
      return m_double == other.m_double;
    case Type::kText:
      return m_text == other.m_text;
    case Type::kDate:
      return m_date == other.m_date;
  }
  return false;
}

int64_t CDbValue::AsInt64() const {
  switch (GetType()) {
    case Type::kNull:
      return 0;
    case Type::kInteger:
      return m_integer;
    case Type::kDouble:
      return DoubleToInt64(m_double);
    case Type::kText: {
      const std::string& text = m_text;
      int64_t integer = 0;
      if (ParseInteger(text, &integer)) return integer;
      double number = 0;
      // For example, "12.5" fails as an integer, reads as 12.5 and gives 12, while "abc" gives 0.
      return ParseNumber(text, &number) ? DoubleToInt64(number) : 0;
    }
    case Type::kDate:
      return DoubleToInt64(m_date.Days());
  }
  return 0;
}

double CDbValue::AsDouble() const {
  switch (GetType()) {
    case Type::kNull:
      return 0;
    case Type::kInteger:
      return static_cast<double>(m_integer);
    case Type::kDouble:
      return m_double;
    case Type::kText: {
      double number = 0;
      return ParseNumber(m_text, &number) ? number : 0;
    }
    case Type::kDate:
      return m_date.Days();
  }
  return 0;
}

std::string CDbValue::AsText() const {
  switch (GetType()) {
    case Type::kNull:
      return std::string();
    case Type::kInteger:
      return std::to_string(m_integer);
    case Type::kDouble: {
      char buffer[40];
      // 17 significant digits are enough for any double to read back exactly, so 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", m_double);
      return buffer;
    }
    case Type::kText:
      return m_text;
    case Type::kDate:
      return m_date.ToIsoText();
  }
  return std::string();
}

CDateTime CDbValue::AsDate() const {
  switch (GetType()) {
    case Type::kNull:
      return CDateTime::Null();
    case Type::kInteger:
    case Type::kDouble:
      return CDateTime::FromDays(AsDouble());
    case Type::kDate:
      return m_date;
    case Type::kText:
      break;
  }
  const std::string& text = m_text;
  // A time of day alone ("08:05:09") lies on the zero date.
  if ((text.size() == 5 || text.size() == 8) && IsDigits(text, 0, 2) && text[2] == ':') {
    return CDateTime::ParseIsoText("1899-12-30 " + text);
  }
  // The server may add fractions of a second or a zone ("...:09.5+02");
  // whole seconds are all we keep.
  if (text.size() > 19 && (text[10] == ' ' || text[10] == 'T') && IsDigits(text, 17, 2)) {
    return CDateTime::ParseIsoText(text.substr(0, 19));
  }
  return CDateTime::ParseIsoText(text);
}

}  // namespace velmora
