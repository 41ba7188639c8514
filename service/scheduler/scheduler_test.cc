/*
 * Tests the scheduler's due-time arithmetic and then its thread. The pure cases call
 * ComputeDueTime and UtcToSystemTime directly. The fixture drives a CScheduler on a
 * CManualSchedulerClock: CRecordingWork logs each flush and pacing call with the manual clock's
 * time and the calling thread, and LogTexts reads back the trace lines written into a per-test
 * temporary directory. A test calls Create or Start, then moves the clock with AdvanceTo or
 * JumpTo, then compares the recorded runs and log lines with what it expects.
 */
#include "service/scheduler/scheduler.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shared/log/log_writer.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Parses text such as "2026-05-07 10:03:20" as a UTC time, so every case can be written as plain
// text.
CDateTime Utc(const std::string& isoText) { return CDateTime::ParseIsoText(isoText); }

// Compares the three fields one by one; the tests use this wherever they need to check a period.
bool SamePeriod(const CIntervalPeriod& a, const CIntervalPeriod& b) {
  return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds;
}

// ---- The due-time arithmetic ----

TEST(SchedulerDueTimeTest, BringsNowPlusThePeriodOntoItsGrid) {
  // One row of the due-time table: the UTC time now, the local hour at that moment, the period,
  // and the due time expected in UTC.
  struct Case {
    const char* what;
    const char* nowUtc;
    int localHour;
    CIntervalPeriod period;
    const char* dueUtc;
  };
  // Read from the rows: 10:03:20 plus the 5-minute flush period is 10:08:20, which falls back onto
  // the grid at 10:05:00. At local hour 0, the same 23:02 start is expected to come due at 23:50
  // instead, and 30-minute and hourly periods are expected to move on to the next day's midnight.
  const Case cases[] = {
      {"flush armed at start", "2026-05-07 10:03:20", 12, kAddStatPeriod, "2026-05-07 10:05:00"},
      {"flush re-armed on its boundary", "2026-05-07 10:05:00", 12, kAddStatPeriod,
       "2026-05-07 10:10:00"},
      {"pacing armed at start", "2026-05-07 10:03:00", 12, kDefaultReInitPeriod,
       "2026-05-07 11:00:00"},
      {"pacing re-armed on its boundary", "2026-05-07 11:00:00", 13, kDefaultReInitPeriod,
       "2026-05-07 12:00:00"},
      {"45 minutes: the minute falls to 0", "2026-05-07 10:20:00", 12, {0, 45, 0},
       "2026-05-07 11:00:00"},
      {"30 minutes: the half hour", "2026-05-07 10:03:00", 12, {0, 30, 0}, "2026-05-07 10:30:00"},
      {"30 minutes: the full hour", "2026-05-07 10:30:00", 12, {0, 30, 0}, "2026-05-07 11:00:00"},
      {"local hour 0, one hour east", "2026-05-07 23:02:00", 0, kAddStatPeriod,
       "2026-05-07 23:50:00"},
      {"local hour 0 on a UTC server", "2026-05-07 00:02:00", 0, kAddStatPeriod,
       "2026-05-07 00:50:00"},
      {"local hour 0 leaves the hourly timer", "2026-05-07 23:02:00", 0, kDefaultReInitPeriod,
       "2026-05-08 00:00:00"},
      {"local hour 0 stretches a 30-minute period", "2026-05-07 23:20:00", 0, {0, 30, 0},
       "2026-05-08 00:00:00"},
      {"local hour 1 is a normal hour", "2026-05-07 23:20:00", 1, {0, 30, 0},
       "2026-05-07 23:30:00"},
      {"day, month and year roll over", "2025-12-31 23:58:00", 23, kAddStatPeriod,
       "2026-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    // Tags any failure inside the loop with the row's name.
    SCOPED_TRACE(c.what);
    // Compares the results as ISO text, so a failure prints readable times.
    EXPECT_EQ(ComputeDueTime(Utc(c.nowUtc), c.localHour, c.period).ToIsoText(), c.dueUtc);
  }
}

TEST(SchedulerDueTimeTest, PeriodWithoutLengthHasNoDueTime) {
  // A period of zero or negative length yields an invalid time rather than a due time.
  EXPECT_FALSE(ComputeDueTime(Utc("2026-05-07 10:03:20"), 12, {0, 0, 0}).IsValid());
  EXPECT_FALSE(ComputeDueTime(Utc("2026-05-07 10:03:20"), 12, {0, -5, 0}).IsValid());
}

TEST(SchedulerSystemClockTest, CountsSecondsFromTheUnixEpoch) {
  using std::chrono::system_clock;
  EXPECT_EQ(system_clock::to_time_t(UtcToSystemTime(Utc("1970-01-01 00:00:00"))), 0);
  // 2024-03-01 12:00:00 comes just after a leap day, so the count also covers February 29.
  EXPECT_EQ(system_clock::to_time_t(UtcToSystemTime(Utc("2024-03-01 12:00:00"))), 1709294400);
}

// ---- The scheduler thread, driven by the manual clock ----

// Records every run of the work with the clock's time and the thread.
class CRecordingWork final : public ISchedulerWork {
 public:
  // Keeps both the std::thread::id, for comparing threads, and the kernel thread id, because the
  // scheduler's log line prints a number that is compared with threadId.
  struct Run {
    std::string what;  // "flush" or "pacing", then the UTC time of the run
    CIntervalPeriod period;
    std::thread::id thread;
    long threadId;
  };

  explicit CRecordingWork(ISchedulerClock& clock) : m_clock(clock) {}

  // A flush carries no period, so its Run holds a default-constructed one.
  void FlushStatistics() override { Record("flush", {}); }
  void ReInitAllIntervals(const CIntervalPeriod& period) override { Record("pacing", period); }

  // Returns a copy taken under the lock, so callers can walk it while the scheduler thread goes on
  // appending.
  std::vector<Run> Runs() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_runs;
  }
  std::vector<std::string> Timeline() {
    std::vector<std::string> lines;
    for (const Run& run : Runs()) lines.push_back(run.what);
    return lines;
  }
  int Count(const std::string& kind) {
    int count = 0;
    // rfind with position 0 is a prefix test, so "flush" matches "flush 2026-05-07 10:05:00".
    for (const Run& run : Runs()) count += run.what.rfind(kind, 0) == 0 ? 1 : 0;
    return count;
  }

 private:
  void Record(const std::string& kind, const CIntervalPeriod& period) {
    // The time comes from the manual clock, not from the wall clock; it is read before the lock is
    // taken.
    const std::string what = kind + " " + m_clock.UtcNow().ToIsoText();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_runs.push_back({what, period, std::this_thread::get_id(), static_cast<long>(gettid())});
  }

  ISchedulerClock& m_clock;
  std::mutex m_mutex;
  std::vector<Run> m_runs;
};

