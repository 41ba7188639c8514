/*
 * Writes request text into a log line: AppendLogText cuts it to kLogTextMaxChars characters,
 * writes each byte that NeedsEscape picks as "\xHH", and adds the cut mark; LogText does the same
 * into a new string.
 */
#include "platform/text/log_text.h"

#include "platform/text/utf8_text.h"

namespace velmora {

namespace {

bool NeedsEscape(unsigned char c, LogTextEscapes escapes) {
  if (c < 0x20 || c == 0x7F || c == '\\') return true;
  return escapes == LogTextEscapes::kQuotedAscii && (c == '"' || c > 0x7E);
}

}  // namespace

void AppendLogText(std::string* line, std::string_view text, LogTextEscapes escapes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The cut is taken on the raw text, so escapes never count against the limit.
  const std::string_view kept = CutUtf8ToChars(text, kLogTextMaxChars);
  for (const char byte : kept) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (NeedsEscape(c, escapes)) {
      // High nibble first, so byte 0x0A becomes "\x0A".
      const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0x0F]};
      line->append(escaped, sizeof escaped);
    } else {
      line->push_back(byte);
    }
  }
  if (kept.size() < text.size()) line->append(kLogTextCutMark);
}

std::string LogText(std::string_view text, LogTextEscapes escapes) {
  std::string line;
  AppendLogText(&line, text, escapes);
  return line;
}

}  // namespace velmora
