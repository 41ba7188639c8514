/*
 * Runs the periodic timers on one thread. SchedulerProc arms AddStat and ReInitIntervals, then
 * WaitForStop loops: it takes the earliest armed timer that is due and runs its procedure with
 * m_mutex released, or else sleeps on m_wake through the injected clock until the next due time.
 * Each procedure first re-arms its own timer from the current time through ComputeDueTime. Period
 * changes and the stop arrive as flags under m_mutex and are acted on in the loop. The manual
 * clock counts its moves as epochs and records when the scheduler read the time or went idle, so
 * tests can step time and then wait for the scheduler to catch up.
 */
#include "service/scheduler/scheduler.h"

#include <unistd.h>

#include <ctime>
#include <system_error>
#include <utility>

#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// The shortest delay used during local hour 0; any shorter period is stretched to this.
constexpr long long kNightPeriodSeconds = 50 * 60;

// A period's length in seconds: {0,5,0} gives 300 and {1,0,0} gives 3600. The parts are summed as
// they are, so the total can be zero or negative.
long long PeriodSeconds(const CIntervalPeriod& period) {
  return period.hours * 3600LL + period.minutes * 60LL + period.seconds;
}

CDateTime UnixEpoch() { return CDateTime::FromParts(1970, 1, 1); }

void LogProcedureCall(const char* format, const CDateTime& fireTimeUtc) {
  WriteLog(LOG_TRACE, format, fireTimeUtc.GetHour(), fireTimeUtc.GetMinute(),
           fireTimeUtc.GetSecond());
  WriteLog(LOG_TRACE, "Timer Procedure Thread Id: %ld\r\n", static_cast<long>(gettid()));
}

}  // namespace

// Example: at 10:03:20 with 5 minutes the delay is 300, giving 10:08:20, brought down to 10:05:00.
// During local hour 0 the delay becomes 3000 instead, so 00:03:20 becomes 00:53:20 and then
// 00:50:00.
CDateTime ComputeDueTime(const CDateTime& nowUtc, int localHour, const CIntervalPeriod& period) {
  const long long periodSeconds = PeriodSeconds(period);
  // ArmTimerLocked treats this invalid time as a refusal to arm.
  if (periodSeconds <= 0) {
    return CDateTime::FromParts(0, 0, 0);  // invalid
  }
  // A local hour of -1 (unreadable) never equals 0, so the period is then used without stretching.
  const long long delaySeconds =
      localHour == 0 && kNightPeriodSeconds > periodSeconds ? kNightPeriodSeconds : periodSeconds;
  return AlignToIntervalGrid(nowUtc.AddSeconds(delaySeconds), period);
}

std::chrono::system_clock::time_point UtcToSystemTime(const CDateTime& utc) {
  return std::chrono::system_clock::time_point{} +
         std::chrono::seconds(utc.SecondsSince(UnixEpoch()));
}

// ---- CSystemSchedulerClock ----

CDateTime CSystemSchedulerClock::UtcNow() {
  return UnixEpoch().AddSeconds(static_cast<long long>(std::time(nullptr)));
}

int CSystemSchedulerClock::LocalHour() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // -1 when localtime_r fails, which turns off the night rule in ComputeDueTime.
  return localtime_r(&now, &local) != nullptr ? local.tm_hour : -1;
}

void CSystemSchedulerClock::WaitUntil(std::condition_variable& cv,
                                      std::unique_lock<std::mutex>& lock, const CDateTime& dueUtc) {
  // An invalid due time means no timer is armed, so only a notify ends this wait.
  if (!dueUtc.IsValid()) {
    cv.wait(lock);
    return;
  }
  // wait_until may also return on a spurious wake-up; WaitForStop checks the timers again each
  // time.
  cv.wait_until(lock, UtcToSystemTime(dueUtc));
}

// ---- CManualSchedulerClock ----

CDateTime CManualSchedulerClock::UtcNow() {
  std::lock_guard<std::mutex> guard(m_mutex);
  // Records that the time of the current epoch has been read, which releases WaitForClockRead.
  m_readEpoch = m_epoch;
  m_changed.notify_all();
  return m_utcNow;
}

int CManualSchedulerClock::LocalHour() {
  std::lock_guard<std::mutex> guard(m_mutex);
  // Example: 23:30 UTC with an offset of +2 gives local hour 1.
  return m_utcNow.AddSeconds(m_utcOffsetHours * 3600LL).GetHour();
}

void CManualSchedulerClock::WaitUntil(std::condition_variable& cv,
                                      std::unique_lock<std::mutex>& lock, const CDateTime& dueUtc) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // The time may have moved since the caller read it: then something is
    // due and the caller must look again rather than sleep.
    if (dueUtc.IsValid() && m_utcNow.SecondsSince(dueUtc) >= 0) {
      return;
    }
    // Marks the scheduler idle at this epoch, which releases AdvanceTo, and registers the caller's
    // condition variable and mutex so Move can wake them.
    m_idleEpoch = m_epoch;
    m_waiterCv = &cv;
    m_waiterMutex = lock.mutex();
    m_changed.notify_all();
  }
  // This wait has no deadline: only Move or a notify on m_wake ends it, so manual time never
  // advances on its own.
  cv.wait(lock);
  std::lock_guard<std::mutex> guard(m_mutex);
  // Cleared after waking so a later Move does not notify a wait that has already ended.
  m_waiterCv = nullptr;
  m_waiterMutex = nullptr;
}