// Each test gets its own log directory with trace lines on.
class SchedulerTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of a
    // non-const string.
    std::string pattern = (fs::temp_directory_path() / "velmora_scheduler_test_XXXXXX").string();
    // An ASSERT in SetUp stops the test before any logging starts if the directory cannot be
    // created.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_logDir = pattern;
    SetLogDir(m_logDir.string());
    SetLogEnabled(true);
  }

  void TearDown() override {
    // The scheduler is stopped first, so its thread no longer runs or logs while logging is
    // switched off and the directory is removed.
    m_scheduler.reset();
    SetLogEnabled(false);
    SetLogDir("");
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing inside TearDown.
    fs::remove_all(m_logDir, ignored);
  }

  // A scheduler on a manual clock standing at `utcNow`, not yet started.
  void Create(const std::string& utcNow, int utcOffsetHours = 0) {
    m_scheduler.reset();  // before the clock and work it uses
    m_clock = std::make_unique<CManualSchedulerClock>(Utc(utcNow), utcOffsetHours);
    m_work = std::make_unique<CRecordingWork>(*m_clock);
    // The scheduler holds references to the work, both locks and the clock, so all of them must
    // outlive it; Create resets it before replacing them.
    m_scheduler = std::make_unique<CScheduler>(*m_work, m_reloadLock, m_flushLock, *m_clock);
  }
  void Start(const std::string& utcNow, int utcOffsetHours = 0) {
    Create(utcNow, utcOffsetHours);
    ASSERT_TRUE(m_scheduler->StartScheduler());
    m_clock->Settle();  // the thread has armed its timers at the start time
  }
  void AdvanceTo(const std::string& utc) { m_clock->AdvanceTo(Utc(utc)); }

  // The texts of the log lines, without their date and time, in order.
  std::vector<std::string> LogTexts() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(m_logDir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());  // hourly names sort by time
    std::vector<std::string> texts;
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        // sizeof counts the terminating NUL, so subtracting 1 leaves the 18 characters of the date
        // and time prefix; a shorter line is kept whole.
        const size_t prefix = sizeof("YYYYMMDD HH:MM:SS ") - 1;
        // getline drops the "\n" and keeps the "\r", so putting "\n" back gives each line's
        // original "\r\n" ending.
        texts.push_back(line.size() >= prefix ? line.substr(prefix) + "\n" : line + "\n");
      }
    }
    return texts;
  }

  fs::path m_logDir;
  CMutex m_reloadLock;
  CMutex m_flushLock;
  std::unique_ptr<CManualSchedulerClock> m_clock;
  std::unique_ptr<CRecordingWork> m_work;
  std::unique_ptr<CScheduler> m_scheduler;  // declared last: stopped first
};

