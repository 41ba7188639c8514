// The calls of a loop's fibers (rpc_loop_pipe.h) through the client
// transport, on a stand-in loop (rpc_loop_test_support.h) whose fibers each
// carry their request's deadline, against a scripted service on a local
// socket whose every step the test holds back or lets go.
#include "platform/rpc/rpc_loop_pipe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rpc/rpc_client_transport.h"
#include "platform/rpc/rpc_loop_test_support.h"
#include "platform/rpc/rpc_server.h"
#include "platform/rpc/rpc_status.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

using rpc_testing::CFakeLoop;
using rpc_testing::CGate;
using rpc_testing::CScriptedService;
using rpc_testing::Fd;
using Clock = std::chrono::steady_clock;

constexpr RpcInterfaceVersion kVersion{1, 2};
constexpr uint16_t kEcho = 1;
// A request no local socket takes in one write.
const std::string kLargeRequest(900 * 1024, 'L');

struct Outcome {
  std::atomic<bool> done{false};
  int32_t status = kRpcCallFailed;
  std::string reply;
};

class RpcLoopPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "rpcpipe.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
    SetRpcLoopHooks(CFakeLoop::Hooks());
    m_service = std::make_unique<CScriptedService>();
    m_loop = std::make_unique<CFakeLoop>();
  }
  void TearDown() override {
    m_gate.Open();
    m_loop.reset();
    m_client.reset();
    SetRpcLoopHooks(nullptr);
    unsetenv("VELMORA_ROOT");
    std::filesystem::remove_all(m_root);
  }

  // Starts a call of `text` on a fiber of its own whose request has
  // `deadline`; returns once the fiber waits (or the call is over), and
  // fails when that takes the loop long.
  void StartCall(const std::string& text, std::optional<Clock::time_point> deadline, Outcome* outcome) {
    std::atomic<bool> started{false};
    m_loop->Post([&, text, deadline, outcome] {
      m_loop->StartFiber(
          [this, text, outcome] {
            outcome->status = m_client->Call(kEcho, text, &outcome->reply);
            outcome->done = true;
          },
          deadline);
      started = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }, std::chrono::seconds(10))) << "the call holds the loop";
  }

  // The connection the client opened, past the greeting.
  int AcceptAndGreet() {
    EXPECT_TRUE(WaitUntil([&] { return m_service->Pending(); }));
    const int fd = m_service->Accept();
    CScriptedService::Send(fd, RpcFrameType::kAccepted, 0, 0, "");
    return fd;
  }

  // Answers each request with "echo " and its text (past its deadline
  // block, when it has one).
  static void Echo(int fd, const std::vector<std::pair<RpcFrameHeader, std::string>>& requests) {
    for (const auto& [header, payload] : requests) {
      CScriptedService::Send(fd, RpcFrameType::kReply, kEcho, header.callId, "echo " + Text(header, payload),
                             kVersion);
    }
  }
  static std::string Text(const RpcFrameHeader& header, const std::string& payload) {
    return (header.flags & kRpcFrameHasDeadline) != 0 ? payload.substr(kRpcDeadlineBlockBytes) : payload;
  }

  std::string m_root;
  std::unique_ptr<CScriptedService> m_service;
  CGate m_gate;
  std::atomic<bool> m_holdResolver{false};
  std::unique_ptr<CRpcClientTransport> m_client = std::make_unique<CRpcClientTransport>(
      kVersion, [this](CRpcBindingSet* found) {
        if (m_holdResolver) m_gate.Pass(std::chrono::seconds(30));
        found->bindings = {LocalBinding("Velmora")};
        return kRpcOk;
      });
  std::unique_ptr<CFakeLoop> m_loop;
};