uint64_t CManualSchedulerClock::Move(const CDateTime& utc) {
  std::condition_variable* waiterCv = nullptr;
  std::mutex* waiterMutex = nullptr;
  uint64_t epoch = 0;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_utcNow = utc;
    epoch = ++m_epoch;
    // The waiter is copied, and m_mutex is released before the scheduler's lock is taken.
    // WaitUntil takes m_mutex while it holds that lock, so holding both here in the other order
    // could deadlock.
    waiterCv = m_waiterCv;
    waiterMutex = m_waiterMutex;
  }
  // Taking the scheduler's lock makes sure it is inside its wait (or has not
  // yet read the time) when it is notified, so the wake-up cannot be lost.
  if (waiterCv != nullptr) {
    std::lock_guard<std::mutex> guard(*waiterMutex);
    waiterCv->notify_all();
  }
  return epoch;
}

void CManualSchedulerClock::AdvanceTo(const CDateTime& utc) {
  const uint64_t epoch = Move(utc);
  std::unique_lock<std::mutex> lock(m_mutex);
  // Returns only once the scheduler has gone idle at this epoch or later, that is, after it has
  // run everything due at the new time.
  m_changed.wait(lock, [&] { return m_idleEpoch >= epoch; });
}

// Does not wait. Pair it with WaitForClockRead when the test needs the scheduler to have seen the
// new time.
void CManualSchedulerClock::JumpTo(const CDateTime& utc) { Move(utc); }

void CManualSchedulerClock::WaitForClockRead() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Any UtcNow call sets m_readEpoch, including those from ArmTimerLocked, not only the loop's
  // read.
  m_changed.wait(lock, [&] { return m_readEpoch >= m_epoch; });
}

// ---- CScheduler ----

CScheduler::CScheduler(ISchedulerWork& work, CMutex& reloadLock, CMutex& flushLock,
                       ISchedulerClock& clock)
    : m_work(work), m_reloadLock(reloadLock), m_flushLock(flushLock), m_clock(clock) {}

// Stopping and joining here keeps the thread from outliving the members its lambdas reach through
// this.
CScheduler::~CScheduler() { Stop(); }

bool CScheduler::StartScheduler() {
  WriteLog(LOG_TRACE, "Scheduler Procedure: StartScheduler()\r\n");
  std::lock_guard<std::mutex> guard(m_mutex);
  // m_started is never reset, so a stopped scheduler cannot be started again.
  if (m_started) {
    return false;
  }
  try {
    // The thread is created under m_mutex, so its first arming waits until this call returns.
    m_thread = std::thread([this] { SchedulerProc(); });
  } catch (const std::system_error&) {
    return false;
  }
  m_started = true;
  return true;
}

void CScheduler::RaiseStop() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_stopRaised = true;
  m_wake.notify_all();
}

void CScheduler::Stop() {
  RaiseStop();
  // joinable is false when the thread was never started or has already been joined, so Stop can be
  // called again, as the destructor does.
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void CScheduler::SchedulerProc() {
  // AddStat is armed first and so gets the lower sequence; it runs before ReInitIntervals when
  // both fall due at the same moment.
  ArmTimer(kAddStatTimer, m_spanAddStat,
           [this](const CDateTime& fireTimeUtc) { AddStatProc(fireTimeUtc); });
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // A period set before the thread ran is armed here; no second arming.
    m_reInitRearmRequested = false;
    ArmReInitIntervalsLocked();
  }
  WaitForStop();
  // Cancelling after the loop undoes the re-arm made by the last procedure that ran.
  CancelTimer(kAddStatTimer);
  CancelTimer(kReInitIntervalsTimer);
}

void CScheduler::WaitForStop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopRaised) {
    // A period change is handled before any timer runs: the old ReInitIntervals timer is cancelled
    // and armed anew from the current time.
    if (m_reInitRearmRequested) {
      m_reInitRearmRequested = false;
      CancelTimerLocked(kReInitIntervalsTimer);
      ArmReInitIntervalsLocked();
      continue;
    }
    // Reading the time and taking the due timer happen under one lock, so a
    // stop raised after this point lets that procedure run to its end.
    const CDateTime nowUtc = m_clock.UtcNow();
    CTimer* next = EarliestArmedTimerLocked();
    // A timer is due when the current time is at or past its due time. Clearing armed before
    // unlocking keeps the same run from being taken twice.
    if (next != nullptr && nowUtc.SecondsSince(next->dueUtc) >= 0) {
      next->armed = false;
      const TimerProc procedure = next->procedure;
      const CDateTime fireTimeUtc = next->dueUtc;
      lock.unlock();
      // Runs without m_mutex, so SetReInitPeriodMinutes and RaiseStop can proceed meanwhile.
      procedure(fireTimeUtc);
      lock.lock();
      continue;
    }
    // Sleeps until the earliest due time, or with no deadline when nothing is armed.
    m_clock.WaitUntil(m_wake, lock, next != nullptr ? next->dueUtc : CDateTime::Null());
  }
}