TEST_F(SchedulerTest, FirstRunsFallOnTheGridAfterTheStart) {
  struct Case {
    const char* what;
    const char* startUtc;
    int utcOffsetHours;
    const char* firstFlushUtc;
    const char* firstPacingUtc;
  };
  const Case cases[] = {
      {"daytime", "2026-05-07 10:03:20", 0, "2026-05-07 10:05:00", "2026-05-07 11:00:00"},
      {"local hour 0, one hour east", "2026-05-07 23:02:00", 1, "2026-05-07 23:50:00",
       "2026-05-08 00:00:00"},
  };
  // Each row calls Start again, which rebuilds the clock, the work and the scheduler, so the rows
  // do not share any runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.startUtc, c.utcOffsetHours);
    // One second before the first due time, nothing may have fired yet.
    m_clock->AdvanceTo(Utc(c.firstFlushUtc).AddSeconds(-1));
    EXPECT_EQ(m_work->Count("flush"), 0);
    AdvanceTo(c.firstFlushUtc);
    EXPECT_EQ(m_work->Timeline(),
              std::vector<std::string>{std::string("flush ") + c.firstFlushUtc});
    m_clock->AdvanceTo(Utc(c.firstPacingUtc).AddSeconds(-1));
    EXPECT_EQ(m_work->Count("pacing"), 0);
    AdvanceTo(c.firstPacingUtc);
    EXPECT_EQ(m_work->Count("pacing"), 1);
  }
}

