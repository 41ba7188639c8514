// Delivery and counting under a crowd, with webhost's I/O loops squeezed
// onto fewer cores than there are loops (as when the host shares its cores
// with the service, or the machine is busy): every loop thread is then
// preempted now and then in the middle of a call. Whatever the scheduler
// does, every request gets its own answer, no loop loses its thread and
// the host stays up. Meant for an optimized build, where the races such
// preemption exposes show; CI runs it there, alone (label "load").
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/web/site_config.h"
#include "tests/support/extension_test_support.h"

namespace velmora {
namespace {

using testing_support::CExtensionHostTest;
using testing_support::CScriptedHandler;
using testing_support::kBrowserAgent;

constexpr int kConnections = 256;
constexpr int kRequestsPerConnection = 10;
constexpr int kClientThreads = 16;
constexpr int kRounds = 8;
// The banners' service budget: no crowded machine reaches it.
constexpr uint32_t kServiceBudgetMs = 10000;
// How long a client waits for an answer before it counts it as lost: twice
// the budget, beyond which the host answers even a banner the service never
// chose, so only a lost answer trips it; never a speed target.
constexpr int kLostAnswerSeconds = 2 * kServiceBudgetMs / 1000;
// Every connection of every round, and more.
constexpr uint32_t kAddressCapForTheCrowd = 4 * kRounds * kConnections;

// Pins every thread of process `pid` to `cores`; threads it makes later
// inherit the mask. False when a thread could not be pinned.
bool PinProcess(pid_t pid, const cpu_set_t& cores) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool all = true;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (sched_setaffinity(tid, sizeof cores, &cores) != 0 && errno != ESRCH) all = false;
  }
  closedir(dir);
  return all;
}

// A keep-alive HTTP connection of the crowd, with blocking reads bounded
// by kLostAnswerSeconds.
class CrowdConnection {
 public:
  explicit CrowdConnection(uint16_t port) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{kLostAnswerSeconds, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_open = connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~CrowdConnection() { close(m_fd); }
  CrowdConnection(const CrowdConnection&) = delete;
  CrowdConnection& operator=(const CrowdConnection&) = delete;

  bool Send(const std::string& target) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " +
                                kBrowserAgent + "\r\n\r\n";
    m_open = m_open && send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(request.size());
    return m_open;
  }

  // The status line's code and the body of the next answer; status 0 when
  // none came whole.
  std::pair<int, std::string> Read() {
    size_t headerEnd = std::string::npos;
    while (m_open && (headerEnd = m_in.find("\r\n\r\n")) == std::string::npos) Receive();
    if (headerEnd == std::string::npos) return {0, ""};
    const std::string header = m_in.substr(0, headerEnd + 4);
    size_t length = 0;
    for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
      const size_t at = header.find(name);
      if (at != std::string::npos) length = std::strtoul(header.c_str() + at + std::strlen(name), nullptr, 10);
    }
    while (m_open && m_in.size() < header.size() + length) Receive();
    if (m_in.size() < header.size() + length) return {0, ""};
    std::string body = m_in.substr(header.size(), length);
    m_in.erase(0, header.size() + length);
    const int status = header.size() > 12 ? std::atoi(header.c_str() + 9) : 0;
    return {status, std::move(body)};
  }

 private:
  void Receive() {
    char buffer[4096];
    const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      m_open = false;
      return;
    }
    m_in.append(buffer, static_cast<size_t>(got));
  }

  int m_fd = -1;
  bool m_open = false;
  std::string m_in;
};

