#include "shared/log/background_log_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/log/log_line_group.h"
#include "shared/log/log_test_support.h"
#include "shared/log/log_writer.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Longer than any test: a line reaches the file only through a stop, a
// flush or a full buffer.
constexpr std::chrono::hours kNoPeriod{1};

using BackgroundLogWriterTest = CLogFolderTest;

// A formatter that counts the times it makes its text and notes the
// thread that made it last.
struct CCountingFormatter {
  std::atomic<int>* made;
  std::atomic<std::thread::id>* madeBy;

  void operator()(CLogText& text) const {
    made->fetch_add(1);
    madeBy->store(std::this_thread::get_id());
    text.Format("made %d\r\n", 7);
  }
};

TEST_F(BackgroundLogWriterTest, ALineIsMadeAndWrittenOnTheWritersThreadWithinThePeriod) {
  SetLogEnabled(true);
  CBackgroundLogWriter writer(std::chrono::milliseconds(20));
  std::atomic<int> made{0};
  std::atomic<std::thread::id> madeBy{};

  WriteLogLater(LOG_TRACE, CCountingFormatter{&made, &madeBy});

  // Neither a flush nor a stop: the writer's own pass writes it.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(File("714")); }));
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 made 7\r\n");
  EXPECT_EQ(made.load(), 1);
  EXPECT_NE(madeBy.load(), std::this_thread::get_id());
}

TEST_F(BackgroundLogWriterTest, ALevelThatIsNotWrittenMakesNothing) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background writer" : "written at once");
    std::error_code ignored;
    fs::remove(File("714"), ignored);
    CBackgroundLogWriter writer(kNoPeriod);
    if (!background) writer.Stop();
    std::atomic<int> made{0};
    std::atomic<std::thread::id> madeBy{};

    WriteLogLater(LOG_TRACE, CCountingFormatter{&made, &madeBy});
    WriteLogLater(2, CCountingFormatter{&made, &madeBy});
    writer.Stop();
    EXPECT_EQ(made.load(), 0);
    EXPECT_FALSE(fs::exists(File("714")));

    // Errors are written with the trace off.
    WriteLogLater(LOG_ERROR, CCountingFormatter{&made, &madeBy});
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 made 7\r\n");
  }
}

// Lines of WriteLog and WriteLogLater, of threads that have ended and of
// one that runs on, go to the file in the order they were taken, the hour's
// file that of the moment a line was taken.
TEST_F(BackgroundLogWriterTest, AStopWritesEveryLineInTheOrderTakenToTheHourItWasTaken) {
  SetLogEnabled(true);
  m_clock.Set(CDateTime::FromParts(2026, 5, 7, 14, 59, 59));
  CBackgroundLogWriter writer(kNoPeriod);

  WriteLog(LOG_TRACE, "one %d\r\n", 1);
  std::thread([] {
    WriteLogLater(LOG_TRACE, [](CLogText& text) { text.Append("two\r\n"); });
  }).join();
  long three = 3;
  WriteLogLater(LOG_ERROR, [three](CLogText& text) { text.Format("three %ld\r\n", three); });
  m_clock.Advance(1);
  std::thread([] { WriteLog(LOG_ERROR, "four\r\n"); }).join();
  EXPECT_TRUE(ListFiles(m_dir).empty());

  writer.Stop();

  EXPECT_EQ(ReadFile(File("714")),
            "20260507 14:59:59 one 1\r\n20260507 14:59:59 two\r\n20260507 14:59:59 three 3\r\n");
  EXPECT_EQ(ReadFile(File("715")), "20260507 15:00:00 four\r\n");
  // The writer has stopped: lines are written at once again.
  WriteLog(LOG_TRACE, "five\r\n");
  EXPECT_EQ(ReadFile(File("715")), "20260507 15:00:00 four\r\n20260507 15:00:00 five\r\n");
}

