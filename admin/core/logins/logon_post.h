// What a logon post says and where a successful logon leads. Pure functions;
// the commands that use them are in logon.cc.
//
// The logon commands take their arguments raw, as the text after the form's
// command field, so that a page of another site can post a return address
// with query arguments of its own unencoded as the last field:
//
//   LoginName=jane&LoginPassword=secret&RedirUrl=/shop/cart.asp?item=4&qty=1
#ifndef VELMORA_ADMIN_CORE_LOGINS_LOGON_POST_H_
#define VELMORA_ADMIN_CORE_LOGINS_LOGON_POST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The three fields of a logon post; "~" for a field that is missing.
struct CLogonBody {
  std::string loginName = "~";
  std::string loginPassword = "~";
  std::string redirUrl = "~";
};

// LoginName and LoginPassword: the first occurrence of the field's name
// anywhere in the text, the first "=" after it, and the value up to the next
// "&" or the end. RedirUrl: found the same way, its value all the rest of the
// text, "&" included. Values are taken as they stand: "+" and "%XX" are not
// decoded. A name without a following "=" leaves its field "~".
CLogonBody ParseLogonBody(std::string_view raw);

// True when a logon may send the browser on to `address`: an address on this
// server only. Refused: the empty text; blanks, control characters, "\", the
// double quote, "<" and ">"; a leading "//" (another host); a ":" before the
// first "/", "?" or "#" (a scheme).
bool IsFollowableReturnAddress(std::string_view address);

// Where a logon leads when no return address is followed: the AdWizard for a
// login with a manage right on advertisers or on pages (or on anything below
// them), the start page otherwise; the order list instead when the browser
// switched the AdWizard off ("Off" exactly) and the login has any right on
// advertisers. Each with the logon message (RC_LOGON_OK).
std::string DefaultLogonTarget(std::string_view scriptUrl, int32_t advertiserRights, int32_t pageRights,
                               const std::optional<std::string>& adWizardCookie);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGON_POST_H_
