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
// An address's failures count for its network as well (the /24 of an IPv4
// address, the /64 of an IPv6 one, which is often one host's), so that many
// addresses start no fresh count each. A network has more free failures:
// as many as one of its addresses can fail on its own before its wait
// reaches the longest delay (and its count is forgotten), so that one
// address never holds up the others of its network.
//
// Failures under names that no login has count for their source as well,
// all such names together: a flood of made-up names from one address, or
// from many of one network, starts no fresh count with each name, and once
// it is over the free failures every logon from that source waits as above
// (else each made-up name would cost a full hash, which it must, so that
// its answer does not tell that the name is unknown).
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
#include <vector>

#include "shared/log/date_time.h"

namespace velmora {

// How a logon's name and source stand with their failures.
struct CLogonStanding {
  bool admitted = true;   // false while the name or the source has to wait
  uint32_t failures = 0;  // the failures counted against them that are not forgotten
};

// Where failed logons come from.
struct CLogonSource {
  std::string id;       // "device <id>", or "address <address>"
  std::string network{};  // "network <prefix>/<bits>" of an address; "" for a device, or what is no address
};

class CLogonThrottle {
 public:
  // A `freeFailures` of 0 turns the throttle off.
  CLogonThrottle(uint32_t freeFailures, uint32_t longestDelayMinutes);
  CLogonThrottle(const CLogonThrottle&) = delete;
  CLogonThrottle& operator=(const CLogonThrottle&) = delete;

  // The source of a logon: the device it proved for its name, or, without
  // one, its address and network.
  static CLogonSource SourceOf(std::string_view address, std::string_view deviceId);

  // Not admitted while `name` from `source` (its id or its network) has to
  // wait, or `source` for its failures under unknown names; the failures
  // of all those counts together, by which a source that has failed gives
  // way to one that has not (password_checks.h).
  CLogonStanding Standing(const CLogonSource& source, std::string_view name);
  bool Admits(const CLogonSource& source, std::string_view name) { return Standing(source, name).admitted; }
  // `unknownName`: no login has `name`.
  void RecordFailure(const CLogonSource& source, std::string_view name, bool unknownName);
  // Forgets the failures of `name` from the source's own id.
  void RecordSuccess(const CLogonSource& source, std::string_view name);

 private:
  struct CFailures {
    CDateTime last;  // the latest failure
    uint32_t count = 0;
  };

  // A count of failures: its key, and its failures that cost nothing.
  struct CCountKey {
    std::string key;
    uint32_t freeFailures;
  };

  // The wait after `count` failures of a count with `freeFailures`, in
  // seconds.
  long long DelayAfter(uint32_t count, uint32_t freeFailures) const;
  bool IsForgotten(const CFailures& failures, const CDateTime& now) const;
  // Adds how `count` stands at `now` to *standing. The caller holds
  // m_mutex.
  void AddStanding(const CCountKey& count, const CDateTime& now, CLogonStanding* standing) const;
  // Counts a failure under `key` at `now`. The caller holds m_mutex.
  void CountFailure(const std::string& key, const CDateTime& now);
  // The counts a failure of `name` from `source` goes to.
  std::vector<CCountKey> CountsOf(const CLogonSource& source, std::string_view name, bool unknownName) const;

  const uint32_t m_freeFailures;
  const long long m_longestDelaySeconds;
  const uint32_t m_networkFreeFailures;
  std::mutex m_mutex;  // guards m_failures
  // by name and source; under an empty name, a source's failures under
  // unknown names (no login has an empty name)
  std::unordered_map<std::string, CFailures> m_failures;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGON_THROTTLE_H_
