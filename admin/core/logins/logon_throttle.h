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
// Failures under names that no login has count for their source as well,
// all such names together: a flood of made-up names from one address
// starts no fresh count with each name, and once it is over the free
// failures every logon from that source waits as above (else each made-up
// name would cost a full hash, which it must, so that its answer does not
// tell that the name is unknown).
//
// So failures for a login's name from one address never hold up that name
// from another address, nor other logins from that address; and behind a
// proxy, where every operator has the proxy's address, an operator whose
// browser proved its device is held up only by failures of that very
// device.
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

  // False while `name` from `source` has to wait, or `source` for its
  // failures under unknown names.
  bool Admits(std::string_view source, std::string_view name);
  // `unknownName`: no login has `name`.
  void RecordFailure(std::string_view source, std::string_view name, bool unknownName);
  void RecordSuccess(std::string_view source, std::string_view name);

 private:
  struct CFailures {
    CDateTime last;  // the latest failure
    uint32_t count = 0;
  };

  // The wait after `count` failures, in seconds.
  long long DelayAfter(uint32_t count) const;
  bool IsForgotten(const CFailures& failures, const CDateTime& now) const;
  // Whether the failures under `key` let a logon through at `now`. The
  // caller holds m_mutex.
  bool AdmitsKey(const std::string& key, const CDateTime& now) const;
  // Counts a failure under `key` at `now`. The caller holds m_mutex.
  void CountFailure(const std::string& key, const CDateTime& now);

  const uint32_t m_freeFailures;
  const long long m_longestDelaySeconds;
  std::mutex m_mutex;  // guards m_failures
  // by name and source; under an empty name, a source's failures under
  // unknown names (no login has an empty name)
  std::unordered_map<std::string, CFailures> m_failures;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGON_THROTTLE_H_
