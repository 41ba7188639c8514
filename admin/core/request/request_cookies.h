// Reading the request's cookies and sending the browser elsewhere: what
// every command may do with its request alone.
#ifndef VELMORA_ADMIN_CORE_REQUEST_REQUEST_COOKIES_H_
#define VELMORA_ADMIN_CORE_REQUEST_REQUEST_COOKIES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/web/command_table.h"

namespace velmora {

// The request's whole Cookie header; "" when it has none.
std::string GetCookies(CHttpServerContext* pCtxt);
// A cookie of the request as a number; 0 when missing or not a number.
int32_t GetCookieLong(CHttpServerContext* pCtxt, std::string_view name);
// The value of a cookie of the request; false when it has none.
bool FindRequestCookie(CHttpServerContext* pCtxt, std::string_view name, std::string* value);

// Answers with the host's redirect (302 and a Location line, sent at once)
// and the refresh page. False, writing nothing, when the host refuses.
bool Redirect(CHttpServerContext* pCtxt, std::string_view address);
// Writes the page that sends a browser without redirects on to `address`.
// Addresses are placed in pages and header lines as they are: they are the
// administration's own (the script address + "?" + a command and its
// numbers).
void WriteRedirectPage(CHttpServerContext* pCtxt, std::string_view address);
// The redirect by header lines: `status` ("302 Redirect" unless told),
// "Location: " + address, and the refresh page appended to the body; the
// caller adds its other header lines. False, changing nothing, for an
// address with a line break.
bool RedirectByHeader(CHttpServerContext* pCtxt, std::string_view address,
                      std::string_view status = "302 Redirect");

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_REQUEST_COOKIES_H_
