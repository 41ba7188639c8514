// CLogonThrottle: slows password guessing at the logon without letting
// anybody lock an operator out.
//
// Failed logons are counted per login name and source together: the source
// is the browser's proven device (logon_device.h) when it brings one for
// that name, else its address. The first `freeFailures` failures of a name
// and source cost nothing; from then on each further logon of that name
// and source must wait, counted from its last failure, 1 second, then 2, 4,
// ... up to `longestDelayMinutes`, and a logon that comes earlier is
// refused at once without its password being checked (a check costs a
// deliberately slow hash). The count is forgotten when the last failure is
// that many minutes old, or on a successful logon of that name and source.
//
// So failures for a name from one address never hold up the same name from
// another address, nor other names from that address; and behind a proxy,
// where every operator has the proxy's address, an operator whose browser
// proved its device is held up only by failures of that very device.
//
// Time is the process's clock (shared/log/clock.h), so tests can stand still
// and move on. Counts that have passed are swept out as the table grows, so
// the memory stays bounded by the failures of one longest delay, which the
// hash itself makes slow.
//
// Thread-safe.
#ifndef VELMORA_ADMIN_CORE_LOGINS_LOGON_THROTTLE_H_
#define VELMORA_ADMIN_CORE_LOGINS_LOGON_THROTTLE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shared/log/date_time.h"

namespace velmora {

class CLogonThrottle {
 public:
  // A `freeFailures` of 0 turns the throttle off.
  CLogonThrottle(uint32_t freeFailures, uint32_t longestDelayMinutes);
  CLogonThrottle(const CLogonThrottle&) = delete;
  CLogonThrottle& operator=(const CLogonThrottle&) = delete;

  // The source of a logon: the device it proved for its name, or, without
  // one, its address.
  static std::string SourceOf(std::string_view address, std::string_view deviceId);

  // False while `name` from `source` has to wait.
  bool Admits(std::string_view source, std::string_view name);
  void RecordFailure(std::string_view source, std::string_view name);
  void RecordSuccess(std::string_view source, std::string_view name);

 private:
  struct CFailures {
    CDateTime last;  // the latest failure
    uint32_t count = 0;
  };

  // The wait after `count` failures, in seconds.
  long long DelayAfter(uint32_t count) const;
  bool IsForgotten(const CFailures& failures, const CDateTime& now) const;

  const uint32_t m_freeFailures;
  const long long m_longestDelaySeconds;
  std::mutex m_mutex;  // guards m_failures
  std::unordered_map<std::string, CFailures> m_failures;  // by name and source
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGON_THROTTLE_H_
