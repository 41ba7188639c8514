// CDbValue: one database value as the access layer passes it around: a field
// read from a row, a bound statement parameter, a value put into a row before
// Update. It is a small tagged value with five kinds; NULL and the empty text
// are different values.
//
// Dates travel as CDateTime. A null CDateTime given to the constructor makes a
// NULL value, so a record's unset date is written as NULL.
#ifndef VELMORA_SHARED_DB_DB_VALUE_H_
#define VELMORA_SHARED_DB_DB_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/log/date_time.h"

namespace velmora {

class CDbValue {
 public:
  enum class Type { kNull, kInteger, kDouble, kText, kDate };

  CDbValue() = default;  // NULL
  CDbValue(int value) : m_type(Type::kInteger), m_integer(value) {}
  CDbValue(long value) : m_type(Type::kInteger), m_integer(value) {}
  CDbValue(long long value) : m_type(Type::kInteger), m_integer(value) {}
  CDbValue(double value) : m_type(Type::kDouble), m_double(value) {}
  CDbValue(const char* value) : m_type(Type::kText), m_text(value != nullptr ? value : "") {}
  CDbValue(std::string value) : m_type(Type::kText), m_text(std::move(value)) {}
  // A null date gives NULL; an invalid date is kept as a date and is bound
  // as NULL (it has no text form).
  CDbValue(const CDateTime& value);

  static CDbValue Null() { return CDbValue(); }

  Type GetType() const { return m_type; }
  bool IsNull() const { return GetType() == Type::kNull; }

  // Conversions for readers. NULL gives 0, the empty text or a null date.
  // A double is truncated toward zero; a text is read as a number when it is
  // one (0 otherwise); a date gives its day count.
  int64_t AsInt64() const;
  int32_t AsLong() const { return static_cast<int32_t>(AsInt64()); }
  double AsDouble() const;
  // Integers in decimal, doubles with enough digits to read back the same
  // value, dates as "YYYY-MM-DD HH:MM:SS".
  std::string AsText() const;
  // A text in the stored form "YYYY-MM-DD[ HH:MM[:SS]]" (fractions of a
  // second are dropped) or a bare "HH:MM[:SS]" (a time of day on the zero
  // date); a number is a day count. Anything else is an invalid date.
  CDateTime AsDate() const;
  // The text of a text value without a copy; the empty text for any other
  // kind. Valid while the value lives unchanged.
  std::string_view TextView() const {
    return m_type == Type::kText ? std::string_view(m_text) : std::string_view();
  }

  // Same kind and same value.
  bool operator==(const CDbValue& other) const;

  // Makes this the text `text`, in the room of a text it held before: a
  // reader that takes row after row into the same values allocates only
  // when a text is longer than any before it.
  void AssignText(std::string_view text) {
    m_type = Type::kText;
    m_text.assign(text.data(), text.size());
  }

 private:
  // Plain members rather than a variant: only the one of m_type is used.
  Type m_type = Type::kNull;
  int64_t m_integer = 0;
  double m_double = 0;
  std::string m_text;
  CDateTime m_date;
};

// The arguments of one statement or procedure, in placeholder order.
using CDbParams = std::vector<CDbValue>;

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_DB_VALUE_H_
