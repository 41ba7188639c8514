// webhost under a crowd from one client address holding far more
// connections than the per-address cap lets in (wrk -c10000 from one
// machine, a proxy gone wild): what is over the cap is refused at once, the
// connections let in are served, and a browser on another address goes on
// getting its banners and files as though only the connections let in
// were there. The yardstick is measured in the same run, on the same cores:
// the other address's answers beside a crowd of as many connections as the
// cap lets in, which keeps the host as busy and is refused nothing.
// Meant for an optimized build on cores of its own (label "load": CI runs
// it in the release tree, alone).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/http_server.h"
#include "tests/support/extension_test_support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing_support::CExtensionHostTest;
using testing_support::CScriptedHandler;
using testing_support::kBrowserAgent;

// The crowds over the cap: as many connections from 127.0.0.1 at once.
constexpr int kCrowds[] = {2000, 10000};
// The yardstick's crowd: as many as the cap lets in.
constexpr int kYardstickCrowd = static_cast<int>(kDefaultMaxConnectionsPerAddress);
// The largest crowd's, and what the test process needs besides.
constexpr rlim_t kDescriptorsNeeded = 10000 + 512;
constexpr int kCrowdThreads = 2;
constexpr int kCrowdNice = 10;
// How long the other address is measured beside each crowd.
constexpr auto kProbeTime = 2s;
// How much slower the other address may be answered beside a crowd over the
// cap than beside the yardstick's: the crowd's refusals cost the host
// little, while an address that held the loops left the others seconds
// without an answer, thousands of times the yardstick.
constexpr int kP99OverYardstick = 4;
// An answer that has not come by then is lost; never a speed target.
constexpr int kLostAnswerSeconds = 20;

// Whether the soft descriptor limit holds `needed`, raising it as far as
// the hard limit allows. A child started afterwards inherits it.
bool RaiseDescriptorLimit(rlim_t needed, rlimit* limit) {
  if (getrlimit(RLIMIT_NOFILE, limit) != 0) return false;
  if (limit->rlim_cur >= needed) return true;
  limit->rlim_cur = limit->rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit->rlim_max);
  return setrlimit(RLIMIT_NOFILE, limit) == 0 && limit->rlim_cur >= needed;
}

std::string RequestFor(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + kBrowserAgent + "\r\n\r\n";
}

// How long the answer at the front of `received` is; 0 while it is not all there.
size_t WholeAnswerBytes(const std::string& received) {
  const size_t headerEnd = received.find("\r\n\r\n");
  if (headerEnd == std::string::npos) return 0;
  size_t length = 0;
  for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
    const size_t at = received.find(name);
    if (at != std::string::npos && at < headerEnd) {
      length = std::strtoul(received.c_str() + at + std::strlen(name), nullptr, 10);
    }
  }
  const size_t whole = headerEnd + 4 + length;
  return received.size() >= whole ? whole : 0;
}

// `connections` keep-alive connections from 127.0.0.1, each asking for
// `target` again as soon as its answer is in, and connecting anew at once
// when the host closes or resets it, as wrk does: the connections over the
// cap come back as fast as they are refused.
class CCrowd {
 public:
  CCrowd(uint16_t port, int connections, std::string target) : m_port(port), m_request(RequestFor(target)) {
    for (int t = 0; t < kCrowdThreads; ++t) {
      const int share = connections / kCrowdThreads + (t < connections % kCrowdThreads ? 1 : 0);
      m_threads.emplace_back([this, share] { Run(share); });
    }
  }
  ~CCrowd() {
    m_stop = true;
    for (std::thread& thread : m_threads) thread.join();
  }
  CCrowd(const CCrowd&) = delete;
  CCrowd& operator=(const CCrowd&) = delete;

  long answered() const { return m_answered; }
  long dropped() const { return m_dropped; }  // closed or reset by the host
  bool failed() const { return m_failed; }    // a socket could not be made

 private:
  struct Member {
    int fd = -1;
    bool connecting = false;
    std::string received;
  };

