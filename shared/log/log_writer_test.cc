#include "shared/log/log_writer.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/log/clock.h"
#include "shared/log/date_time.h"
#include "shared/log/log_line_copies.h"
#include "shared/log/log_test_support.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using LogWriterTest = CLogFolderTest;

TEST_F(LogWriterTest, ConfigurationAccessors) {
  EXPECT_EQ(GetLogDir(), m_dir.string());
  SetLogDir("/some/where");
  EXPECT_EQ(GetLogDir(), "/some/where");
  EXPECT_FALSE(IsLogEnabled());
  SetLogEnabled(true);
  EXPECT_TRUE(IsLogEnabled());
}

TEST_F(LogWriterTest, ConfigurationIsThreadSafe) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::string mine = "/dir/of/thread/" + std::string(static_cast<size_t>(t) * 40 + 1, 'x');
      for (int i = 0; i < 20000; ++i) {
        SetLogDir(mine);
        const std::string seen = GetLogDir();
        // Always one of the whole values, never a mix.
        ASSERT_EQ(seen.rfind("/dir/of/thread/", 0), 0u);
        const size_t xs = seen.size() - 15;
        ASSERT_EQ(xs % 40, 1u);
        ASSERT_EQ(seen.find_first_not_of('x', 15), std::string::npos);
        SetLogEnabled(i % 2 == 0);
        (void)IsLogEnabled();
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST_F(LogWriterTest, TraceOffWritesErrorsOnly) {
  WriteLog(LOG_TRACE, "trace line %d\r\n", 1);
  EXPECT_TRUE(ListFiles(m_dir).empty());
  // Level 4 with trace off returns before formatting: this argument would
  // crash the formatter.
  WriteLog(LOG_TRACE, "%s", reinterpret_cast<const char*>(static_cast<uintptr_t>(1)));
  // Any level other than 1 counts as a trace level.
  WriteLog(2, "other level\r\n");
  EXPECT_TRUE(ListFiles(m_dir).empty());

  WriteLog(LOG_ERROR, "error %d\r\n", 7);
  EXPECT_EQ(ListFiles(m_dir), std::vector<std::string>{"ad26050714.log"});
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 error 7\r\n");

  SetLogEnabled(true);
  WriteLog(LOG_TRACE, "trace line %d\r\n", 2);
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 error 7\r\n20260507 14:30:00 trace line 2\r\n");
}

TEST_F(LogWriterTest, NothingIsAddedAfterTheText) {
  WriteLog(LOG_ERROR, "no line end");
  WriteLog(LOG_ERROR, "%s", "");
  WriteLog(LOG_ERROR, "x\n");
  EXPECT_EQ(ReadFile(File("714")),
            "20260507 14:30:00 no line end20260507 14:30:00 20260507 14:30:00 x\n");
}

TEST_F(LogWriterTest, FileIsReadableByTheServicesUserAndGroupOnly) {
  const mode_t saved = umask(0);
  WriteLog(LOG_ERROR, "GET /tessik.dll?GetBanner\r\n");
  umask(saved);
  EXPECT_EQ(fs::status(File("714")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Root (setup, the import tool) logs into the folder of the service's
// account. What the account put under the hour's name there, a link to a
// file only root may change or a second name of it, is never written
// through nor given to the account; the file root makes there is the
// account's, so the account's programs go on appending to it.
TEST_F(LogWriterTest, RootNeverWritesThroughWhatTheAccountPutInItsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to log into another account's folder";
  const passwd* account = getpwnam("nobody");
  ASSERT_NE(account, nullptr);
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  ASSERT_EQ(chown(m_dir.c_str(), uid, gid), 0);
  std::string secretDir = (fs::temp_directory_path() / "velmora_log_secret_XXXXXX").string();
  ASSERT_NE(mkdtemp(secretDir.data()), nullptr);
  const std::string secret = secretDir + "/shadow";
  std::ofstream(secret) << "root's own\n";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string untouched = OwnerModeAndBytes(secret);
  const std::string hourFile = File("714").string();
  const struct {
    const char* name;
    std::function<bool()> plant;
  } plants[] = {
      {"a link", [&] { return AsUser(uid, gid, [&] { return symlink(secret.c_str(), hourFile.c_str()) == 0; }); }},
      // As a kernel without protected hard links lets the account do.
      {"a second name", [&] { return link(secret.c_str(), hourFile.c_str()) == 0; }},
  };
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.name);
    ASSERT_TRUE(plant.plant());

    WriteLog(LOG_ERROR, "root's line\r\n");

    EXPECT_EQ(OwnerModeAndBytes(secret), untouched);
    fs::remove(hourFile);
  }

  WriteLog(LOG_ERROR, "root's line\r\n");
  EXPECT_TRUE(AsUser(uid, gid, [&] {
    const int fd = open(hourFile.c_str(), O_WRONLY | O_APPEND);
    return fd >= 0 && write(fd, "the account's line\r\n", 20) == 20;
  }));
  EXPECT_EQ(ReadFile(hourFile), "20260507 14:30:00 root's line\r\nthe account's line\r\n");
  struct stat info {};
  ASSERT_EQ(stat(hourFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, uid);
  fs::remove_all(secretDir);
}

// In a folder of its own the writer takes the hour's file as it finds it:
// one a backup tool gave a second name (a snapshot of hard links) goes on
// taking the hour's lines.
TEST_F(LogWriterTest, AFileOfTwoNamesInTheWritersOwnFolderIsWritten) {
  WriteLog(LOG_ERROR, "first\r\n");
  const fs::path snapshot = m_dir / "snapshot";
  fs::create_directory(snapshot);
  fs::create_hard_link(File("714"), snapshot / "ad26050714.log");
  // A line to another folder, so the writer opens the hour's file afresh.
  SetLogDir(snapshot.string());
  WriteLog(LOG_ERROR, "elsewhere\r\n");
  SetLogDir(m_dir.string());

  WriteLog(LOG_ERROR, "second\r\n");

  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 first\r\n20260507 14:30:00 elsewhere\r\n20260507 14:30:00 second\r\n");
}

TEST_F(LogWriterTest, NewFileEachHour) {
  m_clock.Set(CDateTime::FromParts(2026, 5, 7, 14, 59, 59));
  WriteLog(LOG_ERROR, "before\r\n");
  m_clock.Advance(1);
  WriteLog(LOG_ERROR, "after\r\n");
  EXPECT_EQ(ListFiles(m_dir), (std::vector<std::string>{"ad26050714.log", "ad26050715.log"}));
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:59:59 before\r\n");
  EXPECT_EQ(ReadFile(File("715")), "20260507 15:00:00 after\r\n");
}

// The files of `dir` this process holds open.
std::vector<std::string> OpenFilesIn(const fs::path& dir) {
  std::vector<std::string> open;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.parent_path() == dir) open.push_back(target.filename().string());
  }
  std::sort(open.begin(), open.end());
  return open;
}

TEST_F(LogWriterTest, TheHoursFileStaysOpenUntilTheHourChanges) {
  m_clock.Set(CDateTime::FromParts(2026, 5, 7, 14, 59, 58));
  WriteLog(LOG_ERROR, "one\r\n");
  m_clock.Advance(1);
  WriteLog(LOG_ERROR, "two\r\n");
  EXPECT_EQ(OpenFilesIn(m_dir), std::vector<std::string>{"ad26050714.log"});
  for (int hour = 0; hour < 30; ++hour) {
    m_clock.Advance(3600);
    WriteLog(LOG_ERROR, "hour %d\r\n", hour);
  }
  // One file open at a time: the last hour's is closed when the next opens.
  EXPECT_EQ(ListFiles(m_dir).size(), 31u);
  EXPECT_EQ(OpenFilesIn(m_dir), std::vector<std::string>{"ad26050820.log"});
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:59:58 one\r\n20260507 14:59:59 two\r\n");
  EXPECT_EQ(ReadFile(m_dir / "ad26050815.log"), "20260508 15:59:59 hour 24\r\n");
}

TEST_F(LogWriterTest, AFileRemovedOrRenamedUnderTheWriterLosesNoLine) {
  WriteLog(LOG_ERROR, "first\r\n");
  // Removed (an operator clearing the folder): the next line starts it anew.
  fs::remove(File("714"));
  WriteLog(LOG_ERROR, "after removal\r\n");
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 after removal\r\n");
  // Renamed: the hour's lines go on into the renamed file.
  fs::rename(File("714"), m_dir / "kept.log");
  WriteLog(LOG_ERROR, "after rename\r\n");
  EXPECT_EQ(ReadFile(m_dir / "kept.log"),
            "20260507 14:30:00 after removal\r\n20260507 14:30:00 after rename\r\n");
  // The whole folder gone: lines are dropped silently until it is back.
  fs::remove_all(m_dir);
  WriteLog(LOG_ERROR, "lost\r\n");
  fs::create_directory(m_dir);
  WriteLog(LOG_ERROR, "back\r\n");
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 back\r\n");
}

// A clock that many threads may read at once; each reading moves it on a
// second, so lines written in parallel cross hour boundaries.
class CTickingClock : public IClock {
 public:
  explicit CTickingClock(CDateTime start) : m_start(start) {}
  CDateTime Now() override { return m_start.AddSeconds(m_readings.fetch_add(1)); }

 private:
  const CDateTime m_start;
  std::atomic<long long> m_readings{0};
};

TEST_F(LogWriterTest, LinesStayWholeWhileThreadsCrossTheHour) {
  // Four hour changes within the run: the file is swapped while other
  // threads are writing through it.
  CTickingClock clock(CDateTime::FromParts(2026, 5, 7, 14, 59, 0));
  SetClock(&clock);
  constexpr int kWriters = 8;
  constexpr int kLines = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        WriteLog(LOG_ERROR, "t=%d i=%d %s\r\n", t, i, std::string(static_cast<size_t>(i % 97), 'x').c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  SetClock(&m_clock);

  int lines = 0;
  std::vector<std::vector<int>> seen(kWriters, std::vector<int>(kLines, 0));
  for (const std::string& name : ListFiles(m_dir)) {
    ASSERT_EQ(name.size(), 14u) << name;
    const std::string content = ReadFile(m_dir / name);
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
      ++lines;
      // Each line lies in the file of its own stamp's hour.
      ASSERT_EQ(line.substr(2, 6) + line.substr(9, 2), name.substr(2, 8)) << line;
      int t = -1, i = -1, consumed = 0;
      ASSERT_EQ(std::sscanf(line.c_str() + 18, "t=%d i=%d%n", &t, &i, &consumed), 2) << line;
      ASSERT_TRUE(t >= 0 && t < kWriters && i >= 0 && i < kLines) << line;
      ASSERT_EQ(line.substr(18 + static_cast<size_t>(consumed)), " " + std::string(static_cast<size_t>(i % 97), 'x') + "\r");
      ++seen[static_cast<size_t>(t)][static_cast<size_t>(i)];
    }
  }
  EXPECT_EQ(lines, kWriters * kLines);
  EXPECT_EQ(ListFiles(m_dir).size(), 4u);
  for (const auto& writer : seen) {
    EXPECT_EQ(std::count(writer.begin(), writer.end(), 1), kLines);
  }
}

TEST_F(LogWriterTest, FileNameUsesTwoDigitYearAndPaddedParts) {
  m_clock.Set(CDateTime::FromParts(2009, 1, 2, 3, 4, 5));
  WriteLog(LOG_ERROR, "x\r\n");
  m_clock.Set(CDateTime::FromParts(2100, 12, 31, 23, 59, 59));
  WriteLog(LOG_ERROR, "y\r\n");
  EXPECT_EQ(ListFiles(m_dir), (std::vector<std::string>{"ad00123123.log", "ad09010203.log"}));
  EXPECT_EQ(ReadFile(m_dir / "ad09010203.log"), "20090102 03:04:05 x\r\n");
  EXPECT_EQ(ReadFile(m_dir / "ad00123123.log"), "21001231 23:59:59 y\r\n");
}

TEST_F(LogWriterTest, PercentSignInPlainTextIsUnchanged) {
  const std::string text = "100% done, 50%s %d %% %n left\r\n";
  WriteLog(LOG_ERROR, "%s", text.c_str());
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 " + text);
}

TEST_F(LogWriterTest, LongTextIsCutTo4095Characters) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += static_cast<char>('a' + i % 26);
  WriteLog(LOG_ERROR, "%s", text.c_str());
  const std::string written = ReadFile(File("714"));
  ASSERT_EQ(written.size(), 18u + 4095u);
  EXPECT_EQ(written, "20260507 14:30:00 " + text.substr(0, 4095));

  // Exactly 4095 characters are written whole.
  fs::remove(File("714"));
  WriteLog(LOG_ERROR, "%s", text.substr(0, 4095).c_str());
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 " + text.substr(0, 4095));
}

