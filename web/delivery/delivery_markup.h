// The two rewrites Tessik applies to a banner's markup before it writes it:
// links that open in the frame or window the page asked for, and markup
// made fit to stand inside the single-quoted string of a document.write.
//
// Both are pure text operations on whatever the service returned; they
// cannot fail and keep no state.
#ifndef VELMORA_WEB_DELIVERY_DELIVERY_MARKUP_H_
#define VELMORA_WEB_DELIVERY_DELIVERY_MARKUP_H_

#include <string>
#include <string_view>

namespace velmora {

// Gives every tag that begins with "<a" (any case; AREA and the like too)
// and has no "target=" of its own the attribute target="<target>" just
// before its ">". The target's HTML special characters become character
// references, so no target can close the value or the tag. An empty target
// or "~" (the argument's default) leaves the markup unchanged; an "<a" with
// no ">" after it ends the rewrite.
std::string InsertLinkTarget(std::string_view markup, std::string_view target);

// Makes markup the body of a single-quoted JavaScript string:
//   - a tab becomes a blank and every CR LF pair is dropped;
//   - "\" becomes "\\", "'" becomes "\'", and a CR or LF standing alone
//     becomes "\r" or "\n", so the string cannot end early;
//   - "<script" and "</script" (any case) become "<SCR'+'IPT" and
//     "</SCR'+'IPT", so the browser never meets a script tag inside the
//     script it is running.
std::string EscapeForScript(std::string_view markup);

}  // namespace velmora

#endif  // VELMORA_WEB_DELIVERY_DELIVERY_MARKUP_H_