class CrowdOnFewCoresTest : public CExtensionHostTest {
 protected:
  std::map<std::string, std::string> Extensions() const override {
    return {{"libtessik.so", TESSIK_PATH}, {"libcorvane.so", CORVANE_PATH}};
  }
  void PrepareWeb() override {
    testing_support::WriteFile(m_root + "/web/static.txt", "static");
    // The crowd asks whether each answer reaches its own request, not how
    // fast: a crowded machine may take longer than a banner's usual budget,
    // and an answer cut by the budget is empty.
    CRegistry registry = CRegistry::ForMachineRoot();
    ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kWebSitesKey, "ServiceCallTimeout", kServiceBudgetMs),
              RegStatus::kOk);
    // The crowd stands for as many clients. All come from 127.0.0.1, and a
    // connection of one round holds its address's slot until the host's
    // loop has seen it close, which on a crowded core may come after the
    // next round connects: the per-address cap (address_cap_load_test.cc)
    // would refuse what this test asks to be answered.
    ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kWebSitesKey, "MaxConnectionsPerAddress",
                                  kAddressCapForTheCrowd),
              RegStatus::kOk);
  }

  // webhost made one loop for each core it may run on; from now on all of
  // them share half as many (at least one, and fewer than the loops), with
  // the service beside them.
  void SqueezeLoops() {
    cpu_set_t usable;
    ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
    const int loops = CPU_COUNT(&usable);
    ASSERT_GE(loops, 2) << "needs two cores for fewer cores than loops";
    cpu_set_t squeezed;
    CPU_ZERO(&squeezed);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < std::max(1, loops / 2); ++cpu) {
      if (!CPU_ISSET(cpu, &usable)) continue;
      CPU_SET(cpu, &squeezed);
      ++kept;
    }
    ASSERT_TRUE(PinProcess(m_webhost->Pid(), squeezed));
    // The service (this process) shares them too, as it does in production.
    ASSERT_TRUE(PinProcess(getpid(), squeezed));
  }

  // One crowd: kConnections connections, each asking kRequestsPerConnection
  // times, all waiting at once; a quarter of them count clicks, the others
  // ask banners each for a page of its own. The answers that were not what
  // their own request asked for.
  int CrowdRound(int round) {
    const std::string click =
        "/corvane.dll?" + TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "http://t.example/");
    std::atomic<int> wrong{0};
    std::mutex firstWrongLock;
    std::string firstWrong;
    std::vector<std::thread> clients;
    for (int t = 0; t < kClientThreads; ++t) {
      clients.emplace_back([&, t] {
        constexpr int kEach = kConnections / kClientThreads;
        std::vector<std::unique_ptr<CrowdConnection>> connections;
        for (int i = 0; i < kEach; ++i) connections.push_back(std::make_unique<CrowdConnection>(m_port));
        for (int request = 0; request < kRequestsPerConnection; ++request) {
          std::vector<std::string> expected(kEach);
          for (int i = 0; i < kEach; ++i) {
            const int id = 1 + (round * kConnections + t * kEach + i) * kRequestsPerConnection + request;
            const bool counts = i % 4 == 0;
            expected[i] = counts ? "302" : "200 page " + std::to_string(id);
            if (!connections[i]->Send(counts ? click : "/tessik.dll?GetBanner?PageId=" + std::to_string(id))) {
              expected[i] = "sent";
            }
          }
          for (int i = 0; i < kEach; ++i) {
            const auto [status, body] = connections[i]->Read();
            const std::string got = status == 302 ? "302" : std::to_string(status) + " " + body;
            if (got == expected[i]) continue;
            if (wrong++ == 0) {
              std::lock_guard<std::mutex> hold(firstWrongLock);
              firstWrong = "expected \"" + expected[i] + "\", got \"" + got + "\"";
            }
          }
        }
      });
    }
    for (std::thread& client : clients) client.join();
    if (wrong > 0) ADD_FAILURE() << "first wrong answer: " << firstWrong;
    return wrong;
  }

  // Whether a fresh connection to every loop gets its answer: the kernel
  // spreads new connections over the loops' listeners, so a loop that lost
  // its thread leaves some of them unanswered.
  int UnansweredFreshConnections(int count) {
    int unanswered = 0;
    for (int i = 0; i < count; ++i) {
      CrowdConnection connection(m_port);
      const auto [status, body] = connection.Send("/static.txt") ? connection.Read() : std::pair<int, std::string>{};
      if (status != 200 || body != "static") ++unanswered;
    }
    return unanswered;
  }
};

TEST_F(CrowdOnFewCoresTest, EveryRequestIsAnsweredAndTheHostStaysUp) {
  m_handler.SetBannerAnswer({.html = CScriptedHandler::kPageIdMarkup});
  // The first calls load the extensions and connect each loop to the service.
  ASSERT_EQ(testing_support::HttpGet(Url("/tessik.dll?GetBanner?PageId=1")).body, "page 1");
  SqueezeLoops();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(CrowdRound(round), 0) << "answers missing or not the request's own";
    ASSERT_TRUE(m_webhost->Running()) << "webhost ended: " << m_webhost->Stop();
    EXPECT_EQ(UnansweredFreshConnections(64), 0);
  }
}

}  // namespace
}  // namespace velmora