TEST_F(SchedulerTest, ProceduresRunInOrderOnOneThreadAsTheClockAdvances) {
  Start("2026-05-07 10:03:20");
  std::vector<std::string> expected;
  // Steps of 300 seconds from 10:05 through 12:00 give 24 flushes, plus pacing runs at 11:00 and
  // 12:00.
  for (CDateTime t = Utc("2026-05-07 10:05:00"); t <= Utc("2026-05-07 12:00:00");
       t = t.AddSeconds(300)) {
    m_clock->AdvanceTo(t);
    // On the full hour both timers are due; the pacing timer was armed first.
    if (t.GetMinute() == 0) expected.push_back("pacing " + t.ToIsoText());
    expected.push_back("flush " + t.ToIsoText());
  }
  EXPECT_EQ(m_work->Timeline(), expected);

  std::set<std::thread::id> threads;
  for (const CRecordingWork::Run& run : m_work->Runs()) {
    threads.insert(run.thread);
    if (run.what.rfind("pacing", 0) == 0) {
      EXPECT_TRUE(SamePeriod(run.period, kDefaultReInitPeriod)) << run.what;
    }
  }
  ASSERT_EQ(threads.size(), 1u);
  // Every run happens on the scheduler's own thread, never on the test thread.
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST_F(SchedulerTest, LateRunFiresOnceAndTheNextFallsOnTheGridAgain) {
  Start("2026-05-07 10:03:20");
  AdvanceTo("2026-05-07 10:23:10");  // four boundaries passed while away
  // Four missed boundaries produce a single run at the late clock time, not four runs to catch up.
  EXPECT_EQ(m_work->Timeline(), std::vector<std::string>{"flush 2026-05-07 10:23:10"});
  AdvanceTo("2026-05-07 10:24:59");
  EXPECT_EQ(m_work->Count("flush"), 1);
  // The next run is on the grid at 10:25:00, not five minutes after the late run at 10:23:10.
  AdvanceTo("2026-05-07 10:25:00");
  EXPECT_EQ(m_work->Count("flush"), 2);
}

TEST_F(SchedulerTest, EachRunLogsItsFireTimeAndThread) {
  Start("2026-05-07 10:03:20");
  AdvanceTo("2026-05-07 11:00:00");  // the flush fires late, the pacing on time
  const std::vector<CRecordingWork::Run> runs = m_work->Runs();
  ASSERT_EQ(runs.size(), 2u);
  const std::string threadLine =
      "Timer Procedure Thread Id: " + std::to_string(runs[0].threadId) + "\r\n";
  // The flush that ran late at 11:00 is still logged with its due time of 10:05:00.
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                            "Scheduler Procedure: StartScheduler()\r\n",
                            "APC Procedure Call: AddStatProc(), Time: 10:05:00\r\n",
                            threadLine,
                            "APC Procedure Call: ReInitIntervalProc(), Time: 11:00:00\r\n",
                            threadLine,
                        }));
}

TEST_F(SchedulerTest, HeldFlushLockSkipsTheRunButKeepsTheTimer) {
  Start("2026-05-07 10:03:20");
  {
    // While the test holds the flush lock, the due flush is skipped: the work is not called and no
    // procedure line is logged.
    CLock<CMutex> flushRunning(m_flushLock);
    AdvanceTo("2026-05-07 10:05:00");
  }
  EXPECT_EQ(m_work->Count("flush"), 0);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Scheduler Procedure: StartScheduler()\r\n"});
  // The timer was re-armed despite the skip, so the next boundary runs normally.
  AdvanceTo("2026-05-07 10:10:00");
  EXPECT_EQ(m_work->Timeline(), std::vector<std::string>{"flush 2026-05-07 10:10:00"});
}