// Each request tells the service its caller's deadline: the deadline
// itself on the machine's monotonic clock, and the budget left; a request
// without a deadline says nothing of one.
TEST_F(RpcLoopPipeTest, EachRequestCarriesItsRequestsDeadline) {
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
  Outcome timed, untimed;
  StartCall("timed", deadline, &timed);
  const Fd connection(AcceptAndGreet());
  StartCall("untimed", std::nullopt, &untimed);
  const auto requests = CScriptedService::ReadRequests(connection.get(), 2);
  ASSERT_EQ(requests.size(), 2u);

  const auto& [timedHeader, timedPayload] = requests[0];
  EXPECT_EQ(timedHeader.flags, kRpcFrameHasDeadline);
  ASSERT_EQ(timedPayload.size(), kRpcDeadlineBlockBytes + 5);
  EXPECT_EQ(ServedCallDeadline(timedPayload, /*localPeer=*/true, Clock::now()), deadline);
  const auto budget = *ServedCallDeadline(timedPayload, /*localPeer=*/false, Clock::time_point());
  EXPECT_GT(budget.time_since_epoch(), std::chrono::seconds(50));
  EXPECT_LE(budget.time_since_epoch(), std::chrono::minutes(1));
  EXPECT_EQ(timedPayload.substr(kRpcDeadlineBlockBytes), "timed");

  const auto& [untimedHeader, untimedPayload] = requests[1];
  EXPECT_EQ(untimedHeader.flags, 0);
  EXPECT_EQ(untimedPayload, "untimed");

  for (const auto& [header, payload] : requests) {
    CScriptedService::Send(connection.get(), RpcFrameType::kReply, kEcho, header.callId, "ok", kVersion);
  }
  ASSERT_TRUE(WaitUntil([&] { return timed.done && untimed.done; }));
  EXPECT_EQ(timed.status, kRpcOk);
  EXPECT_EQ(untimed.status, kRpcOk);
}

// A service that takes the connection but never greets: the opening call
// and the call queued behind it both end by their deadline.
TEST_F(RpcLoopPipeTest, TheDeadlineEndsCallsWhoseConnectionNeverOpens) {
  Outcome first, second;
  StartCall("first", Clock::now() + std::chrono::milliseconds(300), &first);
  StartCall("second", Clock::now() + std::chrono::milliseconds(300), &second);
  ASSERT_TRUE(WaitUntil([&] { return first.done && second.done; }));
  EXPECT_EQ(first.status, kRpcCallTimedOut);
  EXPECT_EQ(second.status, kRpcCallTimedOut);
}

// The sweep at a call's deadline may come before the loop has read what
// the socket holds: an answer that came by then is the call's (the
// service served it, and counted it), never dropped as late.
TEST_F(RpcLoopPipeTest, AnAnswerThatCameByTheDeadlineIsTakenAtTheSweep) {
  Outcome outcome;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
  StartCall("in time", deadline, &outcome);
  const Fd connection(AcceptAndGreet());
  const auto requests = CScriptedService::ReadRequests(connection.get(), 1);
  ASSERT_EQ(requests.size(), 1u);
  // The loop is busy until past the deadline while the answer arrives, so
  // the sweep and the answer are due in the same turn.
  std::atomic<bool> inBusyTask{false};
  std::atomic<bool> answered{false};
  m_loop->Post([&] {
    inBusyTask = true;
    while (!answered) std::this_thread::yield();
    std::this_thread::sleep_until(deadline + std::chrono::milliseconds(50));
  });
  ASSERT_TRUE(WaitUntil([&] { return inBusyTask.load(); }));
  CScriptedService::Send(connection.get(), RpcFrameType::kReply, kEcho, requests[0].first.callId, "served",
                         kVersion);
  answered = true;
  ASSERT_TRUE(WaitUntil([&] { return outcome.done.load(); }));
  EXPECT_EQ(outcome.status, kRpcOk);
  EXPECT_EQ(outcome.reply, "served");
}

