// The connection a loop's fibers share with the service, on its own: the
// client's calls made on fibers of a real I/O loop (the web host's), against
// a scripted service on a local socket whose every step the test holds back
// or lets go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <boost/asio/post.hpp>

#include "platform/rpc/rpc_binding.h"
#include "platform/rpc/rpc_client_transport.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/rpc/rpc_status.h"
#include "platform/web/http_server.h"
#include "platform/web/io_loop.h"
#include "platform/web/io_loop_fibers.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

constexpr RpcInterfaceVersion kVersion{1, 2};
constexpr uint16_t kEcho = 1;

// A socket closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// The service's end: a listening local socket that accepts, greets and
// answers only when the test says so.
class ScriptedService {
 public:
  ScriptedService() : m_listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = LocalEndpointPath("Velmora");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::memcpy(address.sun_path, path.data(), path.size());
    EXPECT_EQ(bind(m_listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(m_listener.get(), 16), 0);
  }

  // Whether a client's connection waits to be accepted.
  bool Pending() const {
    pollfd entry{m_listener.get(), POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
  }
  int Accept() { return accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC); }

  static void Send(int fd, RpcFrameType type, uint16_t opnum, uint32_t callId, const std::string& payload,
                   RpcInterfaceVersion version = {0, 0}) {
    RpcFrameHeader header;
    header.versionMajor = version.major;
    header.versionMinor = version.minor;
    header.type = type;
    header.opnum = opnum;
    header.callId = callId;
    header.payloadBytes = static_cast<uint32_t>(payload.size());
    const RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
    std::string frame(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    frame += payload;
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  }

  // Reads `count` request frames (each with its payload), or fewer when
  // the client sends no more for a while.
  static std::vector<std::pair<RpcFrameHeader, std::string>> ReadRequests(int fd, size_t count) {
    std::vector<std::pair<RpcFrameHeader, std::string>> requests;
    std::string in;
    while (requests.size() < count) {
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 20000) != 1) break;
      char chunk[4096];
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      in.append(chunk, static_cast<size_t>(n));
      while (in.size() >= kRpcFrameHeaderBytes) {
        RpcFrameHeader header;
        if (DecodeFrameHeader(reinterpret_cast<const uint8_t*>(in.data()), kRpcMaxPayloadBytes, &header) !=
            RpcFrameError::kNone) {
          return requests;
        }
        if (in.size() < kRpcFrameHeaderBytes + header.payloadBytes) break;
        requests.emplace_back(header, in.substr(kRpcFrameHeaderBytes, header.payloadBytes));
        in.erase(0, kRpcFrameHeaderBytes + header.payloadBytes);
      }
    }
    return requests;
  }

 private:
  Fd m_listener;
};

// One I/O loop on a thread of its own, with the web host's fibers and hooks;
// each call runs on a fiber of it.
class RpcLoopConnectionTest : public ::testing::Test {
 protected:
  struct Outcome {
    std::atomic<bool> done{false};
    int32_t status = kRpcCallFailed;
    std::string reply;
  };

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "rpcloop.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
    SetRpcLoopHooks(IoLoopHooks());
    m_service = std::make_unique<ScriptedService>();
    m_loopThread = std::thread([this] { m_loop->Run(); });
  }

  void TearDown() override {
    StopLoop();
    m_client.reset();
    m_loop.reset();
    SetServiceCallDeadline(kDefaultServiceCallDeadline);
    SetRpcLoopHooks(nullptr);
    unsetenv("VELMORA_ROOT");
    std::filesystem::remove_all(m_root);
  }

  // Starts each call of `texts` on a fiber of its own, all in one turn of
  // the loop; true once that turn has ended, so the loop went on with its
  // work while the calls wait.
  bool CallInOneTurn(const std::vector<std::string>& texts, std::vector<Outcome>* outcomes) {
    std::atomic<bool> turnEnded{false};
    boost::asio::post(m_loop->context(), [&] {
      for (size_t i = 0; i < texts.size(); ++i) {
        Outcome* outcome = &(*outcomes)[i];
        LoopFibers& fibers = m_loop->fibers();
        CLoopFiber* fiber = fibers.Take();
        RunAsFiberOf(&fibers, fiber, [&, fiber, outcome, text = texts[i]] {
          fiber->Start([this, outcome, text] {
            outcome->status = m_client->Call(kEcho, text, &outcome->reply);
            outcome->done = true;
          });
        });
      }
      turnEnded = true;
    });
    return WaitUntil([&] { return turnEnded.load(); });
  }

  void StopLoop() {
    if (!m_loopThread.joinable()) return;
    boost::asio::post(m_loop->context(), [loop = m_loop.get()] { loop->StopAccepting(); });
    m_loopThread.join();
  }

  // The client's end of its connection to the service: the socket whose
  // peer is the service's endpoint; -1 when none is open.
  static int ClientSocket() {
    const std::string endpoint = LocalEndpointPath("Velmora");
    for (int fd = 0; fd < 1024; ++fd) {
      sockaddr_un peer{};
      socklen_t size = sizeof peer;
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sun_family != AF_UNIX) continue;
      if (std::strncmp(peer.sun_path, endpoint.c_str(), sizeof peer.sun_path) == 0) return fd;
    }
    return -1;
  }

  static bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

  static bool AllDone(const std::vector<Outcome>& outcomes) {
    for (const Outcome& outcome : outcomes) {
      if (!outcome.done) return false;
    }
    return true;
  }

  std::string m_root;
  std::unique_ptr<ScriptedService> m_service;
  const StaticDirectories m_noFiles{};
  std::unique_ptr<CIoLoop> m_loop = std::make_unique<CIoLoop>(m_noFiles, WallClock{});
  std::unique_ptr<CRpcClientTransport> m_client = std::make_unique<CRpcClientTransport>(
      kVersion, [](CRpcBindingSet* found) {
        found->bindings = {LocalBinding("Velmora")};
        return kRpcOk;
      });
  std::thread m_loopThread;
};

