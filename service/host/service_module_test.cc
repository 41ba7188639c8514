// CServiceModule in this process: the monitor's quiet period, the control
// handler, and a start and stop of Run with pending statistics.
#include "service/host/service_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "service/host/service_host_test_support.h"
#include "shared/db/ado_connection.h"

namespace velmora {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(ServiceModuleTest, AnotherSignalWithinTheQuietPeriodStartsItAgain) {
  CTempMachineRoot root;
  constexpr milliseconds kQuiet{1000};
  CServiceModule module(kQuiet);
  ASSERT_TRUE(module.StartMonitor());

  ASSERT_TRUE(module.RaiseShutdownSignal());
  // The monitor took the signal once it clears the activity flag: its quiet
  // period runs from there.
  ASSERT_TRUE(WaitUntil([&] { return !module.m_bActivity.load(); }));
  const steady_clock::time_point second = steady_clock::now();
  ASSERT_TRUE(module.RaiseShutdownSignal());

  ASSERT_TRUE(WaitUntil([&] { return module.QuitPostedAt().has_value(); }));
  EXPECT_GE(*module.QuitPostedAt() - second, kQuiet);
  // The loop ends once: the signal is closed with the quit message.
  EXPECT_FALSE(module.RaiseShutdownSignal());
}

TEST(ServiceModuleTest, HandlerPausesContinuesAndWarnsOfUnknownControls) {
  CTempMachineRoot root;
  CServiceModule module;
  const struct {
    uint32_t control;
    bool paused;
    const char* output;
  } cases[] = {
      {SERVICE_CONTROL_PAUSE, true, ""},     {SERVICE_CONTROL_INTERROGATE, true, ""},
      {129, true, "Bad service request\n"},  {SERVICE_CONTROL_CONTINUE, false, ""},
      {200, false, "Bad service request\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "control " << c.control);
    ::testing::internal::CaptureStdout();
    module.Handler(c.control);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(module.m_bPaused.load(), c.paused);
    EXPECT_FALSE(module.m_bActivity.load());
  }
}

class ServiceModuleRunTest : public RunningModuleTest {};

off_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// A stop writes nothing to the database: the stop control puts what is
// pending into the dump files before it returns, and the next start writes
// them before it loads the model.
TEST_F(ServiceModuleRunTest, AStopDumpsWhatIsPendingAndTheNextStartWritesIt) {
  const std::string imageDump = DemoDumpFolder(m_root.Path()) + "/" + kStatImageDumpFile;
  const std::string clickDump = DemoDumpFolder(m_root.Path()) + "/" + kStatClickDumpFile;
  const auto clicksWritten = [this] {
    CAdoConnection connection;
    EXPECT_TRUE(connection.SetProvider("SQLite"));
    EXPECT_TRUE(connection.Open(m_root.Path() + "/data/velmora.db"));
    int64_t clicks = -1;
    connection.ForEachRow(
        "SELECT COALESCE(SUM(stat_click_count), 0) FROM stats WHERE object_type_id = 1 AND "
        "stat_type_id = 1",
        {}, [&](const std::vector<CDbValue>& row) {
          clicks = row[0].AsLong();
          return true;
        });
    return clicks;
  };
  EXPECT_EQ(Procedures().RpcAddImageCount(1, 1, 1, 1), 0);
  EXPECT_EQ(Procedures().RpcAddClickCount(5, 5, 3, 5), 0);
  EXPECT_EQ(Procedures().RpcAddClickCount(5, 5, 3, 5), 0);
  Module().Handler(SERVICE_CONTROL_STOP);
  EXPECT_EQ(FileSize(imageDump), 16);
  EXPECT_EQ(FileSize(clickDump), 32);
  EXPECT_TRUE(WaitUntil([this] { return Module().RpcServer().RpcState() == kRpcStateStopped; }));
  ASSERT_TRUE(WaitForRunToEnd());
  EXPECT_FALSE(Module().LeftWorkRunning());
  EXPECT_EQ(FileSize(imageDump), 16);
  EXPECT_EQ(FileSize(clickDump), 32);
  EXPECT_EQ(clicksWritten(), 0);

  m_module = std::make_unique<CServiceModule>(kShortQuietPeriod);
  m_module->m_bService = false;
  m_run = std::thread([this] { m_module->Run(); });
  ASSERT_TRUE(WaitUntil([this] { return m_module->m_nModelState.load() == kModelStateReady; }));
  EXPECT_EQ(FileSize(imageDump), -1);
  EXPECT_EQ(FileSize(clickDump), -1);
  EXPECT_EQ(clicksWritten(), 2);
}

// A call of RpcServerShutdown stops the RPC server for good: the service
// says that it no longer answers.
TEST_F(ServiceModuleRunTest, ARemoteRpcServerShutdownIsToldBesideTheState) {
  EXPECT_EQ(Module().Life().GetState(), CServiceLife::State::kServing);
  EXPECT_EQ(Procedures().RpcServerShutdown(), 0);
  EXPECT_EQ(Module().RpcServer().RpcState(), kRpcStateStopped);
  EXPECT_EQ(Module().Life().GetState(), CServiceLife::State::kNotAnswering);
  EXPECT_EQ(Module().Life().StatusText(), "not answering: a call of RpcServerShutdown stopped its RPC server");
}

// A start while the database cannot be reached: the service answers and
// counts from the first moment, and loads its data once the database is
// there, without anyone asking for a reload.
class ServiceModuleLateDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareDemoRoot(m_root.Path());
    if (HasFatalFailure()) return;
    // The service's database goes missing until the test brings it back.
    std::filesystem::rename(Database(), Database() + ".later");
    // Where the retries are told.
    std::filesystem::create_directories(m_root.Path() + "/log");
  }

