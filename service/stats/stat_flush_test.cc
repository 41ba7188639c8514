// The statistics flush against a real database: built once for SQLite
// (label db) and once for PostgreSQL (label pg). Each test gets a new
// database made by velmora-db's own creation code, and stands the clock at a
// fixed time.
#include "service/stats/stat_flush.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/tool/db_create.h"
#include "service/stats/pending_statistics.h"
#include "shared/db/ado_recordset.h"
#include "shared/db/db_test_support.h"
#include "shared/db/service_connection.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::string>;

class StatFlushTest : public testing::CDbTest {
 protected:
  void SetUp() override {
    CDbTest::SetUp();
    // velmora-db reads its settings from the machine root: give it an empty one.
    const std::string root = TempDir() + "/root";
    fs::create_directories(root);
    setenv("VELMORA_ROOT", root.c_str(), 1);
    const char* source = getenv("VELMORA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    CCreateOptions options;
    options.provider = ProviderName();
    options.connectionString = ConnectionString();
    options.scriptsDir = std::string(source) + "/db";
    std::ostringstream out, err;
    ASSERT_EQ(CreateVelmoraDatabase(options, out, err), kDbToolOk) << err.str();
    SetClock(&m_clock);
    m_stats = std::make_unique<CPendingStatistics>(TempDir());
    TakeLogLines();
  }

  void TearDown() override {
    SetClock(nullptr);
    unsetenv("VELMORA_ROOT");
    CDbTest::TearDown();
  }

  // Rows as "object_id type stat_type date page image click".
  Rows Stats() {
    return Query("SELECT object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, "
                 "stat_image_count, stat_click_count FROM stats "
                 "ORDER BY stat_type_id, stat_dt, object_type_id, object_id");
  }

  // Rows as "zone camp order banner stat_type date page image click".
  Rows Details() {
    return Query("SELECT zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt, "
                 "stat_detail_page_count, stat_detail_image_count, stat_detail_click_count "
                 "FROM stat_details ORDER BY stat_type_id, stat_detail_dt, zone_id, banner_id");
  }

  Rows Query(const std::string& sql) {
    CAdoConnection connection;
    Connect(&connection);
    CAdoRecordset rs(&connection);
    Rows rows;
    EXPECT_TRUE(rs.Open(sql)) << sql;
    for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) {
      std::string row;
      for (int k = 0; k < rs.GetFieldCount(); ++k) {
        CDbValue value;
        rs.GetFieldValue(k, &value);
        if (k > 0) row += ' ';
        row += value.AsText();
      }
      rows.push_back(row);
    }
    return rows;
  }

  void Exec(const std::string& sql) {
    CAdoConnection connection;
    Connect(&connection);
    ASSERT_TRUE(connection.Execute(sql, nullptr, adCmdText)) << sql;
  }

  // The dump files in the service's directory, by name.
  std::vector<std::string> DumpFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TempDir())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("AdDump", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  int64_t DumpRecords(const std::string& name) const {
    std::error_code error;
    const auto size = fs::file_size(TempDir() + "/" + name, error);
    return error ? -1 : static_cast<int64_t>(size / kStatRecordBytes);
  }

  void WriteBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(TempDir() + "/" + name, std::ios::binary) << bytes;
  }

  void AddPageViews(int count, StatItem item) {
    for (int k = 0; k < count; ++k) m_stats->StatPageList().Append(item);
  }

  // Another connection takes the write lock of the tables: BEGIN IMMEDIATE
  // on the database file, a lock on stats on the server.
  void HoldTables(CAdoConnection* blocker) {
    Connect(blocker);
    ASSERT_TRUE(blocker->BeginTrans());
    if (IsPostgres()) {
      ASSERT_TRUE(blocker->Execute("LOCK TABLE stats IN EXCLUSIVE MODE", nullptr));
    }
  }

  // A flush of the page views on a thread of its own, returned once it has
  // taken the pending items; *flushed turns true when it is through.
  std::thread StartFlush(std::atomic<bool>* flushed) {
    std::thread flush([this, flushed] {
      m_stats->SaveStatPageList();
      *flushed = true;
    });
    while (m_stats->StatPageList().GetCount() != 0) std::this_thread::yield();
    return flush;
  }

  CFixedClock m_clock{CDateTime::FromParts(2024, 3, 5, 14, 37, 12)};
  std::unique_ptr<CPendingStatistics> m_stats;  // dump files in TempDir()
};

