// The velmora program on PostgreSQL, stopped while the database holds a
// flush of its counts: the stop neither waits for the database nor loses
// a count, whether it ends by itself, is killed, or the flush commits on
// the way; the next start writes every count once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/service/service_control.h"
#include "service/pg_service_test_support.h"
#include "service/service_host_test_support.h"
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

  int64_t DumpFiles() {
    int64_t files = 0;
    for (const auto& entry : fs::directory_iterator(m_root.Path() + "/data")) {
      files += entry.path().filename().string().rfind("AdDump", 0) == 0 ? 1 : 0;
    }
    return files;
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

}  // namespace
}  // namespace velmora
