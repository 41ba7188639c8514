// The web host against a service that stops answering, is killed and comes
// back, end to end: webhost loading the built libtessik.so, the velmora
// program on the demo database, browsers on sockets of their own. Whatever
// befell the service, every I/O loop of the web host serves banners again
// once it is back, and the web host ends when it is told to.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/web/site_config.h"
#include "service/host/service_host_test_support.h"
#include "shared/rpc/velmora_rpc_stubs.h"
#include "tests/support/extension_test_support.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing_support::CWebHostChild;

// db/common/demo.sql: the sports results page's top banner, whose HTML
// links its click through the counting extension.
constexpr const char* kBannerRequest = "/tessik.dll?GetBanner?PageId=4&PagePositionId=1&ContextType=html";
constexpr const char* kBannerMark = "/corvane.dll?AddClickCount?7/7/2/1/";

// One browser's request, written whole on a connection of its own at once,
// its answer read when the test asks for it.
class CBrowserRequest {
 public:
  CBrowserRequest(uint16_t port, const std::string& pathAndQuery, const std::string& cookie = "") {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::string request = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " +
                          testing_support::kBrowserAgent + "\r\nConnection: close\r\n";
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    request += "\r\n";
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = send(m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }
  ~CBrowserRequest() { close(m_fd); }
  CBrowserRequest(const CBrowserRequest&) = delete;
  CBrowserRequest& operator=(const CBrowserRequest&) = delete;

  // The whole answer, up to the web host's close.
  std::string Answer() {
    std::string answer;
    char chunk[4096];
    pollfd entry{m_fd, POLLIN, 0};
    while (poll(&entry, 1, 30000) == 1) {
      const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      answer.append(chunk, static_cast<size_t>(n));
    }
    return answer;
  }

 private:
  int m_fd = -1;
};

// A machine root with the demo database, webhost with Tessik on web/, and
// the service running; each banner request waits for the service
// `budgetMs` (the host's default when 0).
class ServiceBreaksTest : public RpcRootTest {
 protected:
  explicit ServiceBreaksTest(uint32_t budgetMs = 0) : m_budgetMs(budgetMs) {}

  void SetUp() override {
    RpcRootTest::SetUp();
    PrepareDemoRoot(m_root);
    if (HasFatalFailure()) return;
    fs::create_directories(m_root + "/lib");
    fs::create_symlink(TESSIK_PATH, m_root + "/lib/libtessik.so");
    if (m_budgetMs != 0) {
      CRegistry registry = CRegistry::ForMachineRoot();
      ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kWebSitesKey, "ServiceCallTimeout", m_budgetMs),
                RegStatus::kOk);
    }
    m_webhost = std::make_unique<CWebHostChild>(m_root + "/web");
    m_port = m_webhost->WaitForPort();
    ASSERT_NE(m_port, 0) << "webhost did not start";
    ASSERT_EQ(WaitForExit(SpawnVelmora({"-RegServer"})), 0);
    StartVelmora();
  }
  void TearDown() override {
    if (m_velmora > 0) kill(m_velmora, SIGCONT);
    if (m_webhost) {
      EXPECT_EQ(m_webhost->Stop(), 0) << "webhost did not stop cleanly";
    }
    m_webhost.reset();
    if (m_velmora > 0) {
      kill(m_velmora, SIGTERM);
      WaitForExit(m_velmora);
    }
    RpcRootTest::TearDown();
  }

  pid_t SpawnVelmora(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VELMORA_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = m_root + "/log/velmora.out";
    return Spawn(argv, out, out, /*append=*/true);
  }
  void StartVelmora() {
    m_velmora = SpawnVelmora({});
    ASSERT_GT(m_velmora, 0);
    ASSERT_TRUE(WaitUntil([] { return RpcServerTest() == 0; })) << "velmora did not answer";
  }
  // Returns once every thread of the service has stopped.
  void StopVelmora() {
    ASSERT_EQ(kill(m_velmora, SIGSTOP), 0);
    ASSERT_TRUE(WaitUntil([&] { return AllThreadsStopped(m_velmora); })) << "the service did not stop";
  }

  // So many connections that the kernel, which spreads them over the web
  // host's loops, leaves none of a machine's loops without one.
  static constexpr int kEveryLoop = 64;

  // Banners asked for on `count` connections of their own: how many of
  // them came.
  int BannersOnNewConnections(int count) {
    int served = 0;
    for (int i = 0; i < count; ++i) {
      served += CBrowserRequest(m_port, kBannerRequest).Answer().find(kBannerMark) != std::string::npos ? 1 : 0;
    }
    return served;
  }

  const uint32_t m_budgetMs;
  std::unique_ptr<CWebHostChild> m_webhost;
  uint16_t m_port = 0;
  pid_t m_velmora = -1;
};

// The web host, stopped while the service does not answer, ends by its
// stop: its loops wait neither for the answers that its banners gave up on
// nor for the service.
TEST_F(ServiceBreaksTest, TheWebHostEndsByItsStopWhileTheServiceIsStopped) {
  // Every loop has its connection to the service open.
  ASSERT_EQ(BannersOnNewConnections(kEveryLoop), kEveryLoop);
  StopVelmora();
  const std::string answer = CBrowserRequest(m_port, kBannerRequest).Answer();
  EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
  EXPECT_EQ(answer.find(kBannerMark), std::string::npos) << "a banner from a stopped service";
  EXPECT_EQ(m_webhost->Stop(), 0) << "the web host waited for the stopped service";
}

// Banners whose requests fill the web host's connections to the service
// while it is stopped, so that each loop holds requests the service's
// socket took only part of, when the service is killed. Each waits long
// enough for the service to be killed meanwhile.
class KilledServiceTest : public ServiceBreaksTest {
 protected:
  KilledServiceTest() : ServiceBreaksTest(10000) {}
};

TEST_F(KilledServiceTest, EveryLoopServesAgainOnceTheServiceIsBack) {
  ASSERT_EQ(BannersOnNewConnections(kEveryLoop), kEveryLoop);
  StopVelmora();
  const std::string cookie = "filler=" + std::string(12 * 1024, 'c');
  std::vector<std::unique_ptr<CBrowserRequest>> held;
  const unsigned loops = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < 32 * loops; ++i) {
    held.push_back(std::make_unique<CBrowserRequest>(m_port, kBannerRequest, cookie));
  }
  // The requests have reached the stopped service's sockets once what
  // they hold stops growing.
  int64_t unread = -1;
  ASSERT_TRUE(WaitUntil([&] {
    const int64_t now = UnreadSocketBytes(m_velmora);
    const bool settled = now > 0 && now == unread;
    unread = now;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return settled;
  })) << "the requests did not reach the service";
  ASSERT_EQ(kill(m_velmora, SIGKILL), 0);
  EXPECT_EQ(WaitForExit(m_velmora), 128 + SIGKILL);
  m_velmora = -1;
  for (const auto& request : held) {
    const std::string answer = request->Answer();
    EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer.substr(0, 200);
  }

  StartVelmora();
  EXPECT_EQ(BannersOnNewConnections(kEveryLoop), kEveryLoop) << "a loop no longer reaches the service";
}

}  // namespace
}  // namespace velmora