// The four object rows and the combination's row of one period, as Stats()
// and Details() show them.
Rows ObjectRows(int statType, const char* date, int page, int image = 0, int click = 0) {
  Rows rows;
  const int ids[] = {5, 7, 9, 11};
  for (int type = 1; type <= 4; ++type) {
    std::ostringstream row;
    row << ids[type - 1] << " " << type << " " << statType << " " << date << " " << page << " "
        << image << " " << click;
    rows.push_back(row.str());
  }
  return rows;
}

std::string DetailRow(int statType, const char* date, int page, int image = 0, int click = 0) {
  std::ostringstream row;
  row << "5 7 9 11 " << statType << " " << date << " " << page << " " << image << " " << click;
  return row.str();
}

Rows Join(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A dump record of `item`.
std::string Record(const StatItem& item) {
  std::string bytes;
  for (const int32_t id : {item.lZoneId, item.lCampId, item.lOrderId, item.lBannerId}) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF));
    }
  }
  return bytes;
}

constexpr const char* kDay = "2024-03-05 00:00:00";
constexpr const char* kHour = "2024-03-05 14:00:00";
constexpr StatItem kCombination{5, 7, 9, 11};

TEST_P(StatFlushTest, StatTypeChoosesThePeriodsWritten) {
  struct Case {
    int32_t statType;
    Rows stats;
    Rows details;
  };
  const Case cases[] = {
      {0, {}, {}},
      {1, ObjectRows(1, kDay, 3), {DetailRow(1, kDay, 3)}},
      {2, ObjectRows(2, kHour, 3), {DetailRow(2, kHour, 3)}},
      {3, Join(ObjectRows(1, kDay, 3), ObjectRows(2, kHour, 3)),
       {DetailRow(1, kDay, 3), DetailRow(2, kHour, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("StatType " + std::to_string(c.statType));
    Exec("DELETE FROM stats; DELETE FROM stat_details");
    m_stats->SetStatType(c.statType);
    AddPageViews(3, kCombination);
    EXPECT_EQ(m_stats->SaveStatPageList(), 1);
    EXPECT_EQ(m_stats->StatPageList().GetCount(), 0u);
    EXPECT_EQ(Stats(), c.stats);
    EXPECT_EQ(Details(), c.details);
  }
  EXPECT_TRUE(TakeLogLines().empty());
}

// Each kind writes its own count column; the three share the rows.
TEST_P(StatFlushTest, EachListWritesItsOwnCount) {
  m_stats->SetStatType(qvStatTypeDaily);
  m_stats->AddPageView(5, 7, 9, 11);
  for (int k = 0; k < 2; ++k) m_stats->AddImageCount(5, 7, 9, 11);
  for (int k = 0; k < 3; ++k) m_stats->AddClickCount(5, 7, 9, 11);
  m_stats->SaveStatPageList();
  m_stats->SaveStatImageList();
  m_stats->SaveStatClickList();
  EXPECT_EQ(Stats(), ObjectRows(1, kDay, 1, 2, 3));
  EXPECT_EQ(Details(), Rows{DetailRow(1, kDay, 1, 2, 3)});
}

// Two flushes in one hour add up; a flush after midnight starts the new
// day's rows, also for events of the old day's last minutes.
TEST_P(StatFlushTest, FlushesAddUpWithinTheirPeriods) {
  m_clock.Set(CDateTime::FromParts(2024, 3, 5, 23, 50, 0));
  AddPageViews(2, kCombination);
  m_stats->SaveStatPageList();
  AddPageViews(3, kCombination);
  m_clock.Set(CDateTime::FromParts(2024, 3, 5, 23, 55, 0));
  m_stats->SaveStatPageList();
  AddPageViews(1, kCombination);
  m_clock.Set(CDateTime::FromParts(2024, 3, 6, 0, 0, 1));
  m_stats->SaveStatPageList();

  EXPECT_EQ(Stats(), Join(Join(ObjectRows(1, "2024-03-05 00:00:00", 5),
                               ObjectRows(1, "2024-03-06 00:00:00", 1)),
                          Join(ObjectRows(2, "2024-03-05 23:00:00", 5),
                               ObjectRows(2, "2024-03-06 00:00:00", 1))));
  EXPECT_EQ(Details(), (Rows{DetailRow(1, "2024-03-05 00:00:00", 5),
                             DetailRow(1, "2024-03-06 00:00:00", 1),
                             DetailRow(2, "2024-03-05 23:00:00", 5),
                             DetailRow(2, "2024-03-06 00:00:00", 1)}));
}

// Another connection holds the tables while a flush writes; an event counted
// meanwhile is appended without waiting and goes out with the next flush.
TEST_P(StatFlushTest, AnItemAppendedDuringAFlushGoesOutWithTheNext) {
  m_stats->SetStatType(qvStatTypeDaily);
  AddPageViews(3, kCombination);
  CAdoConnection blocker;
  HoldTables(&blocker);
  std::atomic<bool> flushed{false};
  std::thread flush = StartFlush(&flushed);
  // The flush has taken the list; it cannot finish while the other
  // connection holds the tables, so this append comes during the flush.
  m_stats->AddPageView(1, 2, 3, 4);
  EXPECT_FALSE(flushed) << "the append does not wait for the flush";
  ASSERT_TRUE(blocker.RollbackTrans());
  flush.join();
  // The flush waited for the lock rather than giving up: its rows are in.

  EXPECT_EQ(Stats(), ObjectRows(1, kDay, 3));
  EXPECT_EQ(m_stats->StatPageList().GetCount(), 1u);
  m_stats->SaveStatPageList();
  EXPECT_EQ(Stats().size(), 8u);
  EXPECT_EQ(Details(), (Rows{"1 2 3 4 1 2024-03-05 00:00:00 1 0 0", DetailRow(1, kDay, 3)}));
}

// With the database out of reach the items go to the dump file and leave
// memory; a kill then loses none of them, and the first flush that reaches
// the database after a new start writes every count once and only then
// removes the file.
TEST_P(StatFlushTest, AFlushWithoutTheDatabaseKeepsTheItemsOnDisk) {
  m_stats->SetStatType(qvStatTypeDaily);
  AddPageViews(3, kCombination);
  SetDbSettings({ProviderName(), UnreachableConnectionString()});
  m_stats->SaveStatPageList();
  EXPECT_EQ(m_stats->StatPageList().GetCount(), 0u);
  EXPECT_EQ(DumpRecords("AdDump1.dat"), 3);
  const Rows lines = TakeLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "StatPageList: 3 items kept in the dump file for the next flush");
  AddPageViews(1, kCombination);
  m_stats->SaveStatPageList();
  EXPECT_EQ(DumpRecords("AdDump1.dat"), 4);

  // The process ends without a stop; a new one starts and flushes.
  m_stats.reset();
  CPendingStatistics restarted(TempDir(), qvStatTypeDaily);
  restarted.RestoreStatPageList();
  EXPECT_EQ(DumpRecords("AdDump1.dat"), 4) << "kept until a flush has written them";
  SetDbSettings({ProviderName(), ConnectionString()});
  restarted.SaveStatPageList();
  EXPECT_EQ(Stats(), ObjectRows(1, kDay, 4));
  EXPECT_EQ(Details(), Rows{DetailRow(1, kDay, 4)});
  EXPECT_TRUE(DumpFiles().empty());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM stat_flushes"), Rows{"0"});
  restarted.SaveStatPageList();
  EXPECT_EQ(Stats(), ObjectRows(1, kDay, 4));
}

// A file that a flush took holds counts that are in the database exactly
// when the flush's row is: a crash between the commit and the removal of
// the file, or a commit whose answer was lost, leaves both behind, and the
// next flush removes the file without counting it again.
TEST_P(StatFlushTest, AFileWhoseFlushCommittedIsNotCountedAgain) {
  m_stats->SetStatType(qvStatTypeDaily);
  const std::string record = Record(kCombination);
  WriteBytes("AdDump1.dat.00000000000000c1", record + record);  // written, not yet removed
  Exec("INSERT INTO stat_flushes (flush_id) VALUES ('00000000000000c1')");
  WriteBytes("AdDump1.dat.00000000000000c2", record);  // its flush did not commit
  AddPageViews(1, kCombination);
  m_stats->SaveStatPageList();
  EXPECT_EQ(Stats(), ObjectRows(1, kDay, 2));
  EXPECT_TRUE(DumpFiles().empty());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM stat_flushes"), Rows{"0"});
}

// A write that fails after others succeeded undoes them all: the next flush
// writes every count once.
TEST_P(StatFlushTest, AFailureInTheMiddleLeavesTheTablesAsTheyWere) {
  if (IsPostgres()) {
    Exec("CREATE FUNCTION refuse_zone_666() RETURNS trigger LANGUAGE plpgsql AS $$ "
         "BEGIN IF NEW.zone_id = 666 THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$; "
         "CREATE TRIGGER refuse BEFORE INSERT ON stat_details FOR EACH ROW "
         "EXECUTE FUNCTION refuse_zone_666()");
  } else {
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON stat_details WHEN NEW.zone_id = 666 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  m_stats->SetStatType(qvStatTypeDaily);
  AddPageViews(2, kCombination);
  AddPageViews(1, {666, 7, 9, 11});
  m_stats->SaveStatPageList();
  EXPECT_EQ(m_stats->StatPageList().GetCount(), 0u);
  EXPECT_TRUE(Stats().empty());
  EXPECT_TRUE(Details().empty());
  // Under the failed flush's name: its commit could have gone through unseen.
  const std::vector<std::string> files = DumpFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size(), std::string("AdDump1.dat.").size() + 16) << files[0];
  EXPECT_EQ(DumpRecords(files[0]), 3);

  Exec("DROP TRIGGER refuse" + std::string(IsPostgres() ? " ON stat_details" : ""));
  m_stats->SaveStatPageList();
  EXPECT_EQ(Stats(), (Rows{"5 1 1 2024-03-05 00:00:00 2 0 0", "666 1 1 2024-03-05 00:00:00 1 0 0",
                           "7 2 1 2024-03-05 00:00:00 3 0 0", "9 3 1 2024-03-05 00:00:00 3 0 0",
                           "11 4 1 2024-03-05 00:00:00 3 0 0"}));
  EXPECT_EQ(Details(), (Rows{DetailRow(1, kDay, 2), "666 7 9 11 1 2024-03-05 00:00:00 1 0 0"}));
  EXPECT_TRUE(DumpFiles().empty());
}

// One flush writes every key with one statement per table: many keys, rows
// already there beside new ones, zero and negative ids. Each row gets
// exactly the events of its own key for each period, and every row the
// flush touched gets a new write time, the others keep theirs.
TEST_P(StatFlushTest, EveryRowOfALargeFlushGetsExactlyItsOwnEvents) {
  m_stats->SetStatType(qvStatTypeDaily | qvStatTypeHourly);
  std::map<std::string, int> expected;  // "type id" and "zone camp order banner"
  const auto addEvents = [&](int first, int last, int repeat) {
    for (int k = first; k <= last; ++k) {
      const StatItem item{k % 50 - 10, 1000 + k % 120, 2000 + k % 60, 3000 + k};
      for (int n = 0; n < k % repeat + 1; ++n) {
        m_stats->StatPageList().Append(item);
        ++expected["1 " + std::to_string(item.lZoneId)];
        ++expected["2 " + std::to_string(item.lCampId)];
        ++expected["3 " + std::to_string(item.lOrderId)];
        ++expected["4 " + std::to_string(item.lBannerId)];
        ++expected[std::to_string(item.lZoneId) + " " + std::to_string(item.lCampId) + " " +
                   std::to_string(item.lOrderId) + " " + std::to_string(item.lBannerId)];
      }
    }
  };
  addEvents(0, 199, 5);
  m_stats->SaveStatPageList();
  Exec("UPDATE stats SET write_dt = '2000-01-01 00:00:00' WHERE object_type_id = 4 AND "
       "object_id < 3100");
  addEvents(150, 1499, 7);
  m_stats->SaveStatPageList();

  std::map<std::string, int> daily, hourly;
  for (const std::string& row :
       Query("SELECT object_type_id, object_id, stat_type_id, stat_dt, stat_page_count "
             "FROM stats")) {
    std::istringstream fields(row);
    std::string type, id, statType, date, time;
    int count = 0;
    fields >> type >> id >> statType >> date >> time >> count;
    EXPECT_EQ(date + " " + time, statType == "1" ? kDay : kHour) << row;
    (statType == "1" ? daily : hourly)[type + " " + id] = count;
  }
  for (const std::string& row :
       Query("SELECT zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_page_count "
             "FROM stat_details")) {
    std::istringstream fields(row);
    std::string zone, camp, order, banner, statType;
    int count = 0;
    fields >> zone >> camp >> order >> banner >> statType >> count;
    (statType == "1" ? daily : hourly)[zone + " " + camp + " " + order + " " + banner] = count;
  }
  EXPECT_EQ(daily, expected);
  EXPECT_EQ(hourly, expected);
  // Banners 3000..3099 had no event in the second flush.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM stats WHERE write_dt = '2000-01-01 00:00:00'"),
            Rows{"200"});
  EXPECT_TRUE(TakeLogLines().empty());
}

// A stop while a flush waits for the database puts what that flush holds on
// the disk at once, under the flush's name, and what is pending beside it.
// Whether the flush then commits, or dies with its connection (as a kill of
// the service ends its transaction), the next start writes every event
// once, and the files and marks go.
TEST_P(StatFlushTest, AStopPutsWhatAWaitingFlushHoldsOnTheDisk) {
  for (const bool commits : {true, false}) {
    SCOPED_TRACE(commits ? "the flush commits" : "the flush dies");
    Exec("DELETE FROM stats; DELETE FROM stat_details");
    m_stats = std::make_unique<CPendingStatistics>(TempDir(), qvStatTypeDaily);
    AddPageViews(3, kCombination);
    CAdoConnection blocker;
    HoldTables(&blocker);
    std::atomic<bool> flushed{false};
    std::thread flush = StartFlush(&flushed);
    AddPageViews(2, kCombination);

    m_stats->DumpAll();

    EXPECT_FALSE(flushed) << "the dump does not wait for the flush";
    const std::vector<std::string> files = DumpFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(DumpRecords("AdDump1.dat"), 2);
    EXPECT_EQ(DumpRecords(files[1]), 3) << files[1];
    if (commits) {
      ASSERT_TRUE(blocker.RollbackTrans());
    } else if (IsPostgres()) {
      // The flush's connection ends, as with the service's process.
      CAdoConnection killer;
      Connect(&killer);
      bool ended = false;
      for (int wait = 0; !ended; ++wait) {
        ASSERT_LT(wait, 6000) << "the flush never waited for the lock";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(killer.ForEachRow(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE wait_event_type = "
            "'Lock' AND datname = current_database() AND pid <> pg_backend_pid()",
            {}, [&](const std::vector<CDbValue>&) { return ended = true; }));
      }
    }
    flush.join();  // on the database file, the flush gives up after its busy wait
    blocker.Close();

    m_stats = std::make_unique<CPendingStatistics>(TempDir(), qvStatTypeDaily);
    m_stats->RestoreStatPageList();
    EXPECT_EQ(Stats(), ObjectRows(1, kDay, 5));
    EXPECT_EQ(Details(), Rows{DetailRow(1, kDay, 5)});
    EXPECT_TRUE(DumpFiles().empty());
    EXPECT_EQ(Query("SELECT COUNT(*) FROM stat_flushes"), Rows{"0"});
  }
}

// ---- The stop and flush protocol, walked through ----
//
// One flush of the page views, in a process of its own, meets a stop (the
// dump of what the lists and the flush hold), a kill (SIGKILL, for real) and
// the database's answer at every point it can meet them; then a new process
// starts (a new CPendingStatistics whose restore flushes the files) and the
// database must hold every count once. A flush holds no lock and waits for
// nothing at its steps (StatFlushStep), and between two steps it makes one
// move of the counts under the hold's lock, so a stop or a kill that comes
// while it waits on the database comes, as far as the counts can tell, at
// one of the steps.

// Where a stop or a kill comes: before the flush, at one of its steps, or
// after it returned.
enum class At { kNever, kBefore, kOpened, kFileTaken, kItemsHeld, kWritten, kCommitted, kSettled, kAfter };

At AtStep(StatFlushStep step) {
  return static_cast<At>(static_cast<int>(At::kOpened) + static_cast<int>(step));
}

const char* AtName(At at) {
  static const char* const kNames[] = {"never",   "before the flush", "opened", "file taken",
                                       "items held", "written",       "committed", "settled",
                                       "after the flush"};
  return kNames[static_cast<int>(at)];
}

// What the database makes of the flush: the step that fails (none: the
// commit goes through and is seen), and the points the flush reaches then.
struct CDatabaseAnswer {
  const char* name;
  std::optional<StatFlushStep> failing;
  std::vector<At> reached;
};

const std::vector<At> kEveryPoint = {At::kBefore,    At::kOpened,   At::kFileTaken,
                                     At::kItemsHeld, At::kWritten,  At::kCommitted,
                                     At::kSettled,   At::kAfter};
const CDatabaseAnswer kDatabaseAnswers[] = {
    {"the connection is lost", StatFlushStep::kOpened, {At::kBefore, At::kOpened, At::kAfter}},
    {"a write fails",
     StatFlushStep::kWritten,
     {At::kBefore, At::kOpened, At::kFileTaken, At::kItemsHeld, At::kWritten, At::kSettled,
      At::kAfter}},
    {"the commit goes through", std::nullopt, kEveryPoint},
    {"the commit goes through unseen", StatFlushStep::kCommitted, kEveryPoint},
};

struct CWalkCase {
  const CDatabaseAnswer* answer;
  At stop;  // the stop's first dump; its last ends the process unless killed
  At kill;
};

// Every case: a stop at any point or none, a kill at any point not before
// the stop or none, but not neither: a process that is neither stopped nor
// killed has not ended.
std::vector<CWalkCase> EveryWalkCase() {
  std::vector<CWalkCase> cases;
  for (const CDatabaseAnswer& answer : kDatabaseAnswers) {
    std::vector<At> stops{At::kNever};
    stops.insert(stops.end(), answer.reached.begin(), answer.reached.end());
    for (const At stop : stops) {
      std::vector<At> kills;
      if (stop != At::kNever) kills.push_back(At::kNever);
      for (const At kill : answer.reached) {
        if (stop == At::kNever || kill >= stop) kills.push_back(kill);
      }
      for (const At kill : kills) cases.push_back({&answer, stop, kill});
    }
  }
  return cases;
}

// The counts of the walk, one zone each, so that the database tells them
// apart.
struct CWalkGroup {
  int32_t zone;
  int count;
};
constexpr CWalkGroup kInDumpFile{1, 1};       // AdDump1.dat, from an earlier stop
constexpr CWalkGroup kInFailedFlush{2, 2};    // the file of a flush that did not commit
constexpr CWalkGroup kInWrittenFlush{3, 4};   // the file of a flush that did, not yet removed
constexpr CWalkGroup kPending{4, 8};          // in the list when the flush begins
constexpr CWalkGroup kCountedMeanwhile{5, 16};  // appended while the flush holds its items

void AddGroup(CPendingStatistics& stats, const CWalkGroup& group) {
  for (int k = 0; k < group.count; ++k) stats.AddPageView(group.zone, 7, 9, 11);
}

std::string GroupRecords(const CWalkGroup& group) {
  std::string bytes;
  for (int k = 0; k < group.count; ++k) bytes += Record({group.zone, 7, 9, 11});
  return bytes;
}

// The flushing process: runs the case and ends as it says, by SIGKILL or
// after the stop's last dump.
[[noreturn]] void RunWalkProcess(const std::string& dir, const CWalkCase& c) {
  CPendingStatistics stats(dir, qvStatTypeDaily);
  AddGroup(stats, kPending);
  const auto reach = [&](At at) {
    if (at == At::kItemsHeld) AddGroup(stats, kCountedMeanwhile);
    if (at == c.stop) stats.DumpAll();
    if (at == c.kill) raise(SIGKILL);
  };
  SetStatFlushProbe([&](StatFlushStep step, const std::string&) {
    reach(AtStep(step));
    return step != c.answer->failing;
  });
  reach(At::kBefore);
  stats.SaveStatPageList();
  reach(At::kAfter);
  stats.DumpStatPageList();
  _exit(0);
}

// Whether counts appended at `appended` must be in the database after the
// next start (otherwise they may be lost, never doubled): the process was
// not killed, or a stop put them on the disk before the kill, or the flush
// that took them returned.
bool MustArrive(const CWalkCase& c, At appended, bool takenByTheFlush) {
  if (c.kill == At::kNever) return true;
  if (c.stop != At::kNever && c.stop >= appended && c.stop <= c.kill) return true;
  return takenByTheFlush && c.kill == At::kAfter;
}

TEST_P(StatFlushTest, EveryInterleavingOfStopFlushCommitAndKillCountsEachEventOnce) {
  m_stats.reset();
  int walked = 0;
  for (const CWalkCase& c : EveryWalkCase()) {
    SCOPED_TRACE(std::string(c.answer->name) + ", stop " + AtName(c.stop) + ", kill " +
                 AtName(c.kill));
    Exec("DELETE FROM stats; DELETE FROM stat_details; DELETE FROM stat_flushes");
    const std::string dir = TempDir() + "/walk" + std::to_string(++walked);
    fs::create_directories(dir);
    std::ofstream(dir + "/AdDump1.dat", std::ios::binary) << GroupRecords(kInDumpFile);
    std::ofstream(dir + "/AdDump1.dat.00000000000000a1", std::ios::binary)
        << GroupRecords(kInFailedFlush);
    std::ofstream(dir + "/AdDump1.dat.00000000000000c1", std::ios::binary)
        << GroupRecords(kInWrittenFlush);
    Exec("INSERT INTO stat_flushes (flush_id) VALUES ('00000000000000c1')");

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RunWalkProcess(dir, c);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.kill == At::kNever) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }

    CPendingStatistics next(dir, qvStatTypeDaily);
    next.RestoreStatPageList();
    std::map<int32_t, int> counts;
    for (const std::string& row : Query("SELECT object_id, stat_page_count FROM stats WHERE "
                                        "object_type_id = 1 AND stat_type_id = 1")) {
      std::istringstream fields(row);
      int32_t zone = 0;
      fields >> zone >> counts[zone];
    }
    EXPECT_EQ(counts[kInDumpFile.zone], kInDumpFile.count);
    EXPECT_EQ(counts[kInFailedFlush.zone], kInFailedFlush.count);
    EXPECT_EQ(counts[kInWrittenFlush.zone], 0) << "counted a second time";
    const auto expectGroup = [&](const CWalkGroup& group, bool appended, bool mustArrive) {
      SCOPED_TRACE("zone " + std::to_string(group.zone));
      if (!appended) {
        EXPECT_EQ(counts[group.zone], 0);
      } else if (mustArrive) {
        EXPECT_EQ(counts[group.zone], group.count);
      } else {
        EXPECT_TRUE(counts[group.zone] == 0 || counts[group.zone] == group.count)
            << counts[group.zone];
      }
    };
    expectGroup(kPending, true, MustArrive(c, At::kBefore, true));
    const bool heldItems = std::find(c.answer->reached.begin(), c.answer->reached.end(),
                                     At::kItemsHeld) != c.answer->reached.end();
    expectGroup(kCountedMeanwhile, heldItems && (c.kill == At::kNever || c.kill >= At::kItemsHeld),
                MustArrive(c, At::kItemsHeld, false));
    EXPECT_TRUE(fs::is_empty(dir)) << "the next start leaves a dump file";
  }
}

