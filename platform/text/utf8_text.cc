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

CUtf8MiddleCut CutUtf8InMiddle(std::string_view text, size_t maxChars) {
  // A text no longer in bytes than the limit is within it: most are, and
  // are not counted (a large drop-down cuts every option's text twice).
  if (text.size() <= maxChars || CountUtf8Chars(text) <= maxChars) return {text, {}, false};
  // No room for the ellipsis either: nothing of the text is left.
  if (maxChars == 0) return {};
  const size_t kept = maxChars - 1;
  const size_t tailChars = kept / 2;
  // The tail starts at the first byte of its first character.
  size_t tailStart = text.size();
  for (size_t seen = 0; seen < tailChars;) {
    --tailStart;
    if (!IsUtf8Continuation(text[tailStart])) ++seen;
  }
  return {CutUtf8ToChars(text, kept - tailChars), text.substr(tailStart), true};
}

}  // namespace velmora