// The lookup of the bindings runs apart from the loop: a resolver that
// blocks holds neither the loop nor the call's deadline, and the lookup
// that comes back after its call gave up is no one's.
TEST_F(RpcLoopPipeTest, ALookupThatBlocksHoldsNeitherTheLoopNorTheDeadline) {
  m_holdResolver = true;
  Outcome held;
  StartCall("held", Clock::now() + std::chrono::milliseconds(300), &held);
  ASSERT_TRUE(WaitUntil([&] { return m_gate.Waiting() == 1; }));
  std::atomic<bool> loopRan{false};
  m_loop->Post([&] { loopRan = true; });
  EXPECT_TRUE(WaitUntil([&] { return loopRan.load(); }, std::chrono::seconds(10))) << "the loop waits for the lookup";
  ASSERT_TRUE(WaitUntil([&] { return held.done.load(); }));
  EXPECT_EQ(held.status, kRpcCallTimedOut);
  EXPECT_EQ(m_gate.Waiting(), 1) << "the lookup came back before the deadline";
  // The calls after it wait for the lookup under way: none queues another.
  for (int i = 0; i < 3; ++i) {
    Outcome again;
    StartCall("again", Clock::now() + std::chrono::milliseconds(100), &again);
    ASSERT_TRUE(WaitUntil([&] { return again.done.load(); }));
    EXPECT_EQ(again.status, kRpcCallTimedOut);
  }
  EXPECT_EQ(m_gate.Waiting(), 1) << "a lookup for each call";

  m_holdResolver = false;
  m_gate.Open();
  Outcome next;
  StartCall("next", Clock::now() + std::chrono::minutes(1), &next);
  const Fd connection(AcceptAndGreet());
  const auto requests = CScriptedService::ReadRequests(connection.get(), 1);
  ASSERT_EQ(requests.size(), 1u);
  CScriptedService::Send(connection.get(), RpcFrameType::kReply, kEcho, requests[0].first.callId, "echo", kVersion);
  ASSERT_TRUE(WaitUntil([&] { return next.done.load(); }));
  EXPECT_EQ(next.status, kRpcOk);
}

// The service breaks the connection while the socket holds one request
// whole and has taken only part of the next: the call that left whole may
// have run (kRpcCallFailed), the one cut short never did (a server runs
// whole frames only), and the pipe is sound for the next call, on a
// connection of its own.
TEST_F(RpcLoopPipeTest, AConnectionThatBreaksWhileARequestIsHalfWrittenLeavesThePipeSound) {
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
  Outcome whole, cut;
  StartCall("whole", deadline, &whole);
  auto connection = std::make_unique<Fd>(AcceptAndGreet());
  ASSERT_EQ(CScriptedService::ReadRequests(connection->get(), 1).size(), 1u);
  StartCall(kLargeRequest, deadline, &cut);
  // The loop waits for the answers, and for room to send the rest.
  ASSERT_TRUE(WaitUntil([&] { return m_loop->Watches() == 2; }));
  connection.reset();
  ASSERT_TRUE(WaitUntil([&] { return whole.done && cut.done; }));
  EXPECT_EQ(whole.status, kRpcCallFailed);
  EXPECT_EQ(cut.status, kRpcServerUnavailable);

  Outcome next;
  StartCall("next", deadline, &next);
  const Fd again(AcceptAndGreet());
  const auto requests = CScriptedService::ReadRequests(again.get(), 1);
  ASSERT_EQ(requests.size(), 1u) << "the request never left";
  Echo(again.get(), requests);
  ASSERT_TRUE(WaitUntil([&] { return next.done.load(); }));
  EXPECT_EQ(next.status, kRpcOk);
  EXPECT_EQ(next.reply, "echo next");
}

