// The argument of Corvane's counting commands: the tail of a tracking link
// (shared/tracking/tracking_link.h),
//
//   ZoneId/CampId/OrderId/BannerId/Signature/RedirUrl
//   e.g. 3/17/5/42/Xm1vQ2h4UkRrOGZ1LWJ3Yg/http://a.example/?x=1&y=2
//
// as the request carries it after "AddImageCount?" or "AddClickCount?",
// nothing decoded. The four numbers are read like "%ld/": signed 32-bit
// decimals, each after optional white space and a sign and each followed
// directly by "/". The signature runs to the next "/" and is never empty.
// The target begins after any white space and runs to the next white space
// or the end; it is taken exactly as written ("&", "?" and escapes
// included) because it is the address the service stored. A zero byte ends
// the text.
//
// Pure and allocation-free; outside input reaches it first, so it has its
// own randomized test.
#ifndef VELMORA_WEB_COUNTING_COUNT_ARGUMENT_H_
#define VELMORA_WEB_COUNTING_COUNT_ARGUMENT_H_

#include <cstdint>
#include <string_view>

#include "shared/tracking/tracking_link.h"

namespace velmora {

// Views into the text that was parsed.
struct CCountArgument {
  CTrackingIds ids;
  std::string_view signature;
  std::string_view target;
};

// True only when all six fields were read. A number that does not fit 32
// bits is not read (a cut number would count another object).
bool ParseCountArgument(std::string_view raw, CCountArgument* argument);

// True for a target a browser may be sent to: an http or https address
// (the scheme in any case), or a path on this site ("/" followed by
// neither "/" nor "\", which browsers would read as another host).
bool IsRedirectTarget(std::string_view target);

}  // namespace velmora

#endif  // VELMORA_WEB_COUNTING_COUNT_ARGUMENT_H_
