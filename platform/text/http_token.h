// The tokens of HTTP: the names of header fields, methods and cookies are
// made of visible ASCII but the separators ( ) < > @ , ; : \ " / [ ] ? = { }.
// One rule for every place that checks or cleans such a name, so that what
// one accepts the others accept too.
#ifndef VELMORA_PLATFORM_TEXT_HTTP_TOKEN_H_
#define VELMORA_PLATFORM_TEXT_HTTP_TOKEN_H_

#include <string_view>

namespace velmora {

// Whether `c` may stand in a token.
bool IsHttpTokenCharacter(char c);

// Whether `text` is a token: not empty, and token characters only.
bool IsHttpToken(std::string_view text);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_TEXT_HTTP_TOKEN_H_
