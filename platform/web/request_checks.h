// What the command dispatch (command_table.h) checks of a request before it
// runs a command:
//
//   - A command that changes stored state runs only for a request that comes
//     from the extension's own pages. A browser tells where a request comes
//     from: Sec-Fetch-Site says whether the page that made it has the
//     request's own origin ("same-origin"), or whether the user typed or
//     bookmarked the address ("none"); Origin names the origin of the page
//     that sent a post or a script's request. A page of another site, or of
//     another port or name of the same host, is refused even though the
//     browser sends the session cookie along. The request's own origin is
//     the name it was sent to, and the host passes a request to the
//     administration only under the site's own names (site_names.h): a
//     page of a name that leads here only because its owner pointed it at
//     this machine is refused before it gets here. Programs other than
//     browsers send neither header and are not refused when they post.
//   - A write asked by GET (a link, or an image or frame that any page may
//     embed) runs only when the browser says the page that asked has the
//     request's own origin: Sec-Fetch-Site "same-origin", or, from a
//     browser that sends no Sec-Fetch-Site, a Referer that is a page of the
//     extension itself (its origin and its path). A typed address, a
//     bookmark and a program that sends neither are refused: they post.
//   - A request body is read as a command's arguments only when it is an
//     url-encoded form, the encoding of every form the extensions serve; a
//     body in another encoding (a text/plain form of another site among
//     them) is refused rather than read as one.
#ifndef VELMORA_PLATFORM_WEB_REQUEST_CHECKS_H_
#define VELMORA_PLATFORM_WEB_REQUEST_CHECKS_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/web/extension.h"

namespace velmora {

// The request headers the origin check reads.
struct CRequestOrigin {
  std::optional<std::string> secFetchSite;  // Sec-Fetch-Site
  std::optional<std::string> origin;        // Origin
  std::optional<std::string> host;          // Host, as the browser addressed the site
  std::optional<std::string> referer;       // Referer
  std::string scriptName;                   // the path of the extension asked (SCRIPT_NAME)
  bool https = false;                       // the request came over TLS
};

// The headers of `ecb`'s request (HTTP_SEC_FETCH_SITE, HTTP_ORIGIN,
// HTTP_HOST, HTTP_REFERER, SCRIPT_NAME, and HTTPS "on").
CRequestOrigin RequestOriginOf(const CExtensionControlBlock& ecb);

// False when Sec-Fetch-Site is present and is neither "same-origin" nor
// "none", or when Origin is present and differs from the request's own
// scheme, host and port (a default port counts as given; an Origin of
// "null", of a sandboxed page, differs from every site).
bool IsSameOriginRequest(const CRequestOrigin& request);

// The stricter rule of a write asked by GET (above): IsSameOriginRequest,
// and Sec-Fetch-Site "same-origin" or, without it, a Referer of the
// extension's own address (any query).
bool IsOwnPageLink(const CRequestOrigin& request);

// Whether the browser's connection was secured with TLS: the host's HTTPS
// variable is "on" (a connection the host secured itself), or a proxy on
// this machine (the request comes from a loopback address) forwarded the
// request with X-Forwarded-Proto "https". The header is believed of no
// other peer: any client can send it over plain HTTP.
bool CameOverTls(const CExtensionControlBlock& ecb);

// Whether the browser holds the address it sent the request to for a
// secure one, from which alone it keeps a cookie marked Secure (and so one
// a page of another site may use, SameSite=None): the connection came over
// TLS (CameOverTls), or the request came from this machine to a loopback
// name (Host "localhost", 127.0.0.0/8 or [::1]), which browsers hold for
// secure over plain HTTP too.
bool BrowserHoldsSecure(const CExtensionControlBlock& ecb);

// True for a request without a body, and for one whose Content-Type is
// application/x-www-form-urlencoded (parameters after ";" aside).
bool HasFormBody(const CExtensionControlBlock& ecb);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_REQUEST_CHECKS_H_
