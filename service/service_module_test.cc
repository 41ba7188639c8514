// CServiceModule in this process: the monitor's quiet period, the control
// handler, and a start and stop of Run with pending statistics.
#include "service/service_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "service/service_host_test_util.h"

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
  std::this_thread::sleep_for(kQuiet / 2);
  const steady_clock::time_point second = steady_clock::now();
  ASSERT_TRUE(module.RaiseShutdownSignal());
  // Had the first quiet period already ended, this test would prove nothing.
  ASSERT_FALSE(module.QuitPostedAt().has_value()) << "the test thread was too slow";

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
      {128, true, "Bad service request\n"},  {SERVICE_CONTROL_CONTINUE, false, ""},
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

// Pending events go to the dump files at stop and come back at the next
// start, which deletes the files.
TEST_F(ServiceModuleRunTest, StopDumpsPendingStatisticsAndTheNextStartRestoresThem) {
  EXPECT_EQ(Procedures().RpcAddImageCount(1, 1, 1, 1), 0);
  EXPECT_EQ(Procedures().RpcAddClickCount(5, 5, 3, 5), 0);
  EXPECT_EQ(Procedures().RpcAddClickCount(5, 5, 3, 5), 0);
  Module().Handler(SERVICE_CONTROL_STOP);
  EXPECT_EQ(Module().RpcServer().RpcState(), kRpcStateStopped);  // at once
  ASSERT_TRUE(WaitForRunToEnd());

  const std::string imageDump = m_root.Path() + "/" + kStatImageDumpFile;
  const std::string clickDump = m_root.Path() + "/" + kStatClickDumpFile;
  EXPECT_EQ(FileSize(imageDump), 16);
  EXPECT_EQ(FileSize(clickDump), 32);

  m_module = std::make_unique<CServiceModule>(kShortQuietPeriod);
  m_module->m_bService = false;
  m_run = std::thread([this] { m_module->Run(); });
  ASSERT_TRUE(WaitUntil([this] { return m_module->m_nModelState.load() == kModelStateReady; }));
  EXPECT_EQ(FileSize(imageDump), -1);
  EXPECT_EQ(FileSize(clickDump), -1);
  EXPECT_EQ(Module().PendingStatistics().StatImageList().GetCount(), 1u);
  EXPECT_EQ(Module().PendingStatistics().StatClickList().GetCount(), 2u);
}

}  // namespace
}  // namespace velmora