TEST_F(SchedulerTest, NewPeriodIsTakenOnlyFromOneToSixtyMinutes) {
  struct Case {
    int32_t minutes;
    bool accepted;
    CIntervalPeriod period;
  };
  // Rejected values leave the default period unchanged; 60 minutes is stored as one hour and zero
  // minutes.
  const Case cases[] = {
      {0, false, kDefaultReInitPeriod}, {61, false, kDefaultReInitPeriod},
      {-30, false, kDefaultReInitPeriod}, {1, true, {0, 1, 0}},
      {30, true, {0, 30, 0}}, {59, true, {0, 59, 0}},
      {60, true, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    // Only Create is called, so the period is set and read back without a running thread.
    Create("2026-05-07 10:03:20");
    EXPECT_EQ(m_scheduler->SetReInitPeriodMinutes(c.minutes), c.accepted);
    EXPECT_TRUE(SamePeriod(m_scheduler->ReInitPeriod(), c.period));
  }
}

TEST_F(SchedulerTest, NewPeriodRearmsPacingOnTheSchedulerThread) {
  Start("2026-05-07 10:03:20");
  {
    // As the administration's call does: the reload lock is held meanwhile,
    // and re-arming does not wait for it.
    CLock<CMutex> reload(m_reloadLock);
    ASSERT_TRUE(m_scheduler->SetReInitPeriodMinutes(30));
    // Waits until the scheduler thread has re-armed pacing, while the reload lock is still held.
    m_clock->Settle();
  }
  // Under the new 30-minute grid, pacing comes due at 10:30 instead of 11:00.
  AdvanceTo("2026-05-07 10:29:59");
  EXPECT_EQ(m_work->Count("pacing"), 0);
  for (const char* t : {"2026-05-07 10:30:00", "2026-05-07 11:00:00", "2026-05-07 11:30:00"}) {
    AdvanceTo(t);
  }
  std::vector<std::string> pacing;
  std::set<std::thread::id> threads;
  for (const CRecordingWork::Run& run : m_work->Runs()) {
    threads.insert(run.thread);
    if (run.what.rfind("pacing", 0) != 0) continue;
    pacing.push_back(run.what);
    EXPECT_TRUE(SamePeriod(run.period, {0, 30, 0})) << run.what;
  }
  EXPECT_EQ(pacing, (std::vector<std::string>{"pacing 2026-05-07 10:30:00",
                                              "pacing 2026-05-07 11:00:00",
                                              "pacing 2026-05-07 11:30:00"}));
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST_F(SchedulerTest, StopLetsAWaitingPacingStepFinishAndStartsNothingElse) {
  Start("2026-05-07 10:03:20");
  AdvanceTo("2026-05-07 10:55:00");  // the flush is re-armed for 11:00 too
  ASSERT_EQ(m_work->Count("flush"), 1);
  {
    CLock<CMutex> reloadRunning(m_reloadLock);
    m_clock->JumpTo(Utc("2026-05-07 11:00:00"));
    m_clock->WaitForClockRead();  // the pacing timer is taken; it waits for the reload
    m_scheduler->RaiseStop();
    // The pacing run is blocked on the reload lock, so it has not recorded anything yet.
    EXPECT_EQ(m_work->Count("pacing"), 0);
  }
  // Once the lock is released, the waiting pacing step completes, but the flush that was also due
  // at 11:00 never runs.
  m_scheduler->Stop();
  EXPECT_EQ(m_work->Timeline(), (std::vector<std::string>{"flush 2026-05-07 10:55:00",
                                                          "pacing 2026-05-07 11:00:00"}));
  // After Stop, moving the clock two hours ahead starts no further runs.
  m_clock->JumpTo(Utc("2026-05-07 13:00:00"));
  EXPECT_EQ(m_work->Runs().size(), 2u);
}

TEST_F(SchedulerTest, TimersArmAndCancelByName) {
  Start("2026-05-07 10:03:20");
  // Cancelling returns true for a known timer name and false for a name that is not armed.
  EXPECT_TRUE(m_scheduler->CancelTimer(kAddStatTimer));
  EXPECT_FALSE(m_scheduler->CancelTimer("Unknown"));

  std::vector<std::string> fired;  // written on the scheduler thread, read after a settle
  // A timer with a zero-length period is refused.
  EXPECT_FALSE(m_scheduler->ArmTimer("Probe", {0, 0, 0}, [](const CDateTime&) {}));
  EXPECT_TRUE(m_scheduler->ArmTimer("Probe", {0, 10, 0}, [&](const CDateTime& fireTimeUtc) {
    fired.push_back(fireTimeUtc.ToIsoText());
  }));
  AdvanceTo("2026-05-07 10:12:00");  // the procedure gets the due time, not the late hour
  EXPECT_EQ(fired, std::vector<std::string>{"2026-05-07 10:10:00"});
  AdvanceTo("2026-05-07 10:59:59");
  EXPECT_EQ(m_work->Count("flush"), 0);  // cancelled, so never re-armed
  EXPECT_EQ(fired.size(), 1u);           // one-shot
}

TEST_F(SchedulerTest, StartsOneThreadOnly) {
  Start("2026-05-07 10:03:20");
  // A second start is refused, and the single flush at 10:05 shows that no second thread is
  // running.
  EXPECT_FALSE(m_scheduler->StartScheduler());
  AdvanceTo("2026-05-07 10:05:00");
  EXPECT_EQ(m_work->Count("flush"), 1);
}

}  // namespace
}  // namespace velmora
