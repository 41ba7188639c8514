// Cookie names built from request text. A name keeps only the characters a
// cookie name may hold (the token characters of RFC 6265: visible ASCII but
// the separators), so a name can neither end its Set-Cookie line nor name a
// cookie other than the one meant.
#ifndef VELMORA_PLATFORM_TEXT_COOKIE_TOKEN_H_
#define VELMORA_PLATFORM_TEXT_COOKIE_TOKEN_H_

#include <string>
#include <string_view>

namespace velmora {

// `text` with every character left out that a cookie name may not hold:
// controls, blanks, DEL, bytes above 127 and ( ) < > @ , ; : \ " / [ ] ? = { }.
std::string KeepCookieTokenCharacters(std::string_view text);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_TEXT_COOKIE_TOKEN_H_