void CScheduler::AddStatProc(const CDateTime& fireTimeUtc) {
  // The timer is re-armed before the flush lock is tried, so a skipped run still schedules the
  // next one.
  CancelTimer(kAddStatTimer);
  ArmTimer(kAddStatTimer, m_spanAddStat,
           [this](const CDateTime& nextFireTimeUtc) { AddStatProc(nextFireTimeUtc); });
  // A flush still running (or another holder) means this run is skipped;
  // the next one writes what is pending then.
  std::unique_lock<CMutex> flush(m_flushLock, std::try_to_lock);
  if (!flush.owns_lock()) {
    return;
  }
  LogProcedureCall("APC Procedure Call: AddStatProc(), Time: %.2d:%.2d:%.2d\r\n", fireTimeUtc);
  m_work.FlushStatistics();
}

void CScheduler::ReInitIntervalProc(const CDateTime& fireTimeUtc) {
  // Blocks until the reload lock is free; while it waits, the scheduler runs no other timer.
  CLock<CMutex> reload(m_reloadLock);
  CIntervalPeriod period;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    CancelTimerLocked(kReInitIntervalsTimer);
    ArmReInitIntervalsLocked();
    // The period is copied under m_mutex, so a change during the step affects only the re-armed
    // timer, not this run's work.
    period = m_spanReInitIntervals;
  }
  LogProcedureCall("APC Procedure Call: ReInitIntervalProc(), Time: %.2d:%.2d:%.2d\r\n",
                   fireTimeUtc);
  m_work.ReInitAllIntervals(period);
}

void CScheduler::ArmReInitIntervalsLocked() {
  ArmTimerLocked(kReInitIntervalsTimer, m_spanReInitIntervals,
                 [this](const CDateTime& fireTimeUtc) { ReInitIntervalProc(fireTimeUtc); });
}

bool CScheduler::ArmTimer(const std::string& name, const CIntervalPeriod& period,
                          TimerProc procedure) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return ArmTimerLocked(name, period, std::move(procedure));
}

bool CScheduler::CancelTimer(const std::string& name) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return CancelTimerLocked(name);
}

bool CScheduler::ArmTimerLocked(const std::string& name, const CIntervalPeriod& period,
                                TimerProc procedure) {
  // operator[] creates the entry on first arming. Clearing armed first means an invalid period
  // leaves the name disarmed rather than keeping its old due time.
  CTimer& timer = m_timers[name];
  timer.armed = false;
  const CDateTime dueUtc = ComputeDueTime(m_clock.UtcNow(), m_clock.LocalHour(), period);
  if (!dueUtc.IsValid()) {
    return false;
  }
  timer.armed = true;
  timer.dueUtc = dueUtc;
  // Sequence numbers rise with every arming and break ties in EarliestArmedTimerLocked.
  timer.sequence = m_nextSequence++;
  timer.procedure = std::move(procedure);
  // Wakes the loop so it notices a due time earlier than the one it sleeps on.
  m_wake.notify_all();
  return true;
}

bool CScheduler::CancelTimerLocked(const std::string& name) {
  const auto found = m_timers.find(name);
  if (found == m_timers.end()) {
    return false;
  }
  // The entry stays in the map, so a later cancel of this name still returns true.
  found->second.armed = false;
  m_wake.notify_all();
  return true;
}

CScheduler::CTimer* CScheduler::EarliestArmedTimerLocked() {
  CTimer* earliest = nullptr;
  for (auto& [name, timer] : m_timers) {
    if (!timer.armed) continue;
    // On equal due times the lower sequence, the earlier arming, wins.
    if (earliest == nullptr || timer.dueUtc < earliest->dueUtc ||
        (timer.dueUtc == earliest->dueUtc && timer.sequence < earliest->sequence)) {
      earliest = &timer;
    }
  }
  return earliest;
}

bool CScheduler::SetReInitPeriodMinutes(int32_t lMinutes) {
  if (lMinutes < 1 || lMinutes > 60) {
    return false;
  }
  std::lock_guard<std::mutex> guard(m_mutex);
  // Example: 15 becomes {0,15,0} and 60 becomes {1,0,0}.
  m_spanReInitIntervals =
      lMinutes == 60 ? CIntervalPeriod{1, 0, 0} : CIntervalPeriod{0, lMinutes, 0};
  // The timer is re-armed on the scheduler thread at its next pass through the loop, not here.
  m_reInitRearmRequested = true;
  m_wake.notify_all();
  return true;
}

CIntervalPeriod CScheduler::ReInitPeriod() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_spanReInitIntervals;
}

}  // namespace velmora
