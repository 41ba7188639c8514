// The administration's cookies as text: finding one cookie's value in the
// request's Cookie header, and writing the Set-Cookie lines its commands add
// to their answers. Pure functions; the routines that read the request and
// answer it are in request_cookies.h.
//
// The administration's cookies are session cookies of path "/" unless a
// command gives an expiry; their values are plain text without encoding,
// and SessionId is HttpOnly and SameSite=Strict. Their names are in
// shared/cookies/administration_cookies.h.
#ifndef VELMORA_ADMIN_CORE_BASE_COOKIE_TEXT_H_
#define VELMORA_ADMIN_CORE_BASE_COOKIE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Finds the cookie named exactly `name` (case-sensitive; a cookie whose name
// only contains `name` does not count) in a Cookie header text "a=1; b=2"
// and gives its value: everything after its "=" up to the next ";" or the
// end, blanks included. The first such cookie wins. False when none.
bool GetCookieValue(std::string_view cookieText, std::string_view name, std::string* value);

// A cookie value as a 32-bit number: the whole value, blanks around it
// allowed, must be an optional sign and digits that fit; anything else
// (abc, 12x, an empty value) gives 0.
int32_t CookieValueToLong(std::string_view value);

// Appends "Set-Cookie: <name>=<value>; path=/;\r\n" to *headerLines. The
// name keeps only its cookie-token characters. False, appending nothing,
// when no name is left or the value holds a line break, which would end the
// header line early.
bool AddSetCookie(std::string* headerLines, std::string_view name, std::string_view value);

// The Cookies=Enabled line of the logon form: as AddSetCookie, with
// "SameSite=Strict;", so that only a post of the administration's own pages
// brings it back (a page of another site cannot pass the logon's test).
bool AddCookiesEnabledSetCookie(std::string* headerLines);

// The SessionId line: as AddSetCookie, with "HttpOnly; SameSite=Strict;"
// after the path, so that no script of a page reads the session, and a page
// of another site cannot make the browser send it along with a command.
// `overTls` (the request came over TLS: request_checks.h) adds "Secure;",
// so that the browser never sends the session over plain HTTP; over plain
// HTTP a Secure cookie would not be kept at all.
bool AddSessionSetCookie(std::string* headerLines, std::string_view sessionId, bool overTls);

// The LogonDevice line (logon_device.h): as the SessionId line, kept for a
// year.
bool AddLogonDeviceSetCookie(std::string* headerLines, std::string_view value, bool overTls);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_COOKIE_TEXT_H_
