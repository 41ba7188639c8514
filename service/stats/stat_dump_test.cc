// The dump files through the service's operations: what a stop writes, what
// a start finds, and the files that cannot be written.
#include "service/stats/stat_dump.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "service/stats/dump_folder.h"
#include "service/stats/pending_statistics.h"
#include "shared/db/service_connection.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Files of this process cannot grow past `bytes` while it lives: writes
// beyond fail with EFBIG, as a full disk fails them with ENOSPC.
class CFileSizeLimit {
 public:
  explicit CFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_savedHandler = signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, m_saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~CFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    signal(SIGXFSZ, m_savedHandler);
  }

 private:
  rlimit m_saved{};
  sighandler_t m_savedHandler = SIG_DFL;
};

class StatDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-stat-dump-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    fs::create_directories(m_dir + "/log");
    SetLogDir(m_dir + "/log");
    SetLogEnabled(true);
  }

  void TearDown() override {
    SetLogEnabled(false);
    SetLogDir("");
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  std::string PathOf(const char* name) const { return m_dir + "/" + name; }

  std::string ReadBytes(const char* name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void WriteBytes(const char* name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }

  // The texts of the lines logged so far, without time stamps and line ends.
  std::vector<std::string> LogLines() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(m_dir + "/log")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const fs::path& file : files) {
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line.substr(std::min<size_t>(18, line.size())));  // "YYYYMMDD HH:MM:SS "
      }
    }
    return lines;
  }

  std::string m_dir;
};

std::string Record(std::initializer_list<unsigned> bytes) {
  std::string text;
  for (unsigned byte : bytes) text.push_back(static_cast<char>(byte));
  return text;
}

TEST_F(StatDumpTest, StopWritesOnlyTheListsWithItemsAsLittleEndianRecords) {
  CPendingStatistics stats(m_dir);
  stats.AddClickCount(1, -2, 0x01020304, 7);
  stats.AddClickCount(5, 7, 9, 11);
  stats.AddClickCount(5, 7, 9, 12);
  stats.DumpStatPageList();
  stats.DumpStatImageList();
  stats.DumpStatClickList();

  EXPECT_FALSE(fs::exists(PathOf("AdDump1.dat")));
  EXPECT_FALSE(fs::exists(PathOf("AdDump2.dat")));
  EXPECT_EQ(fs::status(PathOf("AdDump3.dat")).permissions(), fs::perms::owner_read | fs::perms::owner_write)
      << "the counts are the service's alone";
  const std::string bytes = ReadBytes("AdDump3.dat");
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(bytes.substr(0, 16), Record({1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,  //
                                         4, 3, 2, 1, 7, 0, 0, 0}));
  EXPECT_EQ(stats.StatClickList().GetCount(), 0u);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"StatPageList.GetCount() = 0",
                                                  "StatImageList.GetCount() = 0",
                                                  "StatClickList.GetCount() = 3"}));
}

