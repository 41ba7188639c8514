// The connection a loop's fibers share with the service, on the web host's
// own loops and hooks: the client's calls made on fibers of a real I/O
// loop, against a scripted service on a local socket whose every step the
// test holds back or lets go. The pipe's rules on their own, deadlines
// included, are rpc_loop_pipe_test.cc's.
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
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <boost/asio/post.hpp>

#include "platform/rpc/rpc_binding.h"
#include "platform/rpc/rpc_client_transport.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/rpc/rpc_loop_test_support.h"
#include "platform/rpc/rpc_status.h"
#include "platform/web/io_loop.h"
#include "platform/web/io_loop_fibers.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

using rpc_testing::CGate;
using rpc_testing::CScriptedService;
using rpc_testing::Fd;

constexpr RpcInterfaceVersion kVersion{1, 2};
constexpr uint16_t kEcho = 1;

// The deadline of the calls the test's fibers make (the web host gives
// each extension call its own): nanoseconds of the steady clock.
std::atomic<int64_t> g_callDeadline{std::numeric_limits<int64_t>::max()};

void SetCallDeadline(std::chrono::steady_clock::time_point deadline) {
  g_callDeadline = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
}

// The web host's hooks, with the test's deadline.
const RpcLoopHooks* HooksWithTheTestsDeadline() {
  static const RpcLoopHooks hooks = [] {
    RpcLoopHooks withDeadline = *IoLoopHooks();
    withDeadline.requestDeadline = [] { return g_callDeadline.load(); };
    return withDeadline;
  }();
  return &hooks;
}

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
    SetRpcLoopHooks(HooksWithTheTestsDeadline());
    m_service = std::make_unique<CScriptedService>();
    m_loopThread = std::thread([this] {
      m_loop->Run();
      m_loopEnded = true;
    });
  }

  void TearDown() override {
    StopLoop();
    m_gate.Open();
    DrainOffLoop();
    m_offLoop.Stop();
    g_callDeadline = std::numeric_limits<int64_t>::max();
    m_client.reset();
    m_loop.reset();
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

  // Returns once the off-loop thread has run what was handed to it so far.
  void DrainOffLoop() {
    std::promise<void> drained;
    if (m_offLoop.TrySubmit([&drained] { drained.set_value(); }, SIZE_MAX)) drained.get_future().wait();
  }

  // Accepts the loop's connection, greets it and answers the one request
  // of `outcomes` with "echo"; the service's end, open, once the call has
  // its answer.
  std::unique_ptr<Fd> AnswerTheOneCall(const std::vector<Outcome>& outcomes) {
    EXPECT_TRUE(WaitUntil([&] { return m_service->Pending(); }));
    auto connection = std::make_unique<Fd>(m_service->Accept());
    CScriptedService::Send(connection->get(), RpcFrameType::kAccepted, 0, 0, "");
    const auto requests = CScriptedService::ReadRequests(connection->get(), 1);
    EXPECT_EQ(requests.size(), 1u);
    for (const auto& [header, payload] : requests) {
      CScriptedService::Send(connection->get(), RpcFrameType::kReply, kEcho, header.callId, "echo", kVersion);
    }
    EXPECT_TRUE(WaitUntil([&] { return AllDone(outcomes); }));
    return connection;
  }

  static bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

  static bool AllDone(const std::vector<Outcome>& outcomes) {
    for (const Outcome& outcome : outcomes) {
      if (!outcome.done) return false;
    }
    return true;
  }

  std::string m_root;
  std::unique_ptr<CScriptedService> m_service;
  const StaticDirectories m_noFiles{};
  COffLoopWorker m_offLoop;
  std::unique_ptr<CIoLoop> m_loop = std::make_unique<CIoLoop>(m_noFiles, WallClock{}, &m_offLoop);
  CGate m_gate;
  std::atomic<bool> m_holdResolver{false};
  std::atomic<int> m_lookups{0};
  std::unique_ptr<CRpcClientTransport> m_client = std::make_unique<CRpcClientTransport>(
      kVersion, [this](CRpcBindingSet* found) {
        ++m_lookups;
        if (m_holdResolver) m_gate.Pass(std::chrono::seconds(5));
        found->bindings = {LocalBinding("Velmora")};
        return kRpcOk;
      });
  std::thread m_loopThread;
  std::atomic<bool> m_loopEnded{false};
};

