/*
 * Filters text down to HTTP token characters, keeping their order; the result is empty when none
 * remain.
 */
#include "platform/text/cookie_token.h"

#include "platform/text/http_token.h"

namespace velmora {

std::string KeepCookieTokenCharacters(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (IsHttpTokenCharacter(c)) kept += c;
  }
  return kept;
}

}  // namespace velmora
