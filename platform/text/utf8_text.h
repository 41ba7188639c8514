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

}  // namespace velmora

#endif  // VELMORA_PLATFORM_TEXT_UTF8_TEXT_H_