// The one double count the protocol allows needs two faults: the answer of
// a commit that went through is lost, and then the disk refuses the
// flush's own file, which alone could have told the next flush through the
// flush's mark. The held items wait in memory, and the log and the system
// log say that the next flush counts them twice if the commit went through.
TEST_P(StatFlushTest, ACommitGoneThroughUnseenOnADiskThatRefusesSaysItCountsTwice) {
  m_stats->SetStatType(qvStatTypeDaily);
  AddPageViews(3, kCombination);
  std::string flushId;
  SetStatFlushProbe([&](StatFlushStep step, const std::string& id) {
    if (step != StatFlushStep::kCommitted) return true;
    flushId = id;
    fs::create_directories(TempDir() + "/AdDump1.dat." + id);  // the file cannot be made
    return false;
  });
  ::testing::internal::CaptureStdout();
  m_stats->SaveStatPageList();
  const std::string events = ::testing::internal::GetCapturedStdout();
  SetStatFlushProbe(nullptr);
  const std::string what = "items kept in memory for the next flush: the dump file " + TempDir() +
                           "/AdDump1.dat." + flushId +
                           " cannot be written (Is a directory); should the failed flush's commit "
                           "have gone through unseen (its id " + flushId +
                           " is then in stat_flushes), the next flush counts them twice";
  EXPECT_NE(events.find("Velmora: 3 StatPageList " + what), std::string::npos) << events;
  const Rows lines = TakeLogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "StatPageList: 3 " + what), lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_EQ(m_stats->StatPageList().GetCount(), 3u);
  EXPECT_EQ(Query("SELECT flush_id FROM stat_flushes"), Rows{flushId});
}

