// The service's scheduler: one thread that runs the periodic work on a grid
// of clock times. Every five minutes the "AddStat" timer flushes the pending
// statistics; every pacing interval (one hour unless the administration set
// 1 to 60 minutes) the "ReInitIntervals" timer recomputes the pacing, which
// on the first run of a new day reloads the whole model.
//
// Both timers are one-shot and named. Each procedure re-arms its own timer
// for the next boundary of its period (ComputeDueTime), so a run that starts
// late does not shift the grid. The procedures run only on the scheduler
// thread and never overlap; timers due at the same moment run in the order
// they were armed.
//
// The scheduler knows nothing of the model or the statistics: the work is
// injected (ISchedulerWork), with the two locks the work needs, and time
// comes from ISchedulerClock so tests stand at 23:58 and drive the thread
// forward without waiting.
#ifndef VELMORA_SERVICE_SCHEDULER_SCHEDULER_H_
#define VELMORA_SERVICE_SCHEDULER_SCHEDULER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "service/core/capacity_pacing.h"
#include "shared/log/date_time.h"
#include "shared/sync/mutex.h"

namespace velmora {

// The timer names.
inline constexpr const char* kAddStatTimer = "AddStat";
inline constexpr const char* kReInitIntervalsTimer = "ReInitIntervals";

// The periods at start-up (m_spanAddStat, m_spanReInitIntervals).
inline constexpr CIntervalPeriod kAddStatPeriod{0, 5, 0};
inline constexpr CIntervalPeriod kDefaultReInitPeriod{1, 0, 0};

// When a timer armed at `nowUtc` with `period` fires, in UTC. `localHour` is
// the hour of the process's local time at that moment: during local hour 0
// a period shorter than 50 minutes is stretched to 50 minutes (the flush
// runs about once an hour then). The sum is then brought down
// onto the period's grid (AlignToIntervalGrid): 10:03:20 with 5 minutes
// gives 10:05:00, with one hour 11:00:00. Invalid for a period without a
// positive length (it would fire again at once, for ever).
CDateTime ComputeDueTime(const CDateTime& nowUtc, int localHour, const CIntervalPeriod& period);

// The work the timers run. Called on the scheduler thread only.
class ISchedulerWork {
 public:
  virtual ~ISchedulerWork() = default;
  // Writes the pending page views, then image loads, then clicks. Called
  // with the flush lock held.
  virtual void FlushStatistics() = 0;
  // The pacing step for an interval of length `period` (on a new day the
  // whole reload). Called with the reload lock held.
  virtual void ReInitAllIntervals(const CIntervalPeriod& period) = 0;
};

// The scheduler's time: UTC for the grid, the local hour for the night rule,
// and the wait until the next due time.
class ISchedulerClock {
 public:
  virtual ~ISchedulerClock() = default;
  // The current UTC date and time, in whole seconds.
  virtual CDateTime UtcNow() = 0;
  // The hour (0..23) of the current local time; -1 when it cannot be read.
  virtual int LocalHour() = 0;
  // Waits on `cv` (releasing `lock`, held again on return) until `dueUtc`
  // has come on this clock or `cv` is notified. A null `dueUtc` has no
  // deadline. May return early; the caller checks again.
  virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         const CDateTime& dueUtc) = 0;
};

// `utc` as a point of the system clock.
std::chrono::system_clock::time_point UtcToSystemTime(const CDateTime& utc);

// The machine's clock and the process's local time zone. The wait follows
// the wall clock, so a time correction moves the next run with it.
class CSystemSchedulerClock final : public ISchedulerClock {
 public:
  CDateTime UtcNow() override;
  int LocalHour() override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 const CDateTime& dueUtc) override;
};

// A clock that moves only when a test moves it, for one scheduler. Moving it
// wakes the scheduler thread, so due timers fire without real waiting.
// Thread-safe.
class CManualSchedulerClock final : public ISchedulerClock {
 public:
  // `utcOffsetHours`: the local time zone, east of UTC positive.
  explicit CManualSchedulerClock(CDateTime utcNow, int utcOffsetHours = 0)
      : m_utcNow(utcNow), m_utcOffsetHours(utcOffsetHours) {}

