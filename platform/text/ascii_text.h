// Small text helpers every layer shares. Names, keywords, header fields and
// settings compare and fold by ASCII only: a byte above 0x7F (part of a
// UTF-8 sequence) is never changed, whatever the process's locale, so a
// name keeps its bytes and comparisons never depend on the machine.
#ifndef VELMORA_PLATFORM_TEXT_ASCII_TEXT_H_
#define VELMORA_PLATFORM_TEXT_ASCII_TEXT_H_

#include <string>
#include <string_view>

namespace velmora {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A copy with the ASCII letters upper-cased, or lower-cased.
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);

// Equal without regard to ASCII case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Without the blanks (spaces and tabs) at either end.
std::string_view TrimBlanks(std::string_view text);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_TEXT_ASCII_TEXT_H_