// The first call opens the loop's connection and waits for the greeting
// without holding the loop; a call made meanwhile queues behind the opening
// instead of opening a connection of its own, and both requests leave on
// the one connection once it is open.
TEST_F(RpcLoopConnectionTest, CallsWhileTheConnectionOpensQueueBehindItOnOneConnection) {
  // Far beyond how long the service below takes: the calls must not end
  // by their deadline here, however slow the machine.
  SetServiceCallDeadline(std::chrono::minutes(1));
  std::vector<Outcome> outcomes(2);
  ASSERT_TRUE(CallInOneTurn({"first", "second"}, &outcomes));
  EXPECT_FALSE(outcomes[0].done);
  EXPECT_FALSE(outcomes[1].done);

  ASSERT_TRUE(WaitUntil([&] { return m_service->Pending(); }));
  const Fd connection(m_service->Accept());
  ASSERT_GE(connection.get(), 0);
  ScriptedService::Send(connection.get(), RpcFrameType::kAccepted, 0, 0, "");

  const auto requests = ScriptedService::ReadRequests(connection.get(), 2);
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& [header, payload] : requests) {
    EXPECT_EQ(header.type, RpcFrameType::kRequest);
    EXPECT_EQ(header.opnum, kEcho);
    // Answered last first: the answers find their calls by call id.
  }
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    ScriptedService::Send(connection.get(), RpcFrameType::kReply, kEcho, it->first.callId, "echo " + it->second,
                          kVersion);
  }
  ASSERT_TRUE(WaitUntil([&] { return AllDone(outcomes); }));
  EXPECT_EQ(outcomes[0].status, kRpcOk);
  EXPECT_EQ(outcomes[0].reply, "echo first");
  EXPECT_EQ(outcomes[1].status, kRpcOk);
  EXPECT_EQ(outcomes[1].reply, "echo second");
  EXPECT_FALSE(m_service->Pending()) << "a second connection was opened";
}

// A service that takes the connection but never greets: the opening call
// and the call queued behind it both end by the deadline.
TEST_F(RpcLoopConnectionTest, TheDeadlineEndsCallsWhoseConnectionNeverOpens) {
  SetServiceCallDeadline(std::chrono::milliseconds(300));
  std::vector<Outcome> outcomes(2);
  ASSERT_TRUE(CallInOneTurn({"first", "second"}, &outcomes));
  ASSERT_TRUE(WaitUntil([&] { return AllDone(outcomes); }));
  EXPECT_EQ(outcomes[0].status, kRpcCallTimedOut);
  EXPECT_EQ(outcomes[1].status, kRpcCallTimedOut);
}

// The loop only watches the connection; the client owns it. A loop that
// goes first leaves the descriptor open for the client, which closes it
// once: a second close would shut whatever the number was given to since.
TEST_F(RpcLoopConnectionTest, TheConnectionOutlivesTheLoopUntilTheClientClosesIt) {
  SetServiceCallDeadline(std::chrono::minutes(1));
  std::vector<Outcome> outcomes(1);
  ASSERT_TRUE(CallInOneTurn({"only"}, &outcomes));
  ASSERT_TRUE(WaitUntil([&] { return m_service->Pending(); }));
  const Fd connection(m_service->Accept());
  ASSERT_GE(connection.get(), 0);
  ScriptedService::Send(connection.get(), RpcFrameType::kAccepted, 0, 0, "");
  const auto requests = ScriptedService::ReadRequests(connection.get(), 1);
  ASSERT_EQ(requests.size(), 1u);
  ScriptedService::Send(connection.get(), RpcFrameType::kReply, kEcho, requests[0].first.callId, "echo", kVersion);
  ASSERT_TRUE(WaitUntil([&] { return AllDone(outcomes); }));
  ASSERT_EQ(outcomes[0].status, kRpcOk);
  const int clientFd = ClientSocket();
  ASSERT_GE(clientFd, 0);

  StopLoop();
  m_loop.reset();
  EXPECT_TRUE(IsOpen(clientFd)) << "the loop closed the client's connection";
  m_client.reset();
  EXPECT_FALSE(IsOpen(clientFd));
}

}  // namespace
}  // namespace velmora
