// The second chance of a step of the service's life that failed: a load
// whose database was down or did not answer in time (the service would
// otherwise serve an empty inventory, or an outdated one, until someone
// asks for a reload by hand), and an RPC endpoint that another program
// holds (the service would otherwise never answer). CRetryTimer runs the
// step again on a thread of its own, on a back-off, until one attempt
// succeeds or the service stops.
//
// The thread never holds a lock between attempts; the attempt itself takes
// what it needs. The back-off is a value so that tests need not wait a
// minute.
#ifndef VELMORA_SERVICE_HOST_RETRY_TIMER_H_
#define VELMORA_SERVICE_HOST_RETRY_TIMER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

// Every shortDelay for the first shortTries retries, then every longDelay.
// The defaults are the load's: a database that is merely starting is
// caught within seconds, one that is down for long is not knocked on more
// than once a minute.
struct CRetryBackOff {
  std::chrono::milliseconds shortDelay{std::chrono::seconds(10)};
  int shortTries = 6;
  std::chrono::milliseconds longDelay{std::chrono::minutes(1)};

  // The wait before retry number `retry` (1 for the first).
  std::chrono::milliseconds DelayBefore(int retry) const {
    return retry <= shortTries ? shortDelay : longDelay;
  }
};

class CRetryTimer {
 public:
  // One attempt: true once the step succeeded. `retry` counts from 1.
  using Attempt = std::function<bool(int retry)>;
  // Told before each wait: the retry about to come and the wait before it.
  using Waiting = std::function<void(int retry, std::chrono::milliseconds delay)>;

  explicit CRetryTimer(const CRetryBackOff& backOff = {}) : m_backOff(backOff) {}
  // Stops and joins the thread.
  ~CRetryTimer();
  CRetryTimer(const CRetryTimer&) = delete;
  CRetryTimer& operator=(const CRetryTimer&) = delete;

  // Starts the thread: wait, attempt, and again until an attempt succeeds
  // or the stop is raised. False when retries run already, the stop was
  // raised, or the thread cannot be created. May start again once the
  // retries of an earlier start have succeeded.
  bool Start(Attempt attempt, Waiting waiting);
  // Ends the current wait and lets no further attempt start. Returns at
  // once; safe from any thread.
  void RaiseStop();
  // RaiseStop, then waits for a running attempt to end and the thread with
  // it. Not from the attempt itself.
  void Stop();
  // True while retries are still to come.
  bool IsRetrying() const;
  // True once RaiseStop was called: no retry starts any more.
  bool StopRaised() const;

 private:
  void RetryProc(Attempt attempt, Waiting waiting);
  // Waits `delay`; false when the stop came first.
  bool WaitOrStop(std::chrono::milliseconds delay);

  CRetryBackOff m_backOff;
  mutable std::mutex m_mutex;  // guards the two flags below
  std::condition_variable m_stopRaised;
  bool m_stop = false;
  bool m_retrying = false;
  std::thread m_thread;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_HOST_RETRY_TIMER_H_
