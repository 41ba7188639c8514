/*
 * Appends and formats text into room the caller owns, cutting it at the capacity and keeping a
 * terminating zero after it.
 */
#include "shared/log/log_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace velmora {

void CLogText::Append(std::string_view text) {
  const size_t taken = std::min(text.size(), m_capacity - m_length);
  std::memcpy(m_text + m_length, text.data(), taken);
  m_length += taken;
  m_text[m_length] = '\0';
}

void CLogText::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The "+ 1" is the zero's place; vsnprintf writes the cut text itself.
  const int formatted = std::vsnprintf(m_text + m_length, m_capacity - m_length + 1, format, args);
  va_end(args);
  if (formatted < 0) {  // an encoding error: nothing is added
    m_text[m_length] = '\0';
    return;
  }
  // vsnprintf returns the uncut length: with capacity 4095, length 4090 and 10 formatted, the
  // length stops at 4095.
  m_length += std::min(static_cast<size_t>(formatted), m_capacity - m_length);
}

}  // namespace velmora
