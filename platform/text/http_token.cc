/*
 * Checks HTTP token text byte by byte: IsHttpToken fails on empty text or on the first byte that
 * IsHttpTokenCharacter refuses.
 */
#include "platform/text/http_token.h"

namespace velmora {

bool IsHttpTokenCharacter(char c) {
  // Unsigned, so a byte above 0x7F is refused instead of passing as negative.
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return false;  // controls, blank, DEL and beyond ASCII
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool IsHttpToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsHttpTokenCharacter(c)) return false;
  }
  return true;
}

}  // namespace velmora