// A service that stops answering leaves calls that give up at their
// deadlines; the loop then keeps no wait on the connection for them, so a
// loop that stops does not wait for the service: neither for the answer
// of a call that left whole, nor for room to send the rest of one cut
// short. Their answers, when they come, are dropped; the rest of the
// frame cut short leaves before the next call's.
TEST_F(RpcLoopPipeTest, CallsThatGaveUpLeaveTheLoopNoWaitOnTheService) {
  Outcome whole, cut;
  StartCall("whole", Clock::now() + std::chrono::milliseconds(300), &whole);
  const Fd connection(AcceptAndGreet());
  const auto first = CScriptedService::ReadRequests(connection.get(), 1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return whole.done.load(); }));
  EXPECT_EQ(whole.status, kRpcCallTimedOut);
  EXPECT_TRUE(WaitUntil([&] { return m_loop->Watches() == 0; }, std::chrono::seconds(10)))
      << "the loop waits for the answer of a call that gave up";

  StartCall(kLargeRequest, Clock::now() + std::chrono::milliseconds(300), &cut);
  ASSERT_TRUE(WaitUntil([&] { return cut.done.load(); }));
  EXPECT_EQ(cut.status, kRpcCallTimedOut);
  EXPECT_TRUE(WaitUntil([&] { return m_loop->Watches() == 0; }, std::chrono::seconds(10)))
      << "the loop waits to send the rest of a call that gave up";

  Outcome next;
  StartCall("next", Clock::now() + std::chrono::minutes(1), &next);
  const auto later = CScriptedService::ReadRequests(connection.get(), 2);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(Text(later[0].first, later[0].second), kLargeRequest);
  EXPECT_EQ(Text(later[1].first, later[1].second), "next");
  Echo(connection.get(), first);
  Echo(connection.get(), later);
  ASSERT_TRUE(WaitUntil([&] { return next.done.load(); }));
  EXPECT_EQ(next.status, kRpcOk);
  EXPECT_EQ(next.reply, "echo next");
}

