// The web host's connection to the service across the service's idle
// limit, end to end: the velmora program on the demo database with a short
// `RpcIdleSeconds`, and banner calls made as the web host makes them, on
// fibers of one of its I/O loops through the generated stubs. Each call is
// one attempt here, without the retry rule around it, so a call that
// failed into a retry would show as a failed attempt.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <boost/asio/post.hpp>

#include "platform/registry/registry.h"
#include "platform/rpc/rpc_binding.h"
#include "platform/rpc/rpc_client_transport.h"
#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/rpc/rpc_status.h"
#include "platform/web/io_loop.h"
#include "platform/web/io_loop_fibers.h"
#include "platform/web/off_loop_worker.h"
#include "service/host/service_host_test_support.h"
#include "shared/rpc/velmora_rpc_settings.h"
#include "shared/rpc/velmora_rpc_stubs.h"
#include "shared/rpc/velmora_rpc_test_support.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

// The service closes a connection that carried nothing for so long.
constexpr uint32_t kIdleSeconds = 1;

class ServiceIdleCloseTest : public RpcRootTest {
 protected:
  void SetUp() override {
    RpcRootTest::SetUp();
    PrepareDemoRoot(m_root);
    if (HasFatalFailure()) return;
    CRegistry registry = CRegistry::ForMachineRoot();
    ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kParametersKey, kRpcIdleSecondsValue, kIdleSeconds),
              RegStatus::kOk);
    const std::string out = m_root + "/log/velmora.out";
    ASSERT_EQ(WaitForExit(Spawn({VELMORA_BIN, "-RegServer"}, out, out, /*append=*/true)), 0);
    m_velmora = Spawn({VELMORA_BIN}, out, out, /*append=*/true);
    ASSERT_GT(m_velmora, 0);
    ASSERT_TRUE(WaitUntil([] { return RpcServerTest() == 0; })) << "velmora did not answer";
    SetRpcLoopHooks(IoLoopHooks());
    m_loopThread = std::thread([this] { m_loop->Run(); });
  }
  void TearDown() override {
    if (m_loopThread.joinable()) {
      boost::asio::post(m_loop->context(), [loop = m_loop.get()] { loop->StopAccepting(); });
      m_loopThread.join();
    }
    m_client.reset();
    m_loop.reset();
    SetRpcLoopHooks(nullptr);
    if (m_velmora > 0) {
      kill(m_velmora, SIGTERM);
      WaitForExit(m_velmora);
    }
    RpcRootTest::TearDown();
  }

  // One attempt of a banner call on a fiber of the loop: its status.
  int32_t BannerOnTheLoop() {
    std::atomic<bool> done{false};
    int32_t status = kRpcCallFailed;
    boost::asio::post(m_loop->context(), [&] {
      LoopFibers& fibers = m_loop->fibers();
      CLoopFiber* fiber = fibers.Take();
      RunAsFiberOf(&fibers, fiber, [&, fiber] {
        fiber->Start([&] {
          RpcString cookie = std::nullopt, image, redir, html;
          int32_t bannerType = 0;
          status = RpcGetBanner(*m_client, &cookie, kResultsPageId, 1, 1, &bannerType, &image, &redir, &html);
          done = true;
        });
      });
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); })) << "the banner call did not end";
    return status;
  }

  // Whether the service has closed this process's connections to it (the
  // loop's, and the one the test's check of the service left idle).
  static bool AllClosedByTheService() {
    const std::string endpoint = LocalEndpointPath(kVelmoraRpcLocalEndpoint);
    int found = 0;
    int open = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      sockaddr_un peer{};
      socklen_t size = sizeof peer;
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sun_family != AF_UNIX ||
          std::strncmp(peer.sun_path, endpoint.c_str(), sizeof peer.sun_path) != 0) {
        continue;
      }
      ++found;
      pollfd entry{fd, POLLRDHUP, 0};
      if (poll(&entry, 1, 0) != 1) ++open;
    }
    return found > 0 && open == 0;
  }

  pid_t m_velmora = -1;
  const StaticDirectories m_noFiles{};
  COffLoopWorker m_offLoop;
  std::unique_ptr<CIoLoop> m_loop = std::make_unique<CIoLoop>(m_noFiles, WallClock{}, &m_offLoop);
  std::unique_ptr<CRpcClientTransport> m_client =
      std::make_unique<CRpcClientTransport>(kVelmoraRpcVersion, &ResolveVelmoraRpcBindings);
  std::thread m_loopThread;
};

// The next banner after the service closed the loop's idle connection goes
// on a new connection in its first attempt: no failure, so no retry and no
// retry pause.
TEST_F(ServiceIdleCloseTest, TheFirstBannerAfterTheIdleCloseSucceedsAtOnce) {
  ASSERT_EQ(BannerOnTheLoop(), 0);
  ASSERT_TRUE(WaitUntil(&AllClosedByTheService)) << "the service kept the idle connection";
  EXPECT_EQ(BannerOnTheLoop(), 0);
}

}  // namespace
}  // namespace velmora
