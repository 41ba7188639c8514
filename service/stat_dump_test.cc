// The dump files through the service's operations: what a stop writes, what
// a start reads back, and the files that cannot be written or taken.
#include "service/stat_dump.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "service/pending_statistics.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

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

std::vector<StatItem> Contents(CStatList& list) {
  const CStatList::Items items = list.TakeAll();
  return std::vector<StatItem>(items.begin(), items.end());
}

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

TEST_F(StatDumpTest, StartReadsTheItemsBackInOrderAndDeletesTheFile) {
  const std::vector<StatItem> clicks = {{1, -2, 0x01020304, 7}, {5, 7, 9, 11}, {5, 7, 9, 12}};
  {
    CPendingStatistics stopping(m_dir);
    for (const StatItem& item : clicks) stopping.StatClickList().Append(item);
    stopping.DumpStatClickList();
  }
  CPendingStatistics starting(m_dir);
  starting.AddClickCount(8, 8, 8, 8);  // counted after the start, before the restore
  starting.RestoreStatClickList();

  std::vector<StatItem> expected = clicks;
  expected.push_back({8, 8, 8, 8});
  EXPECT_EQ(Contents(starting.StatClickList()), expected);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_dir)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"log"}) << "the dump file is gone";
  EXPECT_EQ(LogLines().back(), "StatClickList.GetCount() = 4");
}

TEST_F(StatDumpTest, AShortTailIsIgnoredAndTheFileRemoved) {
  // Two records and 8 bytes of a third.
  WriteBytes("AdDump1.dat", Record({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}) +
                                Record({5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}) +
                                Record({9, 0, 0, 0, 9, 0, 0, 0}));
  CPendingStatistics stats(m_dir);
  stats.RestoreStatPageList();

  EXPECT_EQ(Contents(stats.StatPageList()), (std::vector<StatItem>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
  EXPECT_FALSE(fs::exists(PathOf("AdDump1.dat")));
  EXPECT_FALSE(fs::exists(PathOf("AdDump1.dat.loading")));
}

TEST_F(StatDumpTest, StartWithoutDumpFilesLogsNothing) {
  CPendingStatistics stats(m_dir);
  stats.RestoreStatPageList();
  stats.RestoreStatImageList();
  stats.RestoreStatClickList();
  EXPECT_TRUE(LogLines().empty());
}

// A file left from an earlier stop gets the new records after its own, and
// the next start loads both.
TEST_F(StatDumpTest, StopAppendsToAFileLeftBefore) {
  WriteBytes("AdDump2.dat", Record({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  CPendingStatistics stats(m_dir);
  stats.AddImageCount(5, 6, 7, 8);
  stats.DumpStatImageList();
  EXPECT_EQ(ReadBytes("AdDump2.dat").size(), 32u);

  stats.RestoreStatImageList();
  EXPECT_EQ(Contents(stats.StatImageList()), (std::vector<StatItem>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
}

// A file that cannot be taken away is not read: reading it would count its
// records again at every start until it could be deleted.
TEST_F(StatDumpTest, AFileThatCannotBeTakenAwayIsLeftForALaterStart) {
  WriteBytes("AdDump1.dat", Record({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  fs::create_directories(PathOf("AdDump1.dat.loading") + "/busy");  // blocks the move

  CPendingStatistics stats(m_dir);
  stats.RestoreStatPageList();
  EXPECT_EQ(stats.StatPageList().GetCount(), 0u);
  EXPECT_EQ(ReadBytes("AdDump1.dat").size(), 16u);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Cannot move the dump file " + PathOf("AdDump1.dat")), std::string::npos)
      << lines[0];

  fs::remove_all(PathOf("AdDump1.dat.loading"));
  stats.RestoreStatPageList();
  stats.RestoreStatPageList();  // nothing left to read twice
  EXPECT_EQ(Contents(stats.StatPageList()), (std::vector<StatItem>{{1, 2, 3, 4}}));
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
