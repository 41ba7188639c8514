// CUncheckedLogons: the logons refused without their password being
// checked, counted per address and minute.
//
// A logon whose name or source has to wait after failures
// (logon_throttle.h), or that finds no place among the password checks
// (password_checks.h), is refused at once. A flood makes thousands of
// those a minute, and a line in the hourly log for each would fill the
// disk; so they are counted, and once the minute has ended each address
// refused in it gets one line: "N logons from ADDRESS refused unchecked".
// At most kAddressesPerMinute addresses are told apart in a minute; the
// refusals of any further ones count together, as from "other addresses".
// So a minute writes a bounded number of lines, however many addresses a
// flood comes from. (A failed logon whose password was checked keeps a
// line of its own: the slow hash of each check bounds those.)
//
// The counts also tell which sources keep knocking (RefusedLately): among
// the password checks, an address that tries again sooner than the
// Retry-After of its refusal (a second) gives way to one that waits as it
// is told, and one refused more often to one refused less. A browser
// trying again after a busy answer is hardly held back for it; a flood
// soon is.
//
// A thread of its own writes the lines of a minute when it has ended by the
// process's clock (shared/log/clock.h); the first refusal of a later minute
// writes them too, and what is still counted is written when the program
// stops (WriteCounted) or the object ends.
//
// Thread-safe.
#ifndef VELMORA_ADMIN_CORE_LOGINS_UNCHECKED_LOGONS_H_
#define VELMORA_ADMIN_CORE_LOGINS_UNCHECKED_LOGONS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>

#include "shared/log/date_time.h"

namespace velmora {

inline constexpr size_t kAddressesPerMinute = 1024;
// What the line of the refusals of the addresses beyond kAddressesPerMinute
// names as their source.
inline constexpr const char* kOtherAddresses = "other addresses";

class CUncheckedLogons {
 public:
  CUncheckedLogons();
  // Writes the lines of what is still counted.
  ~CUncheckedLogons();
  CUncheckedLogons(const CUncheckedLogons&) = delete;
  CUncheckedLogons& operator=(const CUncheckedLogons&) = delete;

  // Writes the lines of what is counted, the current minute's too.
  void WriteCounted();
  // Counts a refusal from `address` ("" when the request had none), after
  // writing the lines of an earlier minute.
  void Count(const std::string& address);
  // The refusals from `address` in the current minute and the one before,
  // and of those the ones that came within a second of its refusal before
  // them; none for an address counted among the other addresses.
  struct CLateRefusals {
    uint32_t refused = 0;
    uint32_t earlyRetries = 0;
  };
  CLateRefusals RefusedLately(const std::string& address);

 private:
  struct CRefusals {
    uint32_t refused = 0;       // in the minute
    uint32_t earlyRetries = 0;  // of those, within a second of the one before
    CDateTime last;             // the latest
  };
  using CCounts = std::unordered_map<std::string, CRefusals>;  // by address

  // The counts of the minute counted when `now` is in a later one, for the
  // caller to write once it has let go of m_mutex (they stay as the
  // minute before); none otherwise. The caller holds m_mutex.
  CCounts TakeEndedMinute(const CDateTime& now);
  static void WriteLines(const CCounts& counts);
  // The thread: writes the lines of each minute once it has ended.
  void WriteMinutesAsTheyEnd(std::stop_token stop);

  std::mutex m_mutex;                   // guards the four fields below
  CDateTime m_minute;                   // the minute m_counts are of (its first second)
  CCounts m_counts;                     // by address, at most kAddressesPerMinute and kOtherAddresses
  CDateTime m_endedMinute;              // the minute counted before m_minute
  CCounts m_endedCounts;                // and its counts
  std::condition_variable_any m_counted;  // a first refusal was counted
  // Last: it stops first, while the members above stand.
  std::jthread m_writer;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_UNCHECKED_LOGONS_H_
