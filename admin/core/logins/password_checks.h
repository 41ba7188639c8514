// CPasswordChecks: where the logons' password checks wait and run, apart
// from the workers that serve the administration's pages. A check costs a
// deliberately slow hash, so a crowd of logons must be turned away at once
// rather than wait for threads that never free up; and a crowd from one
// place must not turn everybody else away:
//   - a few threads run the checks; a short queue holds those waiting;
//   - one source (an address, or a browser's proven device: logon_device.h)
//     holds at most `perSource` places, waiting or running, so a flood of
//     logons from one address fills a small share of the queue;
//   - a logon whose browser proved a device for the posted name waits in a
//     lane of its own, taken before the other: its places cannot be filled
//     by anybody who has no such device for that name.
// A check that finds no place is refused at once (TryRun is false).
//
// Thread-safe. The destructor runs the checks still waiting, then stops.
#ifndef VELMORA_ADMIN_CORE_LOGINS_PASSWORD_CHECKS_H_
#define VELMORA_ADMIN_CORE_LOGINS_PASSWORD_CHECKS_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/web/worker_pool.h"

namespace velmora {

class CPasswordChecks {
 public:
  enum class CLane { kAnyone, kProvenDevice };

  struct CLimits {
    size_t threads;      // checks at once
    size_t anyoneQueue;  // checks waiting for a thread in the open lane
    size_t deviceQueue;  // checks waiting for a thread in the lane of proven devices
    size_t perSource;    // places (waiting or running) of one source
  };

  explicit CPasswordChecks(CLimits limits);
  CPasswordChecks(const CPasswordChecks&) = delete;
  CPasswordChecks& operator=(const CPasswordChecks&) = delete;

  // Queues `check` for `source` in `lane`; false, check dropped, when the
  // source holds its share already or the lane is full.
  bool TryRun(const std::string& source, CLane lane, std::function<void()> check);

 private:
  struct CWaiting {
    std::string source;
    std::function<void()> check;
  };

  // How many checks of `lane` would wait for a thread with one more
  // queued there: the queued checks beyond the threads that are free, which
  // take a proven device's first. The caller holds m_mutex.
  size_t WaitingWithOneMore(CLane lane) const;
  // Runs the next queued check, a proven device's first.
  void RunNext();

  const CLimits m_limits;
  std::mutex m_mutex;  // guards the three below
  std::deque<CWaiting> m_queued[2];                      // by lane, not yet taken by a thread
  size_t m_running = 0;                                  // checks a thread has taken
  std::unordered_map<std::string, size_t> m_placesHeld;  // by source, queued or running
  // Last: it ends first, running what waits while the members above stand.
  CWorkerPool m_threads;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_PASSWORD_CHECKS_H_