// A start that cannot reach the database leaves the files where they are,
// and what was counted since the start goes to the disk beside them: their
// records leave the disk only once a flush has written them
// (stat_flush_test.cc).
TEST_F(StatDumpTest, AStartWithoutTheDatabaseLeavesTheRecordsWaiting) {
  {
    CPendingStatistics stopping(m_dir);
    for (int k = 0; k < 3; ++k) stopping.AddClickCount(5, 7, 9, 11);
    stopping.DumpStatClickList();
  }
  WriteBytes("AdDump3.dat.00000000000000ab", Record({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  SetDbSettings({"SQLite", m_dir + "/missing.db"});
  CPendingStatistics starting(m_dir);
  starting.AddClickCount(8, 8, 8, 8);  // counted after the start, before the restore
  starting.RestoreStatClickList();
  SetDbSettings({});

  EXPECT_EQ(starting.StatClickList().GetCount(), 0u);
  EXPECT_EQ(ReadBytes("AdDump3.dat").size(), 64u);
  EXPECT_EQ(ReadBytes("AdDump3.dat.00000000000000ab").size(), 16u);
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "StatClickList.GetCount() = 5"), lines.end());
  EXPECT_EQ(lines.back(), "StatClickList: 1 items kept in the dump file for the next flush");
}

// A crash in the middle of an append can leave part of a record: it is
// never read, and the next append starts on a record boundary after it.
TEST_F(StatDumpTest, APartRecordIsIgnoredAndOverwrittenByTheNextAppend) {
  WriteBytes("AdDump1.dat", Record({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}) +
                                Record({9, 0, 0, 0, 9, 0, 0, 0}));
  const auto read = [&] {
    std::vector<StatItem> items;
    EXPECT_TRUE(CStatDumpFiles::ReadRecords(PathOf("AdDump1.dat"),
                                            [&](const StatItem& item) { items.push_back(item); }));
    return items;
  };
  EXPECT_EQ(read(), (std::vector<StatItem>{{1, 2, 3, 4}}));
  CPendingStatistics stats(m_dir);
  stats.AddPageView(5, 6, 7, 8);
  stats.DumpStatPageList();
  EXPECT_EQ(ReadBytes("AdDump1.dat").size(), 32u);
  EXPECT_EQ(read(), (std::vector<StatItem>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
}

TEST_F(StatDumpTest, StartWithoutDumpFilesLogsNothing) {
  CPendingStatistics stats(m_dir);
  stats.RestoreStatPageList();
  stats.RestoreStatImageList();
  stats.RestoreStatClickList();
  EXPECT_TRUE(LogLines().empty());
}

// A file left from an earlier stop gets the new records after its own.
TEST_F(StatDumpTest, StopAppendsToAFileLeftBefore) {
  WriteBytes("AdDump2.dat", Record({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  CPendingStatistics stats(m_dir);
  stats.AddImageCount(5, 6, 7, 8);
  stats.DumpStatImageList();
  EXPECT_EQ(ReadBytes("AdDump2.dat"), Record({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}) +
                                          Record({5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}));
}

// A disk that fills up in the middle of a dump: the file stays as it was
// (none is left where there was none), never cut short where a later start
// would take it for whole, and the count of what is lost goes out as an
// event, to the system log off that disk (a plain process's events: its
// standard output). The file-size limit makes the disk refuse at a chosen
// size, as a full file system does.
TEST_F(StatDumpTest, ADumpThatDoesNotFitLeavesTheFileAsItWas) {
  const std::string before = Record({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
  WriteBytes("AdDump1.dat", before);
  CPendingStatistics stats(m_dir);
  for (int k = 0; k < 2000; ++k) stats.AddPageView(5, 6, 7, k);
  for (int k = 0; k < 2000; ++k) stats.AddClickCount(5, 6, 7, k);
  {
    CFileSizeLimit limit(16 * 1024);
    ::testing::internal::CaptureStdout();
    stats.DumpStatPageList();
    stats.DumpStatClickList();
    const std::string events = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(events.find("Velmora: 2000 StatPageList items lost: the dump file " +
                       PathOf("AdDump1.dat") + " cannot be written (File too large)"),
              std::string::npos)
        << events;
    EXPECT_NE(events.find("Velmora: 2000 StatClickList items lost"), std::string::npos) << events;
  }
  EXPECT_EQ(ReadBytes("AdDump1.dat"), before);
  EXPECT_FALSE(fs::exists(PathOf("AdDump3.dat")));
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Cannot write the dump file " + PathOf("AdDump1.dat") +
                          " (File too large): 2000 StatPageList items lost"),
            lines.end());
}

// Each database keeps its dump files in a folder of its own, named beside
// them: a start takes the files that name no database (an earlier
// release's) as its own, leaves another database's and says so.
TEST_F(StatDumpTest, EachDatabaseKeepsItsDumpFilesInAFolderOfItsOwn) {
  const std::string record = Record({5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0});
  WriteBytes("AdDump3.dat", record);                   // an earlier release's stop
  WriteBytes("AdDump3.dat.00000000000000ab", record);  // and one of its flushes
  // Files in the data folder, named by their names: the data folder may move.
  const CDbSettings first{"SQLite", m_dir + "/first.db"}, second{"SQLite", m_dir + "/second.db"};
  const std::string firstFolder = CDumpFolder(m_dir, "SQLite first.db").Path();
  const std::string secondFolder = CDumpFolder(m_dir, "SQLite second.db").Path();
  const auto filesIn = [](const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto clicksIn = [](const std::string& folder) {
    size_t records = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (IsDumpFileName(entry.path().filename().string())) records += CStatDumpFiles::RecordCount(entry.path());
    }
    return records;
  };

  {
    CPendingStatistics stats(m_dir);
    stats.KeepDumpFilesFor(first);
    stats.AddClickCount(5, 6, 7, 8);
    stats.DumpStatClickList();
  }
  const std::vector<std::string> taken = filesIn(firstFolder);
  ASSERT_EQ(taken.size(), 4u) << ::testing::PrintToString(taken);
  EXPECT_EQ(taken[0], "AdDump3.dat");
  EXPECT_EQ(taken[1], "AdDump3.dat.00000000000000ab");
  EXPECT_TRUE(IsDumpFileName(taken[2])) << taken[2];  // the loose AdDump3.dat, as a flush's
  EXPECT_EQ(taken[3], "database");
  EXPECT_EQ(clicksIn(firstFolder), 3u);
  std::ifstream named(firstFolder + "/database");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(named), std::istreambuf_iterator<char>()),
            "SQLite first.db\n");
  EXPECT_EQ(fs::status(firstFolder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(firstFolder + "/database").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(filesIn(m_dir), (std::vector<std::string>{fs::path(firstFolder).filename().string(), "log"}));

  {
    CPendingStatistics stats(m_dir);
    stats.KeepDumpFilesFor(second);
    stats.AddClickCount(5, 6, 7, 8);
    stats.DumpStatClickList();
  }
  EXPECT_EQ(clicksIn(firstFolder), 3u);
  EXPECT_EQ(clicksIn(secondFolder), 1u);
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "2 dump files in " + m_dir + " named no database: they are taken as counts for SQLite first.db"),
            lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "The dump files in " + firstFolder +
                          " hold 3 counts for another database (SQLite first.db): they wait for a start on it"),
            lines.end())
      << ::testing::PrintToString(lines);
}

TEST_F(StatDumpTest, AFileThatCannotBeWrittenIsLoggedWithTheItemsLost) {
  CPendingStatistics stats(m_dir + "/missing");
  stats.AddClickCount(1, 2, 3, 4);
  stats.AddClickCount(1, 2, 3, 5);
  stats.AddClickCount(1, 2, 3, 6);
  stats.DumpStatClickList();

  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "StatClickList.GetCount() = 3");
  EXPECT_EQ(lines[1], "Cannot write the dump file " + m_dir +
                          "/missing/AdDump3.dat (No such file or directory): 3 StatClickList "
                          "items lost");
  EXPECT_EQ(stats.StatClickList().GetCount(), 3u);
}

}  // namespace
}  // namespace velmora