TEST_F(LogWriterTest, MissingDirectoryIsSilent) {
  SetLogDir((m_dir / "missing" / "deeper").string());
  errno = 1234;
  WriteLog(LOG_ERROR, "lost\r\n");
  EXPECT_EQ(errno, 1234);  // the caller's errno survives
  EXPECT_TRUE(ListFiles(m_dir).empty());

  // A directory that is a file.
  { std::ofstream(m_dir / "plain") << "x"; }
  SetLogDir((m_dir / "plain").string());
  WriteLog(LOG_ERROR, "lost\r\n");
  EXPECT_EQ(ListFiles(m_dir), std::vector<std::string>{"plain"});

  // An overlong directory name, set within the second of a written line:
  // the name that line went to is not used again.
  SetLogDir(m_dir.string());
  WriteLog(LOG_ERROR, "kept\r\n");
  SetLogDir(std::string(10000, 'd'));
  WriteLog(LOG_ERROR, "lost\r\n");
  EXPECT_EQ(GetLogDir(), "");
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 kept\r\n");
}

// The lines one thread writes are copied while a copy lives, the innermost
// taking them, whether or not a file takes them; other threads' lines not.
TEST_F(LogWriterTest, CopiesTheThreadsLinesWithOrWithoutAFolder) {
  SetLogDir((m_dir / "missing").string());
  CLogLineCopies outer;
  WriteLog(LOG_ERROR, "first %d\r\n", 1);
  WriteLog(LOG_TRACE, "trace is off\r\n");
  {
    CLogLineCopies inner;
    WriteLog(LOG_ERROR, "inner\r\n");
    EXPECT_EQ(inner.Lines(), std::vector<std::string>{"inner"});
  }
  std::thread([] { WriteLog(LOG_ERROR, "another thread\r\n"); }).join();
  SetLogDir(m_dir.string());
  WriteLog(LOG_ERROR, "kept\r\n");
  EXPECT_EQ(outer.Lines(), (std::vector<std::string>{"first 1", "kept"}));
  EXPECT_NE(ReadFile(File("714")).find("kept\r\n"), std::string::npos);
}