  void TearDown() override {
    if (m_run.joinable()) {
      m_module->Handler(SERVICE_CONTROL_STOP);
      m_run.join();
    }
  }

  void StartModule(const CRetryBackOff& backOff) {
    m_module = std::make_unique<CServiceModule>(milliseconds(100), CServiceLifeTimes{backOff});
    m_module->m_bService = false;
    m_run = std::thread([this] { m_module->Run(); });
    // The retry starts once the scheduler runs, just after the model state
    // says ready.
    ASSERT_TRUE(WaitUntil([this] {
      return m_module->m_nModelState.load() == kModelStateReady &&
             m_module->RpcServer().RpcState() == kRpcStateStarted && m_module->IsLoadRetrying();
    }));
  }

  std::string Database() const { return m_root.Path() + "/data/velmora.db"; }

  // The html of zone 7, which only the model knows.
  std::string ModelBannerHtml() {
    RpcString cookie, image, redir, html;
    int32_t bannerTypeId = 0;
    EXPECT_EQ(m_module->Procedures().RpcGetBannerEx(&cookie, "sports_results_top_banner", 1,
                                                    &bannerTypeId, &image, &redir, &html),
              0);
    return html.value_or("");
  }

  CTempMachineRoot m_root;
  std::unique_ptr<CServiceModule> m_module;
  std::thread m_run;
};

TEST_F(ServiceModuleLateDatabaseTest, LoadsTheDataOnceTheDatabaseAnswers) {
  StartModule({milliseconds(50), 2, milliseconds(100)});
  EXPECT_EQ(m_module->Procedures().RpcServerTest(), 0);
  EXPECT_EQ(ModelBannerHtml(), "");
  // Running is not serving, and the service says so.
  EXPECT_EQ(m_module->Life().GetState(), CServiceLife::State::kLoading);
  EXPECT_EQ(m_module->Life().StatusText().rfind("loading its data since ", 0), 0u);
  EXPECT_NE(m_module->Life().StatusText().find("; the last try: the database cannot be reached, tried again"),
            std::string::npos)
      << m_module->Life().StatusText();
  EXPECT_EQ(m_module->Procedures().RpcAddClickCount(5, 5, 3, 5), 0);
  // Past the short tries: the long back-off still comes round (the wait
  // before try 4 follows try 3, the first after a long delay).
  ASSERT_TRUE(WaitUntil([this] {
    return HourlyLog(m_root.Path() + "/log").find("try 4 in") != std::string::npos;
  }));
  EXPECT_TRUE(m_module->IsLoadRetrying());

  std::filesystem::rename(Database() + ".later", Database());
  ASSERT_TRUE(WaitUntil([this] { return !m_module->IsLoadRetrying(); }));
  EXPECT_NE(ModelBannerHtml(), "");
  EXPECT_EQ(m_module->Life().GetState(), CServiceLife::State::kServing);
  EXPECT_EQ(m_module->Life().StatusText(), "");
  // The default-banner cache, empty at the start, is there too.
  m_module->m_bPaused = true;
  RpcString cookie, image, redir, html;
  int32_t bannerTypeId = 0;
  EXPECT_EQ(m_module->Procedures().RpcGetBanner(&cookie, 1, 1, 1, &bannerTypeId, &image, &redir,
                                                &html),
            0);
  EXPECT_NE(html.value_or(""), "");
  m_module->m_bPaused = false;
  // The retry wrote no statistics: the click still waits for the flush.
  EXPECT_EQ(m_module->PendingStatistics().StatClickList().GetCount(), 1u);
}

