// CLogonThrottle: limits password guessing at the logon.
//
// Failed logons are counted per source address and per login name, each in
// a window that starts with its first failure. Once an address or a name has
// `failureLimit` failures in its window, every further logon of that address
// or name is refused at once, without its password being checked (a check
// costs a deliberately slow hash), until the window has passed; then the
// count starts again. A successful logon forgets the failures of its address
// and its name.
//
// Time is the process's clock (shared/log/clock.h), so tests can stand still
// and move on. Windows that have passed are swept out as the tables grow, so
// the memory stays bounded by the failures of one window, which the hash
// itself makes slow.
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
  // A limit of 0 turns the throttle off.
  CLogonThrottle(uint32_t failureLimit, uint32_t windowMinutes);
  CLogonThrottle(const CLogonThrottle&) = delete;
  CLogonThrottle& operator=(const CLogonThrottle&) = delete;

  // False while `address` or `name` has used up its failures.
  bool Admits(std::string_view address, std::string_view name);
  void RecordFailure(std::string_view address, std::string_view name);
  void RecordSuccess(std::string_view address, std::string_view name);

 private:
  struct CWindow {
    CDateTime start;        // the first failure counted in it
    uint32_t failures = 0;
  };
  using Table = std::unordered_map<std::string, CWindow>;

  bool HasPassed(const CWindow& window, const CDateTime& now) const;
  bool IsSpent(const Table& table, std::string_view key, const CDateTime& now) const;
  void Count(Table* table, std::string_view key, const CDateTime& now);

  const uint32_t m_failureLimit;
  const long long m_windowSeconds;
  std::mutex m_mutex;  // guards the tables
  Table m_byAddress;
  Table m_byName;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGON_THROTTLE_H_