// Another thread's line taken while a group is open stands before the
// group, never inside it; a group the stop overtook is written when it ends.
TEST_F(BackgroundLogWriterTest, AGroupsLinesStandTogether) {
  CBackgroundLogWriter writer(kNoPeriod);
  {
    CLogLineGroup group;
    WriteLog(LOG_ERROR, "call\r\n");
    std::thread([] { WriteLog(LOG_ERROR, "other\r\n"); }).join();
    {
      CLogLineGroup nested;
      WriteLogLater(LOG_ERROR, [](CLogText& text) { text.Append("banner\r\n"); });
    }
    FlushLog();
    EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 other\r\n");
    WriteLog(LOG_ERROR, "end\r\n");
  }
  {
    CLogLineGroup group;
    WriteLog(LOG_ERROR, "overtaken\r\n");
    writer.Stop();
  }
  EXPECT_EQ(ReadFile(File("714")),
            "20260507 14:30:00 other\r\n20260507 14:30:00 call\r\n20260507 14:30:00 banner\r\n"
            "20260507 14:30:00 end\r\n20260507 14:30:00 overtaken\r\n");
}

TEST_F(BackgroundLogWriterTest, AFlushWritesTheLinesTakenSoFar) {
  CBackgroundLogWriter writer(kNoPeriod);
  WriteLog(LOG_ERROR, "one\r\n");
  EXPECT_TRUE(ListFiles(m_dir).empty());
  FlushLog();
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 one\r\n");
}

// A thread taking lines faster than the period empties its buffer wakes
// the writer early.
TEST_F(BackgroundLogWriterTest, AFillingBufferIsWrittenBeforeThePeriodEnds) {
  CBackgroundLogWriter writer(kNoPeriod);
  const std::string text(1000, 'x');
  for (int i = 0; i < 400; ++i) WriteLog(LOG_ERROR, "%s\r\n", text.c_str());
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(File("714")) && fs::file_size(File("714")) > 0; }));
}

// Two threads take lines strictly in turn while the writer passes every
// millisecond: a line taken while a pass takes the buffers goes to the
// next pass, so the file shows the turns in order.
TEST_F(BackgroundLogWriterTest, LinesOfThreadsTakingInTurnKeepTheirOrderAcrossPasses) {
  CBackgroundLogWriter writer(std::chrono::milliseconds(1));
  constexpr int kLines = 4000;
  std::atomic<int> turn{0};
  const auto takeTurns = [&turn](int parity) {
    for (int i = parity; i < kLines; i += 2) {
      while (turn.load() != i) std::this_thread::yield();
      WriteLogLater(LOG_ERROR, [i](CLogText& text) { text.Format("%d\r\n", i); });
      turn.store(i + 1);
    }
  };
  std::thread even(takeTurns, 0);
  std::thread odd(takeTurns, 1);
  even.join();
  odd.join();
  writer.Stop();

  std::istringstream lines(ReadFile(File("714")));
  std::string line;
  int expected = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line, "20260507 14:30:00 " + std::to_string(expected) + "\r");
    ++expected;
  }
  EXPECT_EQ(expected, kLines);
}

// Many threads at once while passes run: every line arrives whole, once,
// and each thread's lines in its order.
TEST_F(BackgroundLogWriterTest, EveryThreadsLinesArriveOnceAndInOrder) {
  CBackgroundLogWriter writer(std::chrono::milliseconds(1));
  constexpr int kThreads = 6;
  constexpr int kLines = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        if (i % 2 == 0) {
          const std::string tail(static_cast<size_t>(i % 61), 'w');
          WriteLog(LOG_ERROR, "t=%d i=%d %s\r\n", t, i, tail.c_str());
        } else {
          WriteLogLater(LOG_ERROR, [t, i](CLogText& text) { text.Format("t=%d i=%d\r\n", t, i); });
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  writer.Stop();

  std::istringstream lines(ReadFile(File("714")));
  std::string line;
  std::vector<int> next(kThreads, 0);
  int count = 0;
  while (std::getline(lines, line)) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "20260507 14:30:00 t=%d i=%d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    ASSERT_EQ(i, next[static_cast<size_t>(t)]) << line;
    ++next[static_cast<size_t>(t)];
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace velmora