// A line the hour's file did not take is told to every copy of the thread;
// one no folder was set for is meant for no file.
TEST_F(LogWriterTest, CopiesSayWhenTheHoursFileDidNotTakeALine) {
  CLogLineCopies outer;
  SetLogDir("");
  WriteLog(LOG_ERROR, "no folder\r\n");
  EXPECT_TRUE(outer.AllAppended());
  SetLogDir(m_dir.string());
  fs::create_directory(File("714"));  // the hour's name taken by a folder
  {
    CLogLineCopies inner;
    WriteLog(LOG_ERROR, "refused\r\n");
    EXPECT_FALSE(inner.AllAppended());
  }
  EXPECT_FALSE(outer.AllAppended());
}

TEST_F(LogWriterTest, NoDirectoryWritesNothing) {
  SetLogDir("");
  const fs::path cwd = fs::current_path();
  WriteLog(LOG_ERROR, "lost\r\n");
  EXPECT_FALSE(fs::exists(cwd / "ad26050714.log"));
  EXPECT_FALSE(fs::exists("/ad26050714.log"));
}

TEST_F(LogWriterTest, TrailingSlashInDirectory) {
  SetLogDir(m_dir.string() + "/");
  WriteLog(LOG_ERROR, "x\r\n");
  EXPECT_EQ(ReadFile(File("714")), "20260507 14:30:00 x\r\n");
}