  void Run(int connections) {
    // The crowd stands for clients on other machines: it comes for the
    // host's connections, not for the cores it shares here with the host
    // and the other address, so it yields them (on two cores, at equal
    // priority, its threads alone would hold the other address back).
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kCrowdNice);
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Member> members(static_cast<size_t>(connections));
    for (size_t i = 0; i < members.size(); ++i) Open(poller, &members[i], i);
    epoll_event events[256];
    while (!m_stop) {
      const int ready = epoll_wait(poller, events, 256, 50);
      for (int e = 0; e < ready; ++e) {
        const size_t i = events[e].data.u64;
        OnEvent(poller, &members[i], i, events[e].events);
      }
    }
    for (Member& member : members) {
      if (member.fd >= 0) close(member.fd);
    }
    close(poller);
  }

  void Open(int poller, Member* member, size_t index) {
    member->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (member->fd < 0) {
      m_failed = true;
      return;
    }
    int one = 1;
    setsockopt(member->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    member->connecting = true;
    member->received.clear();
    if (connect(member->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
      // Out of local ports for a moment: the next round tries again.
      ++m_dropped;
    }
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    event.data.u64 = index;
    epoll_ctl(poller, EPOLL_CTL_ADD, member->fd, &event);
  }

  void Reopen(int poller, Member* member, size_t index) {
    ++m_dropped;
    close(member->fd);
    Open(poller, member, index);
  }

  void OnEvent(int poller, Member* member, size_t index, uint32_t events) {
    if (member->connecting) {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(member->fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0 || (events & (EPOLLERR | EPOLLHUP)) != 0) return Reopen(poller, member, index);
      if ((events & EPOLLOUT) == 0) return;
      member->connecting = false;
      epoll_event event{};
      event.events = EPOLLIN | EPOLLRDHUP;
      event.data.u64 = index;
      epoll_ctl(poller, EPOLL_CTL_MOD, member->fd, &event);
      if (!Ask(member)) return Reopen(poller, member, index);
      return;
    }
    char buffer[4096];
    for (;;) {
      const ssize_t got = recv(member->fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        member->received.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return Reopen(poller, member, index);  // closed or reset
    }
    while (const size_t whole = WholeAnswerBytes(member->received)) {
      member->received.erase(0, whole);
      ++m_answered;
      if (!Ask(member)) return Reopen(poller, member, index);
    }
  }

  bool Ask(Member* member) {
    return send(member->fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(m_request.size());
  }

  const uint16_t m_port;
  const std::string m_request;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_answered{0};
  std::atomic<long> m_dropped{0};
  std::atomic<bool> m_failed{false};
  std::vector<std::thread> m_threads;
};

// A browser on 127.0.0.2 asking the same target again and again on a kept
// connection, timing each answer.
class CProbe {
 public:
  CProbe(uint16_t port, std::string target) : m_port(port), m_request(RequestFor(target)) { Connect(); }
  ~CProbe() { close(m_fd); }
  CProbe(const CProbe&) = delete;
  CProbe& operator=(const CProbe&) = delete;

  // The status line and body of one answer; how long it took into *took.
  // Empty when none came whole.
  std::string Ask(std::chrono::steady_clock::duration* took) {
    const auto start = std::chrono::steady_clock::now();
    std::string answer = AskOnce();
    if (answer.empty()) {
      // The host may close a kept connection; a browser opens another.
      Connect();
      answer = AskOnce();
    }
    *took = std::chrono::steady_clock::now() - start;
    return answer;
  }

 private:
  void Connect() {
    if (m_fd >= 0) close(m_fd);
    m_received.clear();
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{kLostAnswerSeconds, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &source.sin_addr);
    bind(m_fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }

  std::string AskOnce() {
    if (send(m_fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(m_request.size())) {
      return "";
    }
    size_t whole = 0;
    while ((whole = WholeAnswerBytes(m_received)) == 0) {
      char buffer[4096];
      const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
      if (got <= 0) return "";
      m_received.append(buffer, static_cast<size_t>(got));
    }
    const size_t bodyStart = m_received.find("\r\n\r\n") + 4;
    std::string answer =
        m_received.substr(0, m_received.find("\r\n")) + " " + m_received.substr(bodyStart, whole - bodyStart);
    m_received.erase(0, whole);
    return answer;
  }

  const uint16_t m_port;
  const std::string m_request;
  int m_fd = -1;
  std::string m_received;
};

std::chrono::milliseconds P99(std::vector<std::chrono::steady_clock::duration> took) {
  if (took.empty()) return std::chrono::milliseconds::max();
  std::sort(took.begin(), took.end());
  const size_t at = (took.size() * 99 + 99) / 100 - 1;
  return std::chrono::ceil<std::chrono::milliseconds>(took[at]);
}

class AddressCapLoadTest : public CExtensionHostTest {
 protected:
  std::map<std::string, std::string> Extensions() const override { return {{"libtessik.so", TESSIK_PATH}}; }
  void PrepareWeb() override { testing_support::WriteFile(m_root + "/web/static.txt", "static"); }

  void SetUp() override {
    // Raised before webhost starts, which inherits it.
    m_enoughDescriptors = RaiseDescriptorLimit(kDescriptorsNeeded, &m_limit);
    CExtensionHostTest::SetUp();
  }

  rlimit m_limit{};
  bool m_enoughDescriptors = false;
};

// The other address's answers beside one crowd: a banner and a file in
// turn.
struct CProbeFigures {
  std::vector<std::chrono::steady_clock::duration> took;  // banners and files
  int wrong = 0;                                          // answers lost or not the request's own
  std::chrono::milliseconds P99() const { return velmora::P99(took); }
  void Print(const char* crowd, int connections) const {
    std::printf("%s of %d: other address: %zu banners and files, p99 %lld ms\n", crowd, connections, took.size(),
                static_cast<long long>(P99().count()));
  }
};

CProbeFigures ProbeFor(CProbe& banner, CProbe& file, std::chrono::steady_clock::duration time) {
  CProbeFigures figures;
  std::chrono::steady_clock::duration took{};
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    if (banner.Ask(&took) != "HTTP/1.1 200 OK page 7") ++figures.wrong;
    figures.took.push_back(took);
    if (file.Ask(&took) != "HTTP/1.1 200 OK static") ++figures.wrong;
    figures.took.push_back(took);
  }
  return figures;
}

// The other address's answers beside a crowd the cap lets in whole, every
// connection answered.
CProbeFigures Yardstick(uint16_t port, CProbe& banner, CProbe& file) {
  CCrowd crowd(port, kYardstickCrowd, "/static.txt");
  EXPECT_TRUE(WaitUntil([&] { return crowd.answered() >= kYardstickCrowd; }, std::chrono::seconds(20)))
      << "answered " << crowd.answered();
  CProbeFigures yardstick = ProbeFor(banner, file, kProbeTime);
  EXPECT_EQ(yardstick.wrong, 0) << "answers lost or wrong on the other address beside the yardstick's crowd";
  yardstick.Print("yardstick, a crowd", kYardstickCrowd);
  return yardstick;
}

TEST_F(AddressCapLoadTest, ACrowdOverItsCapIsRefusedWhileOtherAddressesAreServed) {
  if (!m_enoughDescriptors) {
    GTEST_SKIP() << "needs a descriptor limit of " << kDescriptorsNeeded << ", the hard limit is "
                 << m_limit.rlim_max;
  }
  m_handler.SetBannerAnswer({.html = CScriptedHandler::kPageIdMarkup});
  CProbe banner(m_port, "/tessik.dll?GetBanner?PageId=7");
  CProbe file(m_port, "/static.txt");
  // The first calls load the extension and connect each loop to the service.
  std::chrono::steady_clock::duration took{};
  ASSERT_EQ(banner.Ask(&took), "HTTP/1.1 200 OK page 7");
  ASSERT_EQ(file.Ask(&took), "HTTP/1.1 200 OK static");

  // A p99 under a millisecond reads as one.
  const auto bound = [&](std::chrono::milliseconds p99) { return std::max(p99, 1ms) * kP99OverYardstick; };

  for (const int connections : kCrowds) {
    SCOPED_TRACE(std::to_string(connections) + " connections from one address");
    // The yardstick, just before: a crowd the cap lets in whole, every
    // connection answered.
    const CProbeFigures yardstick = Yardstick(m_port, banner, file);
    CCrowd crowd(m_port, connections, "/static.txt");
    // The crowd fills its cap and keeps coming back for more.
    ASSERT_TRUE(WaitUntil([&] { return crowd.answered() > 0 && crowd.dropped() > connections; },
                          std::chrono::seconds(20)))
        << "answered " << crowd.answered() << ", refused " << crowd.dropped();
    const long crowdAnsweredBefore = crowd.answered();
    const CProbeFigures figures = ProbeFor(banner, file, kProbeTime);
    const long crowdAnswered = crowd.answered() - crowdAnsweredBefore;
    EXPECT_FALSE(crowd.failed());
    EXPECT_EQ(figures.wrong, 0) << "answers lost or wrong on the other address";
    EXPECT_LE(figures.P99(), bound(yardstick.P99())) << "the other address's answers against the yardstick's";
    // The connections let in are served meanwhile, not starved by the
    // refusals: a crowd that yields its cores may wait for them a while.
    EXPECT_TRUE(WaitUntil([&] { return crowd.answered() > crowdAnsweredBefore; }, std::chrono::seconds(20)))
        << "the connections let in got no answer";
    std::printf("crowd of %d: %ld answers/s to the crowd, %ld refused or closed\n", connections,
                crowdAnswered / static_cast<long>(kProbeTime.count()), crowd.dropped());
    figures.Print("crowd", connections);
    ASSERT_TRUE(m_webhost->Running()) << "webhost ended: " << m_webhost->Stop();
  }
}

}  // namespace
}  // namespace velmora