// Requests queued while the connection opens leave once it is open: each
// says the time its call has left then, and a call that gave up meanwhile
// sends nothing.
TEST_F(RpcLoopPipeTest, ARequestCarriesTheTimeLeftWhenItLeavesAndNothingLeavesForACallThatEnded) {
  const Clock::time_point start = Clock::now();
  constexpr auto kShort = std::chrono::milliseconds(300);
  Outcome opening, gaveUp, waited;
  StartCall("opening", start + std::chrono::minutes(1), &opening);
  StartCall("gave up", start + kShort, &gaveUp);
  StartCall("waited", start + std::chrono::minutes(1), &waited);
  ASSERT_TRUE(WaitUntil([&] { return gaveUp.done.load(); }));
  EXPECT_EQ(gaveUp.status, kRpcCallTimedOut);

  const Fd connection(AcceptAndGreet());
  const auto requests = CScriptedService::ReadRequests(connection.get(), 2);
  for (const auto& [header, payload] : requests) {
    const std::string text = Text(header, payload);
    EXPECT_NE(text, "gave up") << "a call that gave up sent its request";
    const auto budget = ServedCallDeadline(payload, /*localPeer=*/false, Clock::time_point())->time_since_epoch();
    EXPECT_LE(budget, std::chrono::minutes(1) - kShort) << text << ": the time left when it was queued";
  }
  ASSERT_EQ(requests.size(), 2u);
  Echo(connection.get(), requests);
  ASSERT_TRUE(WaitUntil([&] { return opening.done && waited.done; }));
  // A call made after them marks the end of what they sent.
  Outcome marker;
  StartCall("marker", start + std::chrono::minutes(1), &marker);
  const auto after = CScriptedService::ReadRequests(connection.get(), 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(Text(after[0].first, after[0].second), "marker") << "a call that gave up sent its request";
  Echo(connection.get(), after);
  ASSERT_TRUE(WaitUntil([&] { return marker.done.load(); }));
  EXPECT_EQ(waited.status, kRpcOk);
  EXPECT_EQ(marker.status, kRpcOk);
}

// The service closes a local connection that stayed idle past its limit:
// the kernel refuses the next request whole, and with no call in flight on
// it that means a closed connection, not a service that cannot be had, so
// the call goes at once on a new connection of its own instead of failing
// into its caller's retry pause. A connection the service closes right
// after its greeting, which never carried a call, is a service that does
// not serve: the call fails as never run, and opens no more.
TEST_F(RpcLoopPipeTest, ACallAfterTheServiceClosedAnIdleLocalConnectionGoesOnANewOne) {
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
  Outcome first, second;
  StartCall("first", deadline, &first);
  auto idle = std::make_unique<Fd>(AcceptAndGreet());
  Echo(idle->get(), CScriptedService::ReadRequests(idle->get(), 1));
  ASSERT_TRUE(WaitUntil([&] { return first.done.load(); }));
  ASSERT_EQ(first.status, kRpcOk);
  idle.reset();  // the idle limit

  StartCall("second", deadline, &second);
  ASSERT_TRUE(WaitUntil([&] { return m_service->Pending() || second.done; }));
  ASSERT_FALSE(second.done) << "the call ended with " << RpcStatusText(second.status);
  auto fresh = std::make_unique<Fd>(AcceptAndGreet());
  const auto requests = CScriptedService::ReadRequests(fresh->get(), 1);
  ASSERT_EQ(requests.size(), 1u) << "the call did not go on a new connection";
  Echo(fresh->get(), requests);
  ASSERT_TRUE(WaitUntil([&] { return second.done.load(); }));
  EXPECT_EQ(second.status, kRpcOk);
  EXPECT_EQ(second.reply, "echo second");

  // Closed while idle again; the connection that takes its place refuses
  // the request that follows the greeting.
  fresh.reset();
  Outcome refused;
  StartCall("refused", deadline, &refused);
  ASSERT_TRUE(WaitUntil([&] { return m_service->Pending(); }));
  const Fd unserving(m_service->Accept());
  ASSERT_EQ(shutdown(unserving.get(), SHUT_RD), 0);
  CScriptedService::Send(unserving.get(), RpcFrameType::kAccepted, 0, 0, "");
  ASSERT_TRUE(WaitUntil([&] { return refused.done.load(); }));
  EXPECT_EQ(refused.status, kRpcServerUnavailable);
  EXPECT_FALSE(m_service->Pending()) << "the call opened yet another connection";
}

// A call queued behind another fiber's opening keeps its own deadline:
// the opener gives up by its own, and the queued call, which never left,
// opens the connection itself rather than end with the opener's timeout
// (which a count is not made again after).
TEST_F(RpcLoopPipeTest, ACallQueuedBehindAnOpeningThatGaveUpOpensByItsOwnDeadline) {
  Outcome opener, queued;
  StartCall("opener", Clock::now() + std::chrono::milliseconds(300), &opener);
  StartCall("queued", Clock::now() + std::chrono::minutes(1), &queued);
  ASSERT_TRUE(WaitUntil([&] { return m_service->Pending(); }));
  const Fd silent(m_service->Accept());  // never greets
  ASSERT_TRUE(WaitUntil([&] { return opener.done.load(); }));
  EXPECT_EQ(opener.status, kRpcCallTimedOut);

  ASSERT_TRUE(WaitUntil([&] { return m_service->Pending() || queued.done; }));
  ASSERT_FALSE(queued.done) << "the queued call ended with " << RpcStatusText(queued.status);
  const Fd connection(AcceptAndGreet());
  const auto requests = CScriptedService::ReadRequests(connection.get(), 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Text(requests[0].first, requests[0].second), "queued");
  Echo(connection.get(), requests);
  ASSERT_TRUE(WaitUntil([&] { return queued.done.load(); }));
  EXPECT_EQ(queued.status, kRpcOk);
}

// The off-loop thread skips the lookup of a call that gave up before its
// turn came; an opening that comes before the skip is reported back to the
// loop begins a lookup of its own instead of ending with none made.
TEST_F(RpcLoopPipeTest, AnOpeningAfterTheLookupWasSkippedBeginsANewOne) {
  std::atomic<int> lookups{0};
  m_client = std::make_unique<CRpcClientTransport>(kVersion, [&](CRpcBindingSet* found) {
    ++lookups;
    found->bindings = {LocalBinding("Velmora")};
    return kRpcOk;
  });
  m_loop->HoldWork(true);
  Outcome gaveUp, next;
  StartCall("gave up", Clock::now() + std::chrono::milliseconds(300), &gaveUp);
  ASSERT_TRUE(WaitUntil([&] { return gaveUp.done.load(); }));
  EXPECT_EQ(gaveUp.status, kRpcCallTimedOut);
  ASSERT_EQ(m_loop->RunHeldWork(), 1u);
  EXPECT_EQ(lookups, 0) << "the lookup of a call that gave up ran";

  StartCall("next", Clock::now() + std::chrono::minutes(1), &next);
  m_loop->ReturnHeldWork();
  m_loop->HoldWork(false);
  ASSERT_TRUE(WaitUntil([&] { return m_service->Pending() || next.done; }));
  ASSERT_FALSE(next.done) << "the opening ended with " << RpcStatusText(next.status);
  const Fd connection(AcceptAndGreet());
  Echo(connection.get(), CScriptedService::ReadRequests(connection.get(), 1));
  ASSERT_TRUE(WaitUntil([&] { return next.done.load(); }));
  EXPECT_EQ(next.status, kRpcOk);
  EXPECT_EQ(lookups, 1);
}

// A call answered at once leaves the loop no timer for its deadline: a
// loop that stops meanwhile would otherwise wait for it.
TEST_F(RpcLoopPipeTest, ACallAnsweredLeavesNoSweepBehind) {
  Outcome answered;
  StartCall("answered", Clock::now() + std::chrono::minutes(1), &answered);
  const Fd connection(AcceptAndGreet());
  Echo(connection.get(), CScriptedService::ReadRequests(connection.get(), 1));
  ASSERT_TRUE(WaitUntil([&] { return answered.done.load(); }));
  ASSERT_EQ(answered.status, kRpcOk);
  EXPECT_EQ(m_loop->Timers(), 0u);
  EXPECT_EQ(m_loop->Watches(), 0u);
}

// A service on another machine closes a connection that stayed idle past
// its limit. Over TCP a request written into it would seem to leave, and
// its call would end as one that may have run (kRpcCallFailed), which a
// count is not made again after; the pipe sees the end first, and the call
// goes on a connection of its own.
TEST_F(RpcLoopPipeTest, ACallAfterTheServerClosedAnIdleTcpConnectionGoesOnANewOne) {
  class CEcho : public IRpcDispatcher {
   public:
    int32_t Dispatch(uint16_t, std::string_view request, std::string* reply) override {
      *reply = "echo " + std::string(request);
      return kRpcOk;
    }
  } echo;
  const std::string key = "a-shared-key-of-32-bytes-or-more";
  CRpcServerOptions options;
  options.sharedKey = key;
  options.idleLimit = std::chrono::milliseconds(200);
  CRpcServer server(options);
  ASSERT_EQ(server.Start({TcpBinding("127.0.0.1", "0")}, kVersion, &echo), kRpcOk);
  const std::string port = server.InquireBindings()[0].endpoint;
  m_client = std::make_unique<CRpcClientTransport>(kVersion, [&](CRpcBindingSet* found) {
    found->bindings = {TcpBinding("127.0.0.1", port)};
    found->sharedKey = key;
    return kRpcOk;
  });

  Outcome first, second;
  StartCall("first", Clock::now() + std::chrono::minutes(1), &first);
  ASSERT_TRUE(WaitUntil([&] { return first.done.load(); }));
  ASSERT_EQ(first.status, kRpcOk);
  // The client's end of the connection, once the server has closed it.
  const auto closedByTheServer = [&] {
    for (int fd = 0; fd < 1024; ++fd) {
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET ||
          std::to_string(ntohs(peer.sin_port)) != port) {
        continue;
      }
      pollfd entry{fd, POLLRDHUP, 0};
      return poll(&entry, 1, 0) == 1;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(closedByTheServer)) << "the server kept the idle connection";
  StartCall("second", Clock::now() + std::chrono::minutes(1), &second);
  ASSERT_TRUE(WaitUntil([&] { return second.done.load(); }));
  EXPECT_EQ(second.status, kRpcOk);
  EXPECT_EQ(second.reply, "echo second");
}

}  // namespace
}  // namespace velmora