TEST_F(LogWriterTest, CallersErrnoSurvivesASuccessfulWrite) {
  errno = 42;
  WriteLog(LOG_ERROR, "x\r\n");
  EXPECT_EQ(errno, 42);
  EXPECT_TRUE(fs::exists(File("714")));
}

TEST_F(LogWriterTest, NowTodayAndTimeOfDayReadTheClock) {
  m_clock.Set(CDateTime::FromParts(2026, 5, 7, 8, 5, 9));
  EXPECT_EQ(GetNow(), CDateTime::FromParts(2026, 5, 7, 8, 5, 9));
  EXPECT_EQ(GetToday(), CDateTime::FromParts(2026, 5, 7));
  EXPECT_EQ(GetTimeOfDay(), CDateTime::FromParts(1899, 12, 30, 8, 5, 9));
  EXPECT_DOUBLE_EQ(GetTimeOfDay().Days(), (8 * 3600 + 5 * 60 + 9) / 86400.0);
  m_clock.Advance(86400 - (8 * 3600 + 5 * 60 + 9));
  EXPECT_EQ(GetToday(), CDateTime::FromParts(2026, 5, 8));
  EXPECT_EQ(GetTimeOfDay(), CDateTime::FromParts(1899, 12, 30));
  EXPECT_EQ(&GetClock(), &m_clock);
}

