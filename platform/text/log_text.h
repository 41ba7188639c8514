// Request text as a log line may hold it. Text that came from outside (a
// zone code name, a request target) is cut to kLogTextMaxChars characters,
// with kLogTextCutMark behind the cut, and its control characters are
// written as "\xHH", so a request can neither flood a log with a long value
// nor forge a line with CR or LF. The backslash is escaped too, so a text
// that holds "\x0A" itself cannot pass for an escaped line break.
#ifndef VELMORA_PLATFORM_TEXT_LOG_TEXT_H_
#define VELMORA_PLATFORM_TEXT_LOG_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Characters of request text a log line keeps; a UTF-8 sequence counts as
// one character, and a cut never splits one.
inline constexpr size_t kLogTextMaxChars = 256;
// Follows a text that was cut.
inline constexpr std::string_view kLogTextCutMark = "[...]";

enum class LogTextEscapes {
  kControls,            // bytes below 0x20, DEL and "\"
  kQuotedAscii,         // those, the double quote and every byte above 0x7E
};

// Appends `text`, cut and escaped, to *line.
void AppendLogText(std::string* line, std::string_view text,
                   LogTextEscapes escapes = LogTextEscapes::kControls);

// `text` cut and escaped, for a "%s" of a log line.
std::string LogText(std::string_view text, LogTextEscapes escapes = LogTextEscapes::kControls);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_TEXT_LOG_TEXT_H_