  CDateTime UtcNow() override;
  int LocalHour() override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 const CDateTime& dueUtc) override;

  // Moves to `utc` and returns once the scheduler waits again with nothing
  // due, so every procedure due by then has run. Only while the scheduler
  // thread runs and no procedure will block (it would never return).
  void AdvanceTo(const CDateTime& utc);
  void Advance(long long seconds) { AdvanceTo(UtcNow().AddSeconds(seconds)); }
  // Lets the scheduler act on a request (a new period) at the current time.
  void Settle() { Advance(0); }

  // Moves to `utc`, wakes the scheduler and returns at once.
  void JumpTo(const CDateTime& utc);
  // Returns once the time has been read since the last move. The scheduler
  // reads it and takes the timer that is due under one lock, so after
  // JumpTo onto a due time that timer's procedure is then certain to run.
  void WaitForClockRead();

 private:
  // Sets the time and wakes the waiting scheduler; returns the new epoch.
  uint64_t Move(const CDateTime& utc);

  std::mutex m_mutex;                 // guards every field below
  std::condition_variable m_changed;  // idle or read epoch moved
  CDateTime m_utcNow;
  const int m_utcOffsetHours;
  uint64_t m_epoch = 0;                           // counts moves
  uint64_t m_idleEpoch = 0;                       // epoch at which the scheduler last went idle
  uint64_t m_readEpoch = 0;                       // epoch at which the time was last read
  std::condition_variable* m_waiterCv = nullptr;  // the scheduler inside WaitUntil
  std::mutex* m_waiterMutex = nullptr;
};

// Owns the scheduler thread and its timers.
//
// Locks: m_mutex guards the timer table, the ReInitIntervals period and the
// stop and re-arm requests; it is never held while a procedure runs, so a
// caller holding the reload lock (an RPC procedure) can set the period or
// raise the stop without waiting for a pacing step. The procedures take the
// reload lock (blocking, ReInitIntervalProc) and the flush lock (tried
// only, AddStatProc).
//
// `work`, `reloadLock`, `flushLock` and `clock` must outlive the scheduler.
class CScheduler {
 public:
  // A timer procedure; receives the UTC time at which its timer fired.
  using TimerProc = std::function<void(const CDateTime& fireTimeUtc)>;

  CScheduler(ISchedulerWork& work, CMutex& reloadLock, CMutex& flushLock,
             ISchedulerClock& clock);
  // Stops and joins the thread.
  ~CScheduler();
  CScheduler(const CScheduler&) = delete;
  CScheduler& operator=(const CScheduler&) = delete;

  // Starts the thread, which arms both timers. False when the thread cannot
  // be created or was started before.
  bool StartScheduler();

  // The stop signal, raised with every shutdown signal: the thread lets a
  // running procedure finish, starts no other, cancels its timers and ends.
  // Returns at once; safe from any thread, also with the reload lock held.
  void RaiseStop();
  // RaiseStop, then waits for the thread to end. Not from a timer procedure
  // and not with the reload lock held (a pacing step may be waiting for it).
  void Stop();

  // Arms the named timer to fire once at ComputeDueTime(now, period); a
  // timer of that name is replaced. False (and it never fires) for a
  // period without a positive length. Thread-safe.
  bool ArmTimer(const std::string& name, const CIntervalPeriod& period, TimerProc procedure);
  // Cancels the named timer; false when no timer of that name was ever
  // armed. A timer exists from its first arming for the scheduler's life.
  bool CancelTimer(const std::string& name);

  // The new pacing interval from the administration, 1 to 60 minutes (60 is
  // one hour). The "ReInitIntervals" timer is then cancelled and armed anew
  // on the scheduler thread. False and no change outside 1..60.
  bool SetReInitPeriodMinutes(int32_t lMinutes);
  // The current pacing interval (m_spanReInitIntervals).
  CIntervalPeriod ReInitPeriod() const;

 private:
  struct CTimer {
    bool armed = false;
    CDateTime dueUtc;
    uint64_t sequence = 0;  // arming order, breaks ties between due times
    TimerProc procedure;
  };

  void SchedulerProc();
  // Runs due timers until the stop signal.
  void WaitForStop();
  void AddStatProc(const CDateTime& fireTimeUtc);
  void ReInitIntervalProc(const CDateTime& fireTimeUtc);
  void ArmReInitIntervalsLocked();

  bool ArmTimerLocked(const std::string& name, const CIntervalPeriod& period, TimerProc procedure);
  bool CancelTimerLocked(const std::string& name);
  CTimer* EarliestArmedTimerLocked();

  ISchedulerWork& m_work;
  CMutex& m_reloadLock;  // g_csReload
  CMutex& m_flushLock;   // g_csFlush
  ISchedulerClock& m_clock;
  const CIntervalPeriod m_spanAddStat = kAddStatPeriod;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;  // a timer, the period or the stop changed
  std::map<std::string, CTimer> m_timers;
  uint64_t m_nextSequence = 0;
  CIntervalPeriod m_spanReInitIntervals = kDefaultReInitPeriod;
  bool m_reInitRearmRequested = false;
  bool m_stopRaised = false;
  bool m_started = false;

  std::thread m_thread;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_SCHEDULER_SCHEDULER_H_
