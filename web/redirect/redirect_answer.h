// The redirect that Tessik and Corvane write themselves: a banner's click
// address remembered in a cookie, or the real image or target behind a
// tracking link; and their refusal of a cookie or link they did not write.
//
// The answer is "302 Redirect" with the lines "Location: <url>" and
// "Pragma: No-cache" (so no cache between the browser and us keeps the
// redirect and skips the next count), and a body that refreshes to the same
// address for a browser that does not follow Location. The Location line
// carries the address as it is; in the body the address stands inside
// markup, so its HTML special characters become character references.
#ifndef VELMORA_WEB_REDIRECT_REDIRECT_ANSWER_H_
#define VELMORA_WEB_REDIRECT_REDIRECT_ANSWER_H_

#include <string>
#include <string_view>

#include "platform/web/command_table.h"

namespace velmora {

// Sets the status and header lines of the redirect to `url` and writes its
// body; the answer goes out when the command returns. An address holding a
// control character gets "500 Internal Server Error" and no header line.
void WriteRedirect(CHttpServerContext* pCtxt, std::string_view url);

// "400 Bad Request" with a small page that says `reason`: the answer to a
// link or cookie that this server did not write.
void WriteBadRequest(CHttpServerContext* pCtxt, std::string_view reason);

}  // namespace velmora

#endif  // VELMORA_WEB_REDIRECT_REDIRECT_ANSWER_H_
