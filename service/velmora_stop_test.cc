// The velmora program on PostgreSQL, stopped while the database holds a
// flush of its counts: the stop neither waits for the database nor loses
// a count, whether it ends by itself, is killed, or the flush commits on
// the way; the next start writes every count once. And stopped with counts
// pending, then started on another database and back: each count reaches
// the database it was counted for.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "service/host/service_host_test_support.h"
#include "service/pg_service_test_support.h"
#include "shared/db/ado_recordset.h"
#include "shared/rpc/velmora_rpc_stubs.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr int kClicks = 7;

class VelmoraStopTest : public CPgServiceTest {
 protected:
  // Started by the manager; returns once its start-up is through (the
  // dump files written, the model loaded).
  pid_t StartAndWait() {
    const size_t started = Occurrences(kStartUpDone);
    EXPECT_EQ(StartService(kVelmoraServiceName), ScStatus::kOk);
    EXPECT_TRUE(WaitUntil([&] { return Occurrences(kStartUpDone) > started; }));
    ServiceStatus status;
    EXPECT_EQ(QueryServiceStatus(kVelmoraServiceName, &status), ScStatus::kOk);
    return status.processId;
  }

  size_t Occurrences(const std::string& line) {
    const std::string log = HourlyLog(m_root.Path() + "/log");
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  }

  // Clicks of the daily zone rows of stats.
  std::string ClicksInDatabase() {
    return Value("SELECT COALESCE(SUM(stat_click_count), 0) FROM stats "
                 "WHERE object_type_id = 1 AND stat_type_id = 1");
  }

  // The dump files of every database.
  int64_t DumpFiles() {
    int64_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.Path() + "/data")) {
      files += entry.is_regular_file() && entry.path().filename().string().rfind("AdDump", 0) == 0;
    }
    return files;
  }

  void Stop(pid_t pid) {
    ServiceStatus status;
    ASSERT_EQ(ControlService(kVelmoraServiceName, SERVICE_CONTROL_STOP, &status), ScStatus::kOk);
    ASSERT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  }

  static constexpr const char* kStartUpDone = "Scheduler Procedure: StartScheduler()";
};

TEST_F(VelmoraStopTest, AStopWhileTheDatabaseHoldsAFlushLosesAndDoublesNothing) {
  enum class Then { kEndsByItself, kKilled, kFlushCommits };
  const struct {
    Then then;
    const char* name;
  } cases[] = {
      {Then::kEndsByItself, "the stop ends by itself while the flush waits"},
      {Then::kKilled, "the service is killed right after the stop control"},
      {Then::kFlushCommits, "the flush commits during the stop"},
  };
  int64_t counted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = StartAndWait();
    ASSERT_GT(pid, 0);
    for (int k = 0; k < kClicks; ++k) ASSERT_EQ(RpcAddClickCount(5, 5, 3, 5), 0);
    counted += kClicks;

    // A reload's flush waits for a lock on stats that this connection holds.
    CAdoConnection holder;
    ASSERT_TRUE(Open(holder).BeginTrans());
    ASSERT_TRUE(holder.Execute("LOCK TABLE stats IN EXCLUSIVE MODE", nullptr));
    std::thread reload([] { RpcReInitAllData(); });
    ASSERT_TRUE(WaitUntil([&] { return LockWaiters() == "1"; }));

    ServiceStatus status;
    ASSERT_EQ(ControlService(kVelmoraServiceName, SERVICE_CONTROL_STOP, &status), ScStatus::kOk);
    switch (c.then) {
      case Then::kEndsByItself:
        EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); })) << "the stop waits for the lock";
        // The stop ended the flush's statement: no backend of the gone
        // process waits on for the lock, to hold up the next start.
        EXPECT_EQ(LockWaiters(), "0");
        break;
      case Then::kKilled:
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
        break;
      case Then::kFlushCommits:
        holder.RollbackTrans();
        ASSERT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
        break;
    }
    holder.Close();
    reload.join();

    StartAndWait();
    EXPECT_EQ(ClicksInDatabase(), std::to_string(counted));
    EXPECT_EQ(DumpFiles(), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM stat_flushes"), "0");
    ASSERT_EQ(ControlService(kVelmoraServiceName, SERVICE_CONTROL_STOP, &status), ScStatus::kOk);
    ASSERT_TRUE(WaitUntil([&] { return QueryServiceStatus(kVelmoraServiceName, &status) ==
                                           ScStatus::kOk &&
                                       status.processId == 0; }));
  }
}

// The quick start switched from its SQLite file to a PostgreSQL database
// and back (the settings changed while the service is stopped, as
// `./run.sh --db` does), each time with clicks pending in the dump files
// of the database it leaves. Their zones exist in neither inventory: the
// counts go to the tables whatever their ids, so only the dump files' owner
// decides where they land.
TEST_F(VelmoraStopTest, ASwitchOfDatabaseLeavesEachCountToItsOwnDatabase) {
  PrepareDemoRoot(m_root.Path());
  if (HasFatalFailure()) return;
  struct CDatabase {
    const char* provider;
    std::string connectionString;
    int32_t zone;  // the zone its clicks are counted for
    int clicks;
  };
  const CDatabase sqlite{"SQLite", "velmora.db", 201, 3};
  const CDatabase pg{"PostgreSQL", m_connection, 202, 5};
  const auto use = [&](const CDatabase& database) {
    CRegistry registry = CRegistry::ForMachineRoot();
    ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kConnectionKey, "Provider",
                                   database.provider),
              RegStatus::kOk);
    ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kConnectionKey, "ConnectionString",
                                   database.connectionString),
              RegStatus::kOk);
  };
  // The clicks of `zone` that `database` holds.
  const auto clicksIn = [&](const CDatabase& database, int32_t zone) {
    CAdoConnection connection;
    connection.SetProvider(database.provider);
    EXPECT_TRUE(connection.Open(database.connectionString));
    return Value("SELECT COALESCE(SUM(stat_click_count), 0) FROM stats WHERE object_type_id = 1 "
                 "AND stat_type_id = 1 AND object_id = " + std::to_string(zone),
                 &connection);
  };
  const auto countAndStop = [&](const CDatabase& database, pid_t pid) {
    for (int k = 0; k < database.clicks; ++k) ASSERT_EQ(RpcAddClickCount(database.zone, 5, 3, 5), 0);
    Stop(pid);
  };

  use(sqlite);
  countAndStop(sqlite, StartAndWait());
  use(pg);
  pid_t pid = StartAndWait();
  EXPECT_EQ(Occurrences("hold 3 counts for another database (SQLite velmora.db): they wait for a "
                        "start on it"),
            1u);
  EXPECT_EQ(clicksIn(pg, sqlite.zone), "0");
  countAndStop(pg, pid);

  use(sqlite);
  pid = StartAndWait();
  EXPECT_EQ(clicksIn(sqlite, sqlite.zone), "3");
  EXPECT_EQ(clicksIn(sqlite, pg.zone), "0");
  Stop(pid);
  use(pg);
  StartAndWait();
  EXPECT_EQ(clicksIn(pg, pg.zone), "5");
  EXPECT_EQ(clicksIn(pg, sqlite.zone), "0");
  EXPECT_EQ(DumpFiles(), 0);
}

}  // namespace
}  // namespace velmora
