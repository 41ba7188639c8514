// The velmora program on PostgreSQL, started while its database server is
// down, as after a power cut when the service comes up before the server:
// it answers and counts at once, and serves the inventory once the server
// is up, with nobody asking for a reload.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "service/host/service_host_test_support.h"
#include "service/pg_service_test_support.h"
#include "shared/db/ado_recordset.h"
#include "shared/rpc/velmora_rpc_stubs.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr const char* kFirstRetryLine = "Load Retry: the database cannot be reached, try 1 in 10 seconds";

class VelmoraLateDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PreparePgDemoRoot(m_cluster, &m_connection);
    if (HasFatalFailure()) return;
    fs::create_directories(m_root.Path() + "/log");
  }

  void TearDown() override {
    if (m_pid > 0) kill(m_pid, SIGKILL);
    if (m_pid > 0) WaitForExit(m_pid);
  }

  // Registered as a plain process and started in the background.
  void StartVelmora() {
    const std::string out = m_root.Path() + "/velmora.out";
    const std::string err = m_root.Path() + "/velmora.err";
    ASSERT_EQ(WaitForExit(Spawn({VELMORA_BIN, "-RegServer"}, out, err)), 0);
    m_pid = Spawn({VELMORA_BIN}, out, err);
    ASSERT_GT(m_pid, 0);
  }

  // The html of zone 7, which only the model knows.
  static std::string ModelBannerHtml() {
    RpcString cookie, image, redir, html;
    int32_t bannerTypeId = 0;
    if (RpcGetBannerEx(&cookie, std::string("sports_results_top_banner"), 1, &bannerTypeId, &image,
                       &redir, &html) != 0) {
      return "";
    }
    return html.value_or("");
  }

  // Clicks of the daily zone rows of stats.
  int64_t ClicksInDatabase() {
    CAdoConnection connection;
    connection.SetProvider("PostgreSQL");
    CAdoRecordset rs(&connection);
    CDbValue value;
    if (!connection.Open(m_connection) ||
        !rs.Open("SELECT COALESCE(SUM(stat_click_count), 0) FROM stats "
                 "WHERE object_type_id = 1 AND stat_type_id = 1") ||
        rs.IsEOF() || !rs.GetFieldValue(0, &value)) {
      return -1;
    }
    return std::stoll(value.AsText());
  }

  CTempMachineRoot m_root;
  testing::CPgTestCluster m_cluster;
  std::string m_connection;
  pid_t m_pid = -1;
};

TEST_F(VelmoraLateDatabaseTest, ServesTheInventoryOnceTheServerComesUp) {
  m_cluster.StopServer();
  const steady_clock::time_point started = steady_clock::now();
  StartVelmora();
  ASSERT_TRUE(WaitUntil([] { return RpcServerTest() == 0; }));
  EXPECT_EQ(ModelBannerHtml(), "");
  EXPECT_EQ(RpcAddClickCount(5, 5, 3, 5), 0);

  // The server comes up once the service has found it down.
  ASSERT_TRUE(WaitUntil([this] {
    return HourlyLog(m_root.Path() + "/log").find(kFirstRetryLine) != std::string::npos;
  }));
  std::string error;
  ASSERT_TRUE(m_cluster.Start(&error)) << error;
  // The first retry comes ten seconds after the start; the short back-off
  // lasts a minute.
  ASSERT_TRUE(WaitUntil([] { return !ModelBannerHtml().empty(); }, seconds(60)));
  EXPECT_LT(steady_clock::now() - started, seconds(30));
  EXPECT_EQ(RpcServerTest(), 0);

  ASSERT_EQ(kill(m_pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(m_pid), 0);
  m_pid = -1;
  // The click counted while the server was down is written once: by a flush,
  // or into the dump file at the stop.
  EXPECT_EQ(ClicksInDatabase() + DumpRecords(m_root.Path(), kStatClickDumpFile), 1);
  const std::string log = HourlyLog(m_root.Path() + "/log");
  EXPECT_NE(log.find("Load Retry: the data is loaded at try "), std::string::npos) << log;
  EXPECT_NE(ReadFile(m_root.Path() + "/velmora.out").find("The database answers"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora
