// The velmora program on PostgreSQL whose start-up load the database holds
// (another connection locks a table it reads): the load ends by its
// deadline, or by a cancel on the server, the log says which, the state
// says meanwhile that the service loads and how the last try ended, and
// the next try loads everything once the database lets it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "service/pg_service_test_support.h"
#include "shared/rpc/velmora_rpc_stubs.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class VelmoraLoadDeadlineTest : public CPgServiceTest {
 protected:
  std::string Query() {
    const std::string out = m_root.Path() + "/query.out";
    RunProgram({VELMORA_SC_BIN, "query", kVelmoraServiceName}, out, out);
    return ReadFile(out);
  }

  bool LogHas(const std::string& line) {
    return WaitUntil([&] { return HourlyLog(m_root.Path() + "/log").find(line) != std::string::npos; });
  }
};

TEST_F(VelmoraLoadDeadlineTest, AHeldLoadEndsSaysWhatEndedItAndIsTriedAgain) {
  const struct {
    const char* name;
    uint32_t timeoutSeconds;
    bool cancelOnTheServer;
    const char* ended;  // as the log and the state say it
  } cases[] = {
      {"its deadline passes", 2, false, "the load timed out after 2 seconds"},
      {"the server cancels its statement", 300, true, "the load was cancelled on the database"},
  };
  CRegistry registry = CRegistry::ForMachineRoot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kParametersKey, kLoadTimeoutSecondsValue,
                                  c.timeoutSeconds),
              RegStatus::kOk);
    CAdoConnection holder;
    ASSERT_TRUE(Open(holder).BeginTrans());
    // A table the model's load reads and the default banners do not.
    ASSERT_TRUE(holder.Execute("LOCK TABLE page_categories IN ACCESS EXCLUSIVE MODE", nullptr));

    ASSERT_EQ(StartService(kVelmoraServiceName), ScStatus::kOk);
    ASSERT_TRUE(WaitUntil([&] { return LockWaiters() == "1"; }));
    EXPECT_EQ(Query().rfind("4 running, loading its data since ", 0), 0u);
    if (c.cancelOnTheServer) {
      EXPECT_EQ(Value("SELECT COUNT(pg_cancel_backend(pid)) FROM pg_stat_activity "
                      "WHERE wait_event_type = 'Lock' AND datname = current_database()"),
                "1");
    }
    ASSERT_TRUE(LogHas(std::string("Load Retry: ") + c.ended + ", try 1 in 10 seconds"));
    // The statement ended on the server too: nothing waits there for the lock.
    EXPECT_EQ(LockWaiters(), "0");
    const std::string state = Query();
    EXPECT_EQ(state.rfind("4 running, loading its data since ", 0), 0u) << state;
    EXPECT_NE(state.find(std::string("; the last try: ") + c.ended + ", tried again"), std::string::npos)
        << state;

    // Once the lock goes, the next try loads everything.
    ASSERT_TRUE(holder.RollbackTrans());
    ASSERT_TRUE(LogHas("Load Retry: the data is loaded at try 1"));
    EXPECT_EQ(Query(), "4 running\n");
    RpcString cookie, image, redir, html;
    int32_t bannerTypeId = 0;
    EXPECT_EQ(RpcGetBannerEx(&cookie, std::string("sports_results_top_banner"), 1, &bannerTypeId, &image,
                             &redir, &html),
              0);
    EXPECT_NE(html.value_or(""), "") << "zone 7 is served from the model";

    ServiceStatus status;
    ASSERT_EQ(ControlService(kVelmoraServiceName, SERVICE_CONTROL_STOP, &status), ScStatus::kOk);
    ASSERT_TRUE(WaitUntil([&] {
      return QueryServiceStatus(kVelmoraServiceName, &status) == ScStatus::kOk && status.processId == 0;
    }));
    fs::remove_all(m_root.Path() + "/log");
    fs::create_directories(m_root.Path() + "/log");
  }
}

}  // namespace
}  // namespace velmora
