#include "platform/text/utf8_text.h"

#include <algorithm>

namespace velmora {

std::string_view CutUtf8ToBytes(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  while (cut > 0 && IsUtf8Continuation(text[cut])) --cut;
  return text.substr(0, cut);
}

std::string_view CutUtf8ToChars(std::string_view text, size_t maxChars) {
  // A character takes at least one byte, so a text no longer in bytes than
  // the limit is within it.
  if (text.size() <= maxChars) return text;
  size_t chars = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (IsUtf8Continuation(text[pos])) continue;
    if (chars == maxChars) return text.substr(0, pos);
    ++chars;
  }
  return text;
}

size_t CountUtf8Chars(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char byte) { return !IsUtf8Continuation(byte); }));
}

}  // namespace velmora