TEST_F(LogWriterTest, SystemClockGivesLocalTime) {
  SetClock(nullptr);
  EXPECT_NE(&GetClock(), &m_clock);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const CDateTime now = GetNow();
    const std::time_t after = std::time(nullptr);
    if (before != after) continue;  // a second boundary passed; try again
    std::tm local{};
    ASSERT_NE(localtime_r(&before, &local), nullptr);
    ASSERT_TRUE(now.IsValid());
    EXPECT_EQ(now, CDateTime::FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                        local.tm_hour, local.tm_min,
                                        local.tm_sec > 59 ? 59 : local.tm_sec));
    EXPECT_EQ(GetToday(), now.DatePart());
    return;
  }
  FAIL() << "the clock kept crossing second boundaries";
}

// Concurrency: several processes and several threads append lines of
// distinctive lengths to the same hourly file at the same time; every line
// must arrive whole, exactly once.
constexpr int kProcesses = 4;
constexpr int kThreads = 4;
constexpr int kLinesPerWriter = 400;

int PayloadLength(int writer, int line) { return (writer * 997 + line * 131) % 3900 + 1; }
char PayloadChar(int writer, int line) { return static_cast<char>('a' + (writer * 7 + line) % 26); }

void WriteLines(int writer) {
  for (int i = 0; i < kLinesPerWriter; ++i) {
    const std::string payload(static_cast<size_t>(PayloadLength(writer, i)), PayloadChar(writer, i));
    WriteLog(LOG_ERROR, "w=%d i=%d n=%zu %s\r\n", writer, i, payload.size(), payload.c_str());
  }
}

TEST_F(LogWriterTest, ConcurrentThreadsAndProcessesWriteWholeLines) {
  // The processes are forked before any thread starts, and wait on a pipe so
  // that everybody writes at the same time.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char byte;
      while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }
      WriteLines(p);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);

  std::atomic<bool> start{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &start] {
      while (!start.load()) std::this_thread::yield();
      WriteLines(kProcesses + t);
    });
  }
  close(go[1]);  // end of file releases the processes
  start.store(true);
  for (auto& thread : threads) thread.join();
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  ASSERT_EQ(ListFiles(m_dir), std::vector<std::string>{"ad26050714.log"});
  const std::string content = ReadFile(File("714"));
  constexpr int kWriters = kProcesses + kThreads;
  std::vector<std::vector<int>> seen(kWriters, std::vector<int>(kLinesPerWriter, 0));
  size_t expectedSize = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kLinesPerWriter; ++i) {
      expectedSize += 18 + std::to_string(w).size() + std::to_string(i).size() +
                      std::to_string(PayloadLength(w, i)).size() + 9 +
                      static_cast<size_t>(PayloadLength(w, i)) + 2;
    }
  }
  EXPECT_EQ(content.size(), expectedSize);

  const std::string stamp = "20260507 14:30:00 ";
  int lines = 0;
  size_t pos = 0;
  while (pos < content.size()) {
    const size_t end = content.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "unterminated line at " << pos;
    const std::string line = content.substr(pos, end - pos);
    pos = end + 2;
    ++lines;
    ASSERT_EQ(line.compare(0, stamp.size(), stamp), 0) << line.substr(0, 80);
    int w = -1, i = -1, consumed = 0;
    size_t n = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + stamp.size(), "w=%d i=%d n=%zu %n", &w, &i, &n, &consumed),
              3)
        << line.substr(0, 80);
    ASSERT_TRUE(w >= 0 && w < kWriters && i >= 0 && i < kLinesPerWriter) << line.substr(0, 80);
    ASSERT_EQ(n, static_cast<size_t>(PayloadLength(w, i)));
    const std::string payload = line.substr(stamp.size() + static_cast<size_t>(consumed));
    ASSERT_EQ(payload, std::string(n, PayloadChar(w, i))) << "w=" << w << " i=" << i;
    ++seen[static_cast<size_t>(w)][static_cast<size_t>(i)];
  }
  EXPECT_EQ(lines, kWriters * kLinesPerWriter);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kLinesPerWriter; ++i) {
      ASSERT_EQ(seen[static_cast<size_t>(w)][static_cast<size_t>(i)], 1) << "w=" << w << " i=" << i;
    }
  }
}

}  // namespace
}  // namespace velmora