// A file system of `bytes` mounted on `dir` (made when missing) for the
// object's life: a disk that fills up for real. Needs root.
class CSmallDisk {
 public:
  CSmallDisk(const std::string& dir, size_t bytes) : m_dir(dir) {
    fs::create_directories(dir);
    const std::string options = "size=" + std::to_string(bytes);
    m_mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~CSmallDisk() {
    if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }

  // Takes the room left, in a file that Free() removes.
  void Fill() const {
    std::ofstream filler(m_dir + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  void Free() const { fs::remove(m_dir + "/filler"); }

 private:
  std::string m_dir;
  bool m_mounted = false;
};

// A flush on a full disk cannot write the database file nor the dump file:
// the counts wait in memory, and the system log (here the test's output, a
// plain process's events) says so, since the hourly log is on that disk
// too. The flush leaves no WAL index it could not build, which readers that
// cannot write it could not use; once there is room again, the next flush
// writes every count.
TEST_P(StatFlushTest, AFlushOnAFullDiskKeepsTheCountsInMemoryAndSaysSo) {
  if (IsPostgres()) GTEST_SKIP() << "the database file's disk";
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  const std::string dir = TempDir() + "/disk";
  CSmallDisk disk(dir, 1024 * 1024);
  ASSERT_TRUE(disk.Mounted()) << strerror(errno);
  const std::string database = dir + "/velmora.db";
  fs::copy_file(ConnectionString(), database);
  SetDbSettings({ProviderName(), database});
  CPendingStatistics stats(dir, qvStatTypeDaily);
  for (int k = 0; k < 3; ++k) stats.StatPageList().Append(kCombination);
  disk.Fill();

  ::testing::internal::CaptureStdout();
  stats.SaveStatPageList();
  const std::string events = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(events.find("Velmora: 3 StatPageList items kept in memory for the next flush: the "
                        "dump file " + dir + "/AdDump1.dat cannot be written (No space left on device)"),
            std::string::npos)
      << events;
  EXPECT_EQ(stats.StatPageList().GetCount(), 3u);
  EXPECT_FALSE(fs::exists(database + "-shm")) << "an unbuilt WAL index left behind";

  disk.Free();
  stats.SaveStatPageList();
  EXPECT_EQ(stats.StatPageList().GetCount(), 0u);
  CAdoConnection connection;
  ASSERT_TRUE(OpenServiceConnection(&connection));
  std::string zoneViews;
  EXPECT_TRUE(connection.ForEachRow(
      "SELECT stat_page_count FROM stats WHERE object_type_id = 1", {},
      [&](const std::vector<CDbValue>& row) {
        zoneViews += row[0].AsText();
        return true;
      }));
  EXPECT_EQ(zoneViews, "3");
}

VELMORA_INSTANTIATE_DB_TEST(StatFlushTest);

}  // namespace
}  // namespace velmora
