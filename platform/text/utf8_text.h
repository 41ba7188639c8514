// UTF-8 text held to a length. A cut never splits a character: it stops
// before the first byte of the character that would not fit. Bytes are
// taken as they stand; a malformed sequence is not mended.
#ifndef VELMORA_PLATFORM_TEXT_UTF8_TEXT_H_
#define VELMORA_PLATFORM_TEXT_UTF8_TEXT_H_

#include <cstddef>
#include <string_view>

namespace velmora {

// The bytes 10xxxxxx continue a character; every other byte starts one.
inline bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The longest start of `text` of at most `maxBytes` bytes.
std::string_view CutUtf8ToBytes(std::string_view text, size_t maxBytes);

// The start of `text` of at most `maxChars` characters.
std::string_view CutUtf8ToChars(std::string_view text, size_t maxChars);

// The characters of `text`.
size_t CountUtf8Chars(std::string_view text);

// `text` held to `maxChars` characters by a cut in its middle: its first
// and its last characters with an ellipsis between them, which counts as one
// of the characters. The end of a text often tells it from its neighbours
// (a number, an id, the name after a shared start), and is kept.
struct CUtf8MiddleCut {
  std::string_view head;  // the whole text when it fits
  std::string_view tail;  // empty when the text fits
  bool cut = false;       // an ellipsis stands between head and tail
};
CUtf8MiddleCut CutUtf8InMiddle(std::string_view text, size_t maxChars);

// The ellipsis of a cut text, one character.
inline constexpr std::string_view kUtf8Ellipsis = "\u2026";

}  // namespace velmora

#endif  // VELMORA_PLATFORM_TEXT_UTF8_TEXT_H_
