#include "platform/text/log_text.h"

namespace velmora {

namespace {

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool NeedsEscape(unsigned char c, LogTextEscapes escapes) {
  if (c < 0x20 || c == 0x7F || c == '\\') return true;
  return escapes == LogTextEscapes::kQuotedAscii && (c == '"' || c > 0x7E);
}

// The bytes of the first kLogTextMaxChars characters of `text`.
size_t KeptBytes(std::string_view text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsUtf8Continuation(static_cast<unsigned char>(text[i]))) continue;
    if (chars == kLogTextMaxChars) return i;
    ++chars;
  }
  return text.size();
}

}  // namespace

void AppendLogText(std::string* line, std::string_view text, LogTextEscapes escapes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const size_t kept = KeptBytes(text);
  for (const char byte : text.substr(0, kept)) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (NeedsEscape(c, escapes)) {
      const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0x0F]};
      line->append(escaped, sizeof escaped);
    } else {
      line->push_back(byte);
    }
  }
  if (kept < text.size()) line->append(kLogTextCutMark);
}

std::string LogText(std::string_view text, LogTextEscapes escapes) {
  std::string line;
  AppendLogText(&line, text, escapes);
  return line;
}

}  // namespace velmora
