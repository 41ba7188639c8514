// The Date field of webhost's answers ("Sun, 06 Nov 1994 08:49:37 GMT").
//
// Every answer carries one, so it is on the path of every request: each
// thread formats the text once per second and hands out that copy until
// the clock moves on, rather than formatting it for each answer.
#ifndef VELMORA_PLATFORM_WEB_HTTP_DATE_H_
#define VELMORA_PLATFORM_WEB_HTTP_DATE_H_

#include <ctime>
#include <string>
#include <string_view>

namespace velmora {

// `time` in the HTTP date format.
std::string FormatHttpDate(std::time_t time);

// The current second as an HTTP date; valid on this thread until the next call.
std::string_view HttpDateNow();

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_HTTP_DATE_H_
