// The argument of Corvane's counting commands: the tail of a tracking link,
//
//   ZoneId/CampId/OrderId/BannerId/RedirUrl     e.g. 3/17/5/42/http://a.example/?x=1&y=2
//
// as the request carries it after "AddImageCount?" or "AddClickCount?",
// nothing decoded. It is read like "%ld/%ld/%ld/%ld/%s": four signed 32-bit
// decimals, each after optional white space and a sign and each followed
// directly by "/", then the target, which begins after any white space and
// runs to the next white space or the end. The target is taken exactly as
// written ("&", "?" and escapes included) because it is the address the
// service stored. A zero byte ends the text.
//
// Pure and allocation-light; outside input reaches it first, so it has its
// own randomized test.
#ifndef VELMORA_WEB_COUNTING_COUNT_ARGUMENT_H_
#define VELMORA_WEB_COUNTING_COUNT_ARGUMENT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

struct CCountArgument {
  int32_t lZoneId = 0;
  int32_t lCampId = 0;
  int32_t lOrderId = 0;
  int32_t lBannerId = 0;
  std::string target;
};

// True only when all five fields were read. A number that does not fit 32
// bits is not read (a cut number would count another object).
bool ParseCountArgument(std::string_view raw, CCountArgument* argument);

}  // namespace velmora

#endif  // VELMORA_WEB_COUNTING_COUNT_ARGUMENT_H_
