// UTF-8 text held to a length, and text fit to stand in a page.
//
// A cut never splits a character: it stops before the first byte of the
// character that would not fit. Bytes are taken as they stand; a malformed
// sequence is not mended.
//
// Text that a page shows (every page is UTF-8) must be well-formed UTF-8
// without control characters and noncharacters: HTML forbids them, a
// browser shows a malformed byte as a replacement character, and a control
// character in a text that goes into a header line could split it.
#ifndef VELMORA_PLATFORM_TEXT_UTF8_TEXT_H_
#define VELMORA_PLATFORM_TEXT_UTF8_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The bytes 10xxxxxx continue a character; every other byte starts one.
inline bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of the well-formed character that starts at `text[pos]`
// (pos < text.size()), with its code point in *codePoint; 0 when the bytes
// there start none (RFC 3629: no overlong form, no surrogate, nothing above
// U+10FFFF).
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t* codePoint);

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

// Whether a text may span lines.
enum class TextLines {
  kOne,   // a name, a description, an address
  kMany,  // markup or free text: tab, line feed and carriage return allowed
};

// Whether `text` is well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF) and holds no control character (U+0000 to
// U+001F, U+007F to U+009F; for kMany tab, line feed and carriage return
// aside) and no noncharacter (U+FDD0 to U+FDEF, and the last two code points
// of every plane, U+FFFE, U+FFFF, U+1FFFE ...). A text of one line holds
// no line or paragraph separator (U+2028, U+2029), no direction control
// (U+202A to U+202E, U+2066 to U+2069) and no zero-width no-break space
// (U+FEFF) either; markup keeps them.
bool IsPageText(std::string_view text, TextLines lines);

// `text` without what IsPageText refuses: each forbidden character, and
// each byte that starts no well-formed character, is left out.
std::string PageTextOf(std::string_view text, TextLines lines);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_TEXT_UTF8_TEXT_H_
