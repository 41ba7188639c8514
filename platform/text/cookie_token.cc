#include "platform/text/cookie_token.h"

namespace velmora {

namespace {

bool IsCookieTokenCharacter(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;  // controls, blank, DEL and beyond ASCII
  return std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
}

}  // namespace

std::string KeepCookieTokenCharacters(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (IsCookieTokenCharacter(static_cast<unsigned char>(c))) kept += c;
  }
  return kept;
}

}  // namespace velmora
