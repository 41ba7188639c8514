#include "platform/text/utf8_text.h"

#include <algorithm>

namespace velmora {
namespace {

// The line and paragraph separators, which end a line as a line feed does,
// the controls that embed, override or isolate a direction, and the
// zero-width no-break space: in a name they turn or hide how it reads in
// every list ("Invoice\u202Efdp.exe" shows as "Invoiceexe.pdf").
bool TurnsOrHidesALine(char32_t c) {
  return (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool IsPageCharacter(char32_t c, TextLines lines) {
  if (c < 0x20) return lines == TextLines::kMany && (c == '\t' || c == '\n' || c == '\r');
  if (c >= 0x7F && c <= 0x9F) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  if (lines == TextLines::kOne && TurnsOrHidesALine(c)) return false;
  return (c & 0xFFFE) != 0xFFFE;
}

}  // namespace

size_t DecodeUtf8(std::string_view text, size_t pos, char32_t* codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - pos < length || byte(1) < low || byte(1) > high) return 0;
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsUtf8Continuation(text[pos + i])) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  *codePoint = value;
  return length;
}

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

bool IsPageText(std::string_view text, TextLines lines) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(text, pos, &c);
    if (length == 0 || !IsPageCharacter(c, lines)) return false;
    pos += length;
  }
  return true;
}

std::string PageTextOf(std::string_view text, TextLines lines) {
  std::string kept;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(text, pos, &c);
    if (length == 0) {
      ++pos;
      continue;
    }
    if (IsPageCharacter(c, lines)) kept.append(text.substr(pos, length));
    pos += length;
  }
  return kept;
}

}  // namespace velmora
