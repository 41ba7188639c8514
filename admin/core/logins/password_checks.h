// CPasswordChecks: where the logons' password checks wait and run, apart
// from the workers that serve the administration's pages. A check costs a
// deliberately slow hash, so a crowd of logons must be turned away at once
// rather than wait for threads that never free up; and a crowd under some
// names, or from sources that keep failing, must not turn the others away:
//   - a few threads run the checks; a short queue holds those waiting;
//   - the checks are shared fairly by login name: each name (a share) waits
//     in a line of its own, the threads take the lines in turn, one check
//     each, and every name that no login has waits in one line together;
//   - a source that has failed gives way to one that has not: within a
//     line, checks are taken by the fewest failures of their source first
//     (in the order they came among equals), and the check a line gives up
//     is the one of the most failures (the newest among equals); failures
//     as they stand when the choice is made, so a source that fails on
//     while its check waits falls behind;
//   - when the queue is full, a check whose line is shorter than the
//     longest takes a place from that longest line; a check of the longest
//     line takes the place of a check of its own line whose source has
//     failed more than its own; so a flood under one name, or of made-up
//     names from any number of addresses, holds only its own line's
//     places, and once its sources have failed, a source that has not
//     finds a place ahead of them;
//   - one source (an address, or a browser's proven device: logon_device.h)
//     holds at most `perSource` places, waiting or running;
//   - within a line, checks from browsers that proved a device for the name
//     go before the others: a proven device's check takes the place of the
//     line's other check of the most failures when nothing else is left to
//     give, and while both wait the two lanes take the line's turns in
//     alternation, so neither lane starves the other.
// A check runs once: on a thread in its turn, or turned away, at once on
// the caller's thread when it finds no place, or on the thread of the check
// that took its place.
//
// Thread-safe. The destructor runs the checks still waiting, then stops.
#ifndef VELMORA_ADMIN_CORE_LOGINS_PASSWORD_CHECKS_H_
#define VELMORA_ADMIN_CORE_LOGINS_PASSWORD_CHECKS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/web/worker_pool.h"

namespace velmora {

class CPasswordChecks {
 public:
  enum class CLane { kAnyone, kProvenDevice };

  struct CLimits {
    size_t threads;    // checks at once
    size_t queue;      // checks waiting for a thread, all lines together
    size_t perSource;  // places (waiting or running) of one source
  };

  // Where a check belongs.
  struct CClaim {
    std::string source;  // whose places it counts against
    std::string share;   // its line: the login's, or "" for names no login has
    CLane lane = CLane::kAnyone;
    // Its source's failures as they stand when asked (logon_throttle.h).
    std::function<uint64_t()> failures = [] { return uint64_t{0}; };
  };

  // `turnedAway`: the check found no place, or gave it up; it is not made.
  using Check = std::function<void(bool turnedAway)>;

  explicit CPasswordChecks(CLimits limits);
  CPasswordChecks(const CPasswordChecks&) = delete;
  CPasswordChecks& operator=(const CPasswordChecks&) = delete;

  // Queues `check` for `claim`; runs it turned away, at once, when the
  // source holds its share already or no place can be had.
  void Run(CClaim claim, Check check);

 private:
  struct CWaiting {
    std::string source;
    std::function<uint64_t()> failures;
    Check check;
  };
  // The line of one share: its two lanes, proven devices first, each in
  // the order the checks came.
  struct CLine {
    std::deque<CWaiting> lanes[2];  // by CLane
    bool deviceWent = false;        // the line's last turn went to a proven device
    size_t Size() const { return lanes[0].size() + lanes[1].size(); }
  };

  // The check that gives its place to one of `claim` when the queue is
  // full: one of the longest other line when that is longer than
  // `claim`'s, else one of the other checks of its own line when `claim`
  // is a proven device's or that check's source has failed more. The
  // caller holds m_mutex.
  std::optional<CWaiting> TakePlaceFor(const CClaim& claim);
  // The check of the line of `share` whose source has the most failures
  // (the newest among equals), of `lane` when given, else of whichever lane
  // holds one (other checks before proven devices'). The caller holds
  // m_mutex.
  std::optional<CWaiting> DropMost(std::string share, std::optional<CLane> lane);
  // Whether one more check would wait beyond the free threads with the
  // queue full. The caller holds m_mutex.
  bool QueueFull() const;
  // Runs the next check in turn.
  void RunNext();
  // The next check in turn, taken from its line: of the lane whose turn it
  // is, the one whose source has the fewest failures (the first among
  // equals). The caller holds m_mutex.
  std::optional<CWaiting> TakeNext();
  // Gives the place of a check that ends, or is turned away, back to its
  // source. The caller holds m_mutex.
  void ReleasePlace(const std::string& source);

  const CLimits m_limits;
  std::mutex m_mutex;  // guards the members below but m_threads
  std::unordered_map<std::string, CLine> m_lines;        // by share, only those holding a check
  std::list<std::string> m_turns;                        // the shares of m_lines, the next to go in front
  size_t m_waiting = 0;                                  // checks in m_lines
  size_t m_running = 0;                                  // checks a thread has taken
  std::unordered_map<std::string, size_t> m_placesHeld;  // by source, waiting or running
  // Last: it ends first, running what waits while the members above stand.
  CWorkerPool m_threads;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_PASSWORD_CHECKS_H_