// The first call opens the loop's connection and waits for the greeting
// without holding the loop; a call made meanwhile queues behind the opening
// instead of opening a connection of its own, and both requests leave on
// the one connection once it is open.
TEST_F(RpcLoopConnectionTest, CallsWhileTheConnectionOpensQueueBehindItOnOneConnection) {
  // Outside an extension call of the web host the calls have no deadline:
  // they must not end by one here, however slow the machine.
  std::vector<Outcome> outcomes(2);
  ASSERT_TRUE(CallInOneTurn({"first", "second"}, &outcomes));
  EXPECT_FALSE(outcomes[0].done);
  EXPECT_FALSE(outcomes[1].done);

  ASSERT_TRUE(WaitUntil([&] { return m_service->Pending(); }));
  const Fd connection(m_service->Accept());
  ASSERT_GE(connection.get(), 0);
  CScriptedService::Send(connection.get(), RpcFrameType::kAccepted, 0, 0, "");

  const auto requests = CScriptedService::ReadRequests(connection.get(), 2);
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& [header, payload] : requests) {
    EXPECT_EQ(header.type, RpcFrameType::kRequest);
    EXPECT_EQ(header.opnum, kEcho);
    // Answered last first: the answers find their calls by call id.
  }
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    CScriptedService::Send(connection.get(), RpcFrameType::kReply, kEcho, it->first.callId, "echo " + it->second,
                           kVersion);
  }
  ASSERT_TRUE(WaitUntil([&] { return AllDone(outcomes); }));
  EXPECT_EQ(outcomes[0].status, kRpcOk);
  EXPECT_EQ(outcomes[0].reply, "echo first");
  EXPECT_EQ(outcomes[1].status, kRpcOk);
  EXPECT_EQ(outcomes[1].reply, "echo second");
  EXPECT_FALSE(m_service->Pending()) << "a second connection was opened";
}

// The loop only watches the connection; the client owns it. A loop that
// goes first leaves the descriptor open for the client, which closes it
// once: a second close would shut whatever the number was given to since.
TEST_F(RpcLoopConnectionTest, TheConnectionOutlivesTheLoopUntilTheClientClosesIt) {
  std::vector<Outcome> outcomes(1);
  ASSERT_TRUE(CallInOneTurn({"only"}, &outcomes));
  const std::unique_ptr<Fd> connection = AnswerTheOneCall(outcomes);
  ASSERT_EQ(outcomes[0].status, kRpcOk);
  const int clientFd = ClientSocket();
  ASSERT_GE(clientFd, 0);

  StopLoop();
  m_loop.reset();
  EXPECT_TRUE(IsOpen(clientFd)) << "the loop closed the client's connection";
  m_client.reset();
  EXPECT_FALSE(IsOpen(clientFd));
}

// A call answered at once leaves the loop no timer for its deadline: the
// loop stops without waiting out the deadline of a call long over.
TEST_F(RpcLoopConnectionTest, ALoopStopsWithoutWaitingForTheDeadlineOfACallAnswered) {
  SetCallDeadline(std::chrono::steady_clock::now() + std::chrono::minutes(3));
  std::vector<Outcome> outcomes(1);
  ASSERT_TRUE(CallInOneTurn({"answered"}, &outcomes));
  const std::unique_ptr<Fd> connection = AnswerTheOneCall(outcomes);
  ASSERT_EQ(outcomes[0].status, kRpcOk);
  boost::asio::post(m_loop->context(), [loop = m_loop.get()] { loop->StopAccepting(); });
  EXPECT_TRUE(WaitUntil([&] { return m_loopEnded.load(); })) << "the loop waits for the call's deadline";
}

// A lookup that blocks (the name service does not answer) outlives the
// call that gave up on it; the loop stops without waiting for it.
TEST_F(RpcLoopConnectionTest, ALoopStopsWithoutWaitingForALookupNoCallAwaits) {
  m_holdResolver = true;
  SetCallDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
  std::vector<Outcome> outcomes(1);
  ASSERT_TRUE(CallInOneTurn({"held"}, &outcomes));
  ASSERT_TRUE(WaitUntil([&] { return AllDone(outcomes); }));
  EXPECT_EQ(outcomes[0].status, kRpcCallTimedOut);
  ASSERT_EQ(m_gate.Waiting(), 1);
  StopLoop();
  EXPECT_EQ(m_gate.Left(), 0) << "the loop waited at its stop for the lookup";
}

// A lookup whose call gave up before the off-loop thread came to it is
// not run at all.
TEST_F(RpcLoopConnectionTest, ALookupWhoseCallGaveUpBeforeItsTurnDoesNotRun) {
  std::promise<void> letGo;
  std::shared_future<void> busy = letGo.get_future().share();
  ASSERT_TRUE(m_offLoop.TrySubmit([busy] { busy.wait(); }, 1));
  SetCallDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
  std::vector<Outcome> outcomes(1);
  ASSERT_TRUE(CallInOneTurn({"queued"}, &outcomes));
  ASSERT_TRUE(WaitUntil([&] { return AllDone(outcomes); }));
  EXPECT_EQ(outcomes[0].status, kRpcCallTimedOut);
  letGo.set_value();
  DrainOffLoop();
  EXPECT_EQ(m_lookups, 0);
}

}  // namespace
}  // namespace velmora