// A reload while the database is away fails and says so; the model in
// service keeps answering, and the load is tried again until it succeeds.
TEST_F(ServiceModuleLateDatabaseTest, AFailedReloadKeepsTheDataAndIsTriedAgain) {
  StartModule({milliseconds(50), 2, milliseconds(100)});
  std::filesystem::rename(Database() + ".later", Database());
  ASSERT_TRUE(WaitUntil([this] { return !m_module->IsLoadRetrying(); }));
  const std::string served = ModelBannerHtml();
  ASSERT_NE(served, "");

  std::filesystem::rename(Database(), Database() + ".later");
  EXPECT_EQ(m_module->Procedures().RpcReInitAllData(), E_FAIL);
  EXPECT_EQ(ModelBannerHtml(), served);
  EXPECT_TRUE(m_module->IsLoadRetrying());

  {
    CAdoConnection edit;
    ASSERT_TRUE(edit.SetProvider("SQLite"));
    ASSERT_TRUE(edit.Open(Database() + ".later"));
    ASSERT_TRUE(edit.Execute("UPDATE banners SET banner_html = 'Fresh' WHERE banner_id = 1",
                             nullptr));
  }
  std::filesystem::rename(Database() + ".later", Database());
  ASSERT_TRUE(WaitUntil([this] { return !m_module->IsLoadRetrying(); }));
  EXPECT_EQ(ModelBannerHtml(), "Fresh");
  EXPECT_EQ(m_module->Procedures().RpcReInitAllData(), 0);
}

TEST_F(ServiceModuleLateDatabaseTest, AStopEndsTheWaitForTheNextTry) {
  StartModule({std::chrono::minutes(10), 1, std::chrono::minutes(10)});
  const steady_clock::time_point stop = steady_clock::now();
  m_module->Handler(SERVICE_CONTROL_STOP);
  m_run.join();
  EXPECT_LT(steady_clock::now() - stop, std::chrono::seconds(30));
  EXPECT_FALSE(m_module->IsLoadRetrying());
}

TEST(RetryTimerTest, WaitsShortThenLongUntilAnAttemptSucceeds) {
  CRetryTimer retry({milliseconds(1), 2, milliseconds(3)});
  std::mutex mutex;
  std::vector<std::pair<int, long long>> waits;
  std::vector<int> attempts;
  ASSERT_TRUE(retry.Start(
      [&](int n) {
        std::lock_guard<std::mutex> lock(mutex);
        attempts.push_back(n);
        return n == 4;
      },
      [&](int n, milliseconds delay) {
        std::lock_guard<std::mutex> lock(mutex);
        waits.emplace_back(n, delay.count());
      }));
  ASSERT_TRUE(WaitUntil([&] { return !retry.IsRetrying(); }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(waits, (std::vector<std::pair<int, long long>>{{1, 1}, {2, 1}, {3, 3}, {4, 3}}));
  }
  // A later failure starts the retries again; once stopped, nothing starts
  // them.
  ASSERT_TRUE(retry.Start([](int) { return true; }, [](int, milliseconds) {}));
  ASSERT_TRUE(WaitUntil([&] { return !retry.IsRetrying(); }));
  retry.Stop();
  EXPECT_FALSE(retry.Start([](int) { return true; }, [](int, milliseconds) {}));
}

}  // namespace
}  // namespace velmora
