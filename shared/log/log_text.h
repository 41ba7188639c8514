// The text of one log line, as a line taken for later (WriteLogLater,
// log_writer.h) makes it when it is written: appended and formatted into
// room the writer provides, and cut at the writer's limit of 4095
// characters like any line.
#ifndef VELMORA_SHARED_LOG_LOG_TEXT_H_
#define VELMORA_SHARED_LOG_LOG_TEXT_H_

#include <cstddef>
#include <string_view>

namespace velmora {

class CLogText {
 public:
  // `room` holds `capacity` characters and a terminating zero; the text
  // begins empty.
  CLogText(char* room, size_t capacity) : m_text(room), m_capacity(capacity) { m_text[0] = '\0'; }
  CLogText(const CLogText&) = delete;
  CLogText& operator=(const CLogText&) = delete;

  void Append(std::string_view text);
  // Appends like printf. Plain texts go through "%s", never as the format.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const char* Data() const { return m_text; }
  size_t Length() const { return m_length; }

 private:
  char* m_text;
  size_t m_capacity;
  size_t m_length = 0;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_LOG_TEXT_H_
