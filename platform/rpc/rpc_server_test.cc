#include "platform/rpc/rpc_server.h"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/rpc/rpc_call_deadline.h"
#include "platform/rpc/rpc_client_transport.h"
#include "platform/rpc/rpc_peer_auth.h"
#include "platform/rpc/rpc_status.h"
#include "platform/rpc/rpc_wire.h"
#include "tests/support/process_test_support.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

using namespace std::string_literals;

constexpr RpcInterfaceVersion kVersion{1, 2};
// A key long enough for a TCP endpoint.
constexpr const char* kSharedKey = "s3cret-key-of-21bytes";

// Procedures of the test interface.
constexpr uint16_t kEcho = 1;
constexpr uint16_t kBlock = 2;    // waits until the gate opens
constexpr uint16_t kThrow = 3;
constexpr uint16_t kHuge = 4;     // a reply over the payload limit
constexpr uint16_t kReject = 5;   // reports a malformed request
constexpr uint16_t kBrief = 6;    // stays a moment, noting how many calls are inside at once
constexpr uint16_t kHook = 7;     // runs the test's hook, then answers "hooked"

class TestDispatcher : public IRpcDispatcher {
 public:
  int32_t Dispatch(uint16_t opnum, std::string_view request, std::string* reply) override {
    ++m_calls;
    switch (opnum) {
      case kEcho:
        *reply = request;
        return kRpcOk;
      case kBlock: {
        NoteInside();
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        --m_inside;
        if (RpcServedCallExpired()) m_sawExpired = true;
        *reply = "done";
        return kRpcOk;
      }
      case kThrow:
        throw std::runtime_error("procedure failed");
      case kHuge:
        reply->assign(kRpcMaxPayloadBytes + 1, 'x');
        return kRpcOk;
      case kReject:
        return kRpcProtocolError;
      case kBrief: {
        NoteInside();
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        --m_inside;
        *reply = "done";
        return kRpcOk;
      }
      case kHook:
        hook();
        *reply = "hooked";
        return kRpcOk;
      default:
        return kRpcProcnumOutOfRange;
    }
  }

  void OpenGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  int Entered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entered;
  }
  int Calls() const { return m_calls; }
  int MostInside() const { return m_mostInside; }
  // A blocked call found, once let go, that its caller had given up.
  bool SawExpired() const { return m_sawExpired; }

  std::function<void()> hook = [] {};  // what kHook runs

 private:
  void NoteInside() {
    const int inside = ++m_inside;
    int most = m_mostInside.load();
    while (inside > most && !m_mostInside.compare_exchange_weak(most, inside)) {
    }
  }

  std::atomic<int> m_calls{0};
  std::atomic<int> m_inside{0};
  std::atomic<int> m_mostInside{0};
  std::atomic<bool> m_sawExpired{false};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_entered = 0;
  bool m_open = false;
};

RpcBindingResolver FixedBindings(std::vector<CRpcBinding> bindings, std::string key = "") {
  return [bindings, key](CRpcBindingSet* found) {
    found->bindings = bindings;
    found->sharedKey = key;
    return kRpcOk;
  };
}

int32_t Echo(CRpcClientTransport& client, const std::string& text, std::string* reply = nullptr) {
  std::string answer;
  const int32_t status = client.Call(kEcho, text, &answer);
  if (status == kRpcOk && answer != text) return kRpcProtocolError;
  if (reply != nullptr) *reply = answer;
  return status;
}

// A peer that speaks raw bytes. Reads are bounded so a server that fails to
// close shows as a failed expectation, not a hang.
class RawPeer {
 public:
  explicit RawPeer(const std::string& socketPath) {
    m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    SetTimeout();
  }
  explicit RawPeer(uint16_t tcpPort) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(tcpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    SetTimeout();
  }
  ~RawPeer() { close(m_fd); }

  bool connected() const { return m_connected; }
  // The server's next frame, header and payload.
  RpcFrameHeader ReadFrame(std::string* payload = nullptr) {
    RpcFrameHeaderBytes bytes{};
    RpcFrameHeader header{};
    if (!ReadExactly(bytes.data(), bytes.size())) return header;
    DecodeFrameHeader(bytes.data(), kRpcMaxPayloadBytes, &header);
    std::string body(header.payloadBytes, '\0');
    ReadExactly(body.data(), body.size());
    if (payload != nullptr) *payload = std::move(body);
    return header;
  }
  void Send(const std::string& bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // True when something arrives within `wait`.
  bool ReadableWithin(std::chrono::milliseconds wait) { return !SilentFor(wait); }
  // True when nothing at all arrives within `wait` (the connection stays open and silent).
  bool SilentFor(std::chrono::milliseconds wait) {
    pollfd entry{m_fd, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(wait.count())) == 0;
  }
  // True when the server closed the connection (end of stream or reset).
  bool ClosedByServer() {
    char byte;
    const ssize_t n = recv(m_fd, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  void SetTimeout() {
    timeval timeout{60, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  bool ReadExactly(char* out, size_t size) {
    for (size_t done = 0; done < size;) {
      const ssize_t n = recv(m_fd, out + done, size - done, 0);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadExactly(uint8_t* out, size_t size) { return ReadExactly(reinterpret_cast<char*>(out), size); }

  int m_fd = -1;
  bool m_connected = false;
};

std::string Frame(RpcFrameType type, uint16_t opnum, const std::string& payload,
                  RpcInterfaceVersion version = kVersion) {
  const RpcFrameHeaderBytes header = EncodeFrameHeader(
      {version.major, version.minor, type, opnum, 1, static_cast<uint32_t>(payload.size())});
  return std::string(header.begin(), header.end()) + payload;
}

class RpcServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "rpc.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
    std::filesystem::create_directories(m_root + "/log");
    // As in the service: the server's lines go into the hourly log.
    SendPlatformLinesToLog();
    SetLogDir(m_root + "/log");
  }
  void TearDown() override {
    SetLogDir("");
    unsetenv("VELMORA_ROOT");
    std::filesystem::remove_all(m_root);
  }

  std::string LogText() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(m_root + "/log")) {
      std::ifstream in(entry.path());
      std::stringstream buffer;
      buffer << in.rdbuf();
      text += buffer.str();
    }
    return text;
  }
  std::string SocketPath(const std::string& endpoint = "Velmora") const {
    return m_root + "/run/" + endpoint;
  }
  // A server on the local endpoint "Velmora" with `dispatcher` registered.
  std::unique_ptr<CRpcServer> StartLocal(TestDispatcher* dispatcher, CRpcServerOptions options = {}) {
    auto server = std::make_unique<CRpcServer>(options);
    EXPECT_EQ(server->Start({LocalBinding("Velmora")}, kVersion, dispatcher), kRpcOk);
    return server;
  }
  static std::unique_ptr<CRpcClientTransport> LocalClient(RpcInterfaceVersion version = kVersion) {
    return std::make_unique<CRpcClientTransport>(version, FixedBindings({LocalBinding("Velmora")}));
  }

  std::string m_root;
};

TEST_F(RpcServerTest, LocalCallsRoundTripOnAGroupOnlySocket) {
  TestDispatcher dispatcher;
  auto server = StartLocal(&dispatcher);
  EXPECT_EQ(server->InquireBindings(), std::vector<CRpcBinding>{LocalBinding("Velmora")});
  struct stat info {};
  ASSERT_EQ(stat(SocketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0660u);

  auto client = LocalClient();
  for (const std::string& text : {"hello"s, ""s, std::string(kRpcMaxPayloadBytes, 'z')}) {
    std::string reply;
    EXPECT_EQ(Echo(*client, text, &reply), kRpcOk);
    EXPECT_EQ(reply.size(), text.size());
  }
  std::string reply;
  EXPECT_EQ(client->Call(kEcho, std::string(kRpcMaxPayloadBytes + 1, 'z'), &reply), kRpcBadStubData);
}

TEST_F(RpcServerTest, FaultsReachTheCallerAndKeepTheConnection) {
  TestDispatcher dispatcher;
  CRpcServer server;
  ASSERT_EQ(server.UseEndpoint(LocalBinding("Velmora")), kRpcOk);
  auto client = LocalClient();
  EXPECT_EQ(Echo(*client, "early"), kRpcUnknownInterface);  // endpoint open, nothing registered
  ASSERT_EQ(server.RegisterInterface(kVersion, &dispatcher), kRpcOk);

  const std::pair<uint16_t, int32_t> cases[] = {
      {kThrow, kRpcCallFailed},
      {kHuge, kRpcBadStubData},
      {99, kRpcProcnumOutOfRange},
  };
  for (const auto& [opnum, expected] : cases) {
    std::string reply = "untouched";
    EXPECT_EQ(client->Call(opnum, "", &reply), expected) << opnum;
    EXPECT_EQ(reply, "untouched");
    EXPECT_EQ(Echo(*client, "still there"), kRpcOk) << opnum;
  }
  auto otherVersion = LocalClient({1, 3});
  EXPECT_EQ(Echo(*otherVersion, "x"), kRpcUnknownInterface);
  server.UnregisterInterface(true);
  EXPECT_EQ(Echo(*client, "late"), kRpcUnknownInterface);
  EXPECT_NE(LogText().find("procedure failed"), std::string::npos);
}

TEST_F(RpcServerTest, AtMostMaxCallsRunAtOnceAndTheRestWait) {
  struct Case {
    uint32_t slots;
    int calls;
  };
  // One call waiting behind twenty; six behind two, where each freed slot
  // must reach the next waiting call, and two slots freed at once two.
  for (const Case c : {Case{20, 21}, Case{2, 8}}) {
    TestDispatcher dispatcher;
    CRpcServerOptions options;
    options.maxConcurrentCalls = c.slots;
    auto server = StartLocal(&dispatcher, options);
    auto client = LocalClient();

    std::vector<std::thread> callers;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < c.calls; ++i) {
      callers.emplace_back([&] {
        std::string reply;
        if (client->Call(kBlock, "", &reply) == kRpcOk && reply == "done") ++succeeded;
      });
    }
    // The slots full and the rest waiting is where this settles; one more
    // call inside would be the fault.
    const size_t waiting = static_cast<size_t>(c.calls) - c.slots;
    ASSERT_TRUE(WaitUntil([&] {
      return (dispatcher.Entered() == static_cast<int>(c.slots) && server->CallsQueued() == waiting) ||
             dispatcher.Entered() > static_cast<int>(c.slots);
    })) << c.slots;
    EXPECT_EQ(dispatcher.Entered(), static_cast<int>(c.slots));  // the rest wait outside the procedure
    EXPECT_EQ(server->CallsQueued(), waiting);
    EXPECT_EQ(server->CallsRunning(), c.slots);

    dispatcher.OpenGate();
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(succeeded, c.calls) << c.slots;
    EXPECT_EQ(dispatcher.Entered(), c.calls);
    // The waiting calls took the freed slots over one by one, whether
    // handed to them (past a millisecond of waiting) or taken.
    EXPECT_EQ(dispatcher.MostInside(), static_cast<int>(c.slots));
    EXPECT_EQ(server->CallsQueued(), 0u);
  }
}

// Calls that come and go faster than a waiting thread wakes: a freed slot
// that reaches no waiter, or one counted twice, would hang a caller or let
// a fourth call in.
TEST_F(RpcServerTest, ACrowdOfShortCallsKeepsWithinTheSlotsAndAllAreAnswered) {
  TestDispatcher dispatcher;
  CRpcServerOptions options;
  options.maxConcurrentCalls = 3;
  auto server = StartLocal(&dispatcher, options);
  auto client = LocalClient();
  constexpr int kCallers = 12;
  constexpr int kCallsEach = 200;
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      for (int call = 0; call < kCallsEach; ++call) {
        std::string reply;
        if (client->Call(kBrief, "", &reply) == kRpcOk && reply == "done") ++answered;
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(answered, kCallers * kCallsEach);
  EXPECT_LE(dispatcher.MostInside(), 3);
  // A slot is freed once its reply is written, so maybe just after the caller has it.
  EXPECT_TRUE(WaitUntil([&] { return server->CallsRunning() == 0; }));
  EXPECT_EQ(server->CallsQueued(), 0u);
}

TEST_F(RpcServerTest, NoServerGivesANegativeStatusAtOnce) {
  // A TCP port that nobody listens on: bind one, note it, close it.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t length = sizeof(address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  const std::string deadPort = std::to_string(ntohs(address.sin_port));

  struct Case {
    const char* name;
    RpcBindingResolver resolver;
    int32_t expected;
  };
  const Case cases[] = {
      {"no socket file", FixedBindings({LocalBinding("Velmora")}), kRpcServerUnavailable},
      {"closed TCP port", FixedBindings({TcpBinding("127.0.0.1", deadPort)}, "k"), kRpcServerUnavailable},
      {"no name-service entry", [](CRpcBindingSet*) { return kRpcEntryNotFound; }, kRpcEntryNotFound},
  };
  for (const Case& c : cases) {
    CRpcClientTransport client(kVersion, c.resolver);
    std::string reply = "untouched";
    const int32_t status = client.Call(kEcho, "x", &reply);
    EXPECT_EQ(status, c.expected) << c.name;
    EXPECT_LT(status, 0) << c.name;
    EXPECT_EQ(reply, "untouched") << c.name;
  }
}

TEST_F(RpcServerTest, ABrokenPeerLosesOnlyItsOwnConnection) {
  TestDispatcher dispatcher;
  auto server = StartLocal(&dispatcher);
  auto client = LocalClient();
  ASSERT_EQ(Echo(*client, "before"), kRpcOk);  // a pooled connection that must survive

  RpcFrameHeaderBytes huge = EncodeFrameHeader({1, 2, RpcFrameType::kRequest, kEcho, 1, 0});
  huge[16] = huge[17] = huge[18] = huge[19] = 0xFF;
  const std::pair<const char*, std::string> cases[] = {
      {"garbage", std::string(20, '\x5A')},
      {"oversized length", std::string(huge.begin(), huge.end())},
      {"oversized by one", Frame(RpcFrameType::kRequest, kEcho, "").replace(16, 4, "\x01\x00\x10\x00"s)},
      {"a reply frame", Frame(RpcFrameType::kReply, kEcho, "")},
      {"a key proof on the local socket", Frame(RpcFrameType::kAuth, 0, std::string(32, 'k'), {0, 0})},
      {"a payload the procedure rejects", Frame(RpcFrameType::kRequest, kReject, "??")},
  };
  for (const auto& [name, bytes] : cases) {
    RawPeer peer(SocketPath());
    ASSERT_TRUE(peer.connected()) << name;
    EXPECT_EQ(peer.ReadFrame().type, RpcFrameType::kAccepted) << name;
    peer.Send(bytes);
    EXPECT_TRUE(peer.ClosedByServer()) << name;
    EXPECT_EQ(Echo(*client, name), kRpcOk) << name;
  }
  EXPECT_NE(LogText().find("malformed frame"), std::string::npos);
  EXPECT_NE(LogText().find("payload too large"), std::string::npos);
  EXPECT_NE(LogText().find("malformed request"), std::string::npos);
}

TEST_F(RpcServerTest, APeerThatStopsHalfwayHoldsNoCallSlot) {
  TestDispatcher dispatcher;
  CRpcServerOptions options;
  options.maxConcurrentCalls = 1;
  auto server = StartLocal(&dispatcher, options);

  // Half a request: the header announces ten bytes, three arrive.
  RawPeer stalled(SocketPath());
  ASSERT_TRUE(stalled.connected());
  EXPECT_EQ(stalled.ReadFrame().type, RpcFrameType::kAccepted);
  stalled.Send(Frame(RpcFrameType::kRequest, kEcho, "0123456789").substr(0, kRpcFrameHeaderBytes + 3));

  // The only slot is still free for a whole request.
  EXPECT_EQ(Echo(*LocalClient(), "served"), kRpcOk);
  EXPECT_TRUE(WaitUntil([&] { return server->CallsRunning() == 0; }));  // freed after the reply
  EXPECT_EQ(server->CallsQueued(), 0u);

  // Stopping does not wait for the rest of the frame: the peer is cut off.
  server.reset();
  EXPECT_TRUE(stalled.ClosedByServer());
  EXPECT_EQ(dispatcher.Calls(), 1);
}

TEST_F(RpcServerTest, RequestsSentBackToBackAreAnsweredInOrder) {
  TestDispatcher dispatcher;
  auto server = StartLocal(&dispatcher);
  RawPeer peer(SocketPath());
  ASSERT_TRUE(peer.connected());
  EXPECT_EQ(peer.ReadFrame().type, RpcFrameType::kAccepted);
  // One send: the second frame arrives with the first and must wait its turn.
  peer.Send(Frame(RpcFrameType::kRequest, kEcho, "first") + Frame(RpcFrameType::kRequest, 99, ""));
  const RpcFrameHeader first = peer.ReadFrame();
  EXPECT_EQ(first.type, RpcFrameType::kReply);
  EXPECT_EQ(first.opnum, kEcho);
  EXPECT_EQ(first.payloadBytes, 5u);
  const RpcFrameHeader second = peer.ReadFrame();
  EXPECT_EQ(second.type, RpcFrameType::kFault);
  EXPECT_EQ(second.opnum, 99);
  EXPECT_EQ(dispatcher.Calls(), 2);
}

// Requests that came in one read are answered in one write, but an answer
// never waits for a slot that another connection's call holds: here the
// second request waits behind a call that blocks until the gate opens.
TEST_F(RpcServerTest, AnswersLeaveBeforeTheNextRequestWaitsForASlot) {
  TestDispatcher dispatcher;
  CRpcServerOptions options;
  options.maxConcurrentCalls = 1;
  auto server = StartLocal(&dispatcher, options);
  auto other = LocalClient();
  std::thread blocker;
  // While the first request holds the only slot, another connection's
  // call comes to wait for it long enough that the freed slot is handed
  // to it, not taken by the second request.
  dispatcher.hook = [&] {
    blocker = std::thread([&] {
      std::string reply;
      other->Call(kBlock, "", &reply);
    });
    ASSERT_TRUE(WaitUntil([&] { return server->CallsQueued() == 1; }));
    const auto queuedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() - queuedAt > std::chrono::milliseconds(5); }));
  };
  RawPeer peer(SocketPath());
  ASSERT_TRUE(peer.connected());
  EXPECT_EQ(peer.ReadFrame().type, RpcFrameType::kAccepted);
  peer.Send(Frame(RpcFrameType::kRequest, kHook, "") + Frame(RpcFrameType::kRequest, kEcho, "second"));

  ASSERT_TRUE(WaitUntil([&] { return dispatcher.Entered() == 1 && server->CallsQueued() == 1; }));
  ASSERT_TRUE(peer.ReadableWithin(std::chrono::seconds(10))) << "the first answer waited for the slot";
  std::string payload;
  EXPECT_EQ(peer.ReadFrame(&payload).opnum, kHook);
  EXPECT_EQ(payload, "hooked");

  dispatcher.OpenGate();
  EXPECT_EQ(peer.ReadFrame(&payload).opnum, kEcho);
  EXPECT_EQ(payload, "second");
  blocker.join();
}

// Runs `body` in a child process that has dropped root for uid/gid 65534
// with the given supplementary groups; returns the child's exit code.
int RunAsNobody(const std::vector<gid_t>& groups, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(100);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(RpcServerTest, LocalPeersAreCheckedByTheirCredentials) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
  struct Case {
    const char* name;
    gid_t serviceGid;
    std::vector<gid_t> clientGroups;
    int32_t expected;
    mode_t socketMode = 0666;
  };
  const Case cases[] = {
      {"stranger", 0, {}, kRpcAccessDenied},
      {"the service's group as primary group", 65534, {}, kRpcOk},
      {"the service's group as supplementary group", 4242, {4242}, kRpcOk},
      // The socket file's own mode turns the stranger away before the server sees it.
      {"stranger kept out by the socket's mode", 0, {}, kRpcAccessDenied, 0660},
  };
  for (const Case& c : cases) {
    TestDispatcher dispatcher;
    CRpcServerOptions options;
    options.serviceGid = c.serviceGid;
    auto server = StartLocal(&dispatcher, options);
    // Open the file system's door, so only the credential check decides.
    chmod(m_root.c_str(), 0755);
    chmod((m_root + "/run").c_str(), 0755);
    chmod(SocketPath().c_str(), c.socketMode);

    const int exitCode = RunAsNobody(c.clientGroups, [&] {
      CRpcClientTransport client(kVersion, FixedBindings({LocalBinding("Velmora")}));
      return Echo(client, "who am I") == c.expected ? 0 : 1;
    });
    EXPECT_EQ(exitCode, 0) << c.name;
    EXPECT_EQ(dispatcher.Calls(), c.expected == kRpcOk ? 1 : 0) << c.name;
  }
  EXPECT_NE(LogText().find("refused local peer"), std::string::npos);
  EXPECT_NE(LogText().find("uid 65534"), std::string::npos);
}

TEST_F(RpcServerTest, TcpPeersMustProveTheSharedKey) {
  TestDispatcher dispatcher;
  CRpcServerOptions options;
  options.sharedKey = kSharedKey;
  options.firstAuthFailureDelay = std::chrono::milliseconds(1);  // slowing is tested on its own
  CRpcServer server(options);
  ASSERT_EQ(server.Start({TcpBinding("127.0.0.1", "0")}, kVersion, &dispatcher), kRpcOk);
  const std::vector<CRpcBinding> bindings = server.InquireBindings();
  ASSERT_EQ(bindings.size(), 1u);
  ASSERT_EQ(bindings[0].networkAddress, "127.0.0.1");
  ASSERT_NE(bindings[0].endpoint, "0");

  const std::pair<const char*, int32_t> cases[] = {
      {kSharedKey, kRpcOk},
      {"s3cret-key-of-21bytez", kRpcAccessDenied},
      {"s3cret-key-of-21bytes ", kRpcAccessDenied},
      {"", kRpcAccessDenied},
  };
  for (const auto& [key, expected] : cases) {
    CRpcClientTransport client(kVersion, FixedBindings(bindings, key));
    EXPECT_EQ(Echo(client, "over tcp"), expected) << "key '" << key << "'";
  }
  EXPECT_EQ(dispatcher.Calls(), 1);

  // A peer that skips the proof and calls at once is cut off unheard.
  RawPeer peer(static_cast<uint16_t>(std::stoi(bindings[0].endpoint)));
  ASSERT_TRUE(peer.connected());
  EXPECT_EQ(peer.ReadFrame().type, RpcFrameType::kChallenge);
  peer.Send(Frame(RpcFrameType::kRequest, kEcho, "no key"));
  EXPECT_TRUE(peer.ClosedByServer());
  EXPECT_EQ(dispatcher.Calls(), 1);

  const std::string log = LogText();
  EXPECT_NE(log.find("did not prove the shared key"), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the key must never be logged";

  CRpcServer keyless;
  EXPECT_EQ(keyless.UseEndpoint(TcpBinding("127.0.0.1", "0")), kRpcCantCreateEndpoint);
  // A key short enough to guess opens no endpoint either.
  CRpcServerOptions shortKey;
  shortKey.sharedKey = std::string(kRpcMinSharedKeyBytes - 1, 'k');
  EXPECT_EQ(CRpcServer(shortKey).UseEndpoint(TcpBinding("127.0.0.1", "0")), kRpcCantCreateEndpoint);
  shortKey.sharedKey += 'k';
  EXPECT_EQ(CRpcServer(shortKey).UseEndpoint(TcpBinding("127.0.0.1", "0")), kRpcOk);
  EXPECT_NE(LogText().find("the shared key is shorter than 16 bytes"), std::string::npos);
}

TEST_F(RpcServerTest, FailedKeyProofsSlowTheirAddressDown) {
  TestDispatcher dispatcher;
  CRpcServerOptions options;
  options.sharedKey = kSharedKey;
  options.firstAuthFailureDelay = std::chrono::hours(1);
  CRpcServer server(options);
  ASSERT_EQ(server.Start({TcpBinding("127.0.0.1", "0")}, kVersion, &dispatcher), kRpcOk);
  const std::vector<CRpcBinding> bindings = server.InquireBindings();
  const uint16_t port = static_cast<uint16_t>(std::stoi(bindings[0].endpoint));

  RawPeer early(port);  // challenged before any failure
  EXPECT_EQ(early.ReadFrame().type, RpcFrameType::kChallenge);
  CRpcClientTransport guesser(kVersion, FixedBindings(bindings, "a wrong guess of a key"));
  EXPECT_EQ(Echo(guesser, "x"), kRpcAccessDenied);
  // The next handshake from the address waits its turn, an hour away.
  RawPeer next(port);
  ASSERT_TRUE(next.connected());
  EXPECT_TRUE(next.SilentFor(std::chrono::milliseconds(300)));
  EXPECT_EQ(dispatcher.Calls(), 0);
}

TEST_F(RpcServerTest, SilentConnectionsAreClosedPastTheIdleLimit) {
  TestDispatcher dispatcher;
  CRpcServerOptions options;
  options.sharedKey = kSharedKey;
  options.idleLimit = std::chrono::milliseconds(100);
  CRpcServer server(options);
  ASSERT_EQ(server.Start({LocalBinding("Velmora"), TcpBinding("127.0.0.1", "0")}, kVersion, &dispatcher),
            kRpcOk);
  const uint16_t port = static_cast<uint16_t>(std::stoi(server.InquireBindings()[1].endpoint));

  // Accepted and never calling; challenged and never proving; calling halfway.
  RawPeer silent(SocketPath());
  EXPECT_EQ(silent.ReadFrame().type, RpcFrameType::kAccepted);
  RawPeer unproven(port);
  EXPECT_EQ(unproven.ReadFrame().type, RpcFrameType::kChallenge);
  RawPeer halfway(SocketPath());
  EXPECT_EQ(halfway.ReadFrame().type, RpcFrameType::kAccepted);
  halfway.Send(Frame(RpcFrameType::kRequest, kEcho, "whole").substr(0, 10));
  EXPECT_TRUE(silent.ClosedByServer());
  EXPECT_TRUE(unproven.ClosedByServer());
  EXPECT_TRUE(halfway.ClosedByServer());

  // A client's pooled connection closed while it sat idle is replaced
  // unnoticed. A peer that connects once it sits idle is closed after it.
  auto client = LocalClient();
  EXPECT_EQ(Echo(*client, "before"), kRpcOk);
  RawPeer later(SocketPath());
  EXPECT_EQ(later.ReadFrame().type, RpcFrameType::kAccepted);
  EXPECT_TRUE(later.ClosedByServer());
  EXPECT_EQ(Echo(*client, "after"), kRpcOk);
  EXPECT_EQ(dispatcher.Calls(), 2);
}

// The payload of a fault frame for `status`.
std::string FaultBytes(int32_t status) {
  std::string payload;
  CRpcWireWriter(&payload).Write(status);
  return payload;
}

// A request made with a deadline block as the test writes it: `budget`
// left, and the deadline itself `fromNow` on the monotonic clock.
std::string DeadlineFrame(uint16_t opnum, const std::string& payload, std::chrono::milliseconds budget,
                          std::chrono::nanoseconds fromNow) {
  std::string block;
  for (int i = 0; i < 4; ++i) block.push_back(static_cast<char>(static_cast<uint32_t>(budget.count()) >> (8 * i)));
  const auto deadline = std::chrono::duration_cast<std::chrono::nanoseconds>(
      (std::chrono::steady_clock::now() + fromNow).time_since_epoch());
  for (int i = 0; i < 8; ++i) block.push_back(static_cast<char>(static_cast<uint64_t>(deadline.count()) >> (8 * i)));
  std::string frame = Frame(RpcFrameType::kRequest, opnum, block + payload);
  frame[7] = static_cast<char>(kRpcFrameHasDeadline);
  return frame;
}

// A TCP peer past the handshake: the challenge answered with the key's proof.
std::unique_ptr<RawPeer> AcceptedTcpPeer(uint16_t port) {
  auto peer = std::make_unique<RawPeer>(port);
  std::string challenge;
  EXPECT_EQ(peer->ReadFrame(&challenge).type, RpcFrameType::kChallenge);
  RpcChallenge bytes{};
  std::copy_n(challenge.begin(), std::min(challenge.size(), bytes.size()), bytes.begin());
  const RpcKeyProof proof = MakeKeyProof(kSharedKey, bytes);
  peer->Send(Frame(RpcFrameType::kAuth, 0, std::string(proof.begin(), proof.end()), {0, 0}));
  EXPECT_EQ(peer->ReadFrame().type, RpcFrameType::kAccepted);
  return peer;
}

// Which clock a request's deadline is read by: over the local socket the
// caller's deadline itself, on the monotonic clock both ends share (so a
// request that waited in the socket past it is dropped); over TCP, between
// machines whose clocks need not agree, the budget from when the frame
// arrived.
TEST_F(RpcServerTest, ADeadlineIsReadByTheClockBothEndsShare) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  TestDispatcher dispatcher;
  CRpcServerOptions options;
  options.sharedKey = kSharedKey;
  CRpcServer server(options);
  ASSERT_EQ(server.Start({LocalBinding("Velmora"), TcpBinding("127.0.0.1", "0")}, kVersion, &dispatcher), kRpcOk);
  const uint16_t tcpPort = static_cast<uint16_t>(std::stoi(server.InquireBindings()[1].endpoint));
  struct Case {
    const char* name;
    bool tcp;
    milliseconds budget;
    std::chrono::nanoseconds deadlineFromNow;
    bool runs;
  };
  const Case cases[] = {
      {"local, deadline passed, budget left", false, seconds(60), -seconds(1), false},
      {"local, deadline ahead, budget spent", false, milliseconds(0), seconds(60), true},
      {"tcp, deadline passed, budget left", true, seconds(60), -seconds(1), true},
      {"tcp, deadline ahead, budget spent", true, milliseconds(0), seconds(60), false},
  };
  for (const Case& c : cases) {
    const int before = dispatcher.Calls();
    std::unique_ptr<RawPeer> peer = c.tcp ? AcceptedTcpPeer(tcpPort) : std::make_unique<RawPeer>(SocketPath());
    if (!c.tcp) {
      ASSERT_EQ(peer->ReadFrame().type, RpcFrameType::kAccepted) << c.name;
    }
    std::string payload;
    peer->Send(DeadlineFrame(kEcho, "ping", c.budget, c.deadlineFromNow));
    const RpcFrameHeader answer = peer->ReadFrame(&payload);
    if (c.runs) {
      EXPECT_EQ(answer.type, RpcFrameType::kReply) << c.name;
      EXPECT_EQ(payload, "ping") << c.name;
      EXPECT_EQ(dispatcher.Calls(), before + 1) << c.name;
    } else {
      EXPECT_EQ(answer.type, RpcFrameType::kFault) << c.name;
      EXPECT_EQ(payload, FaultBytes(kRpcCallTimedOut)) << c.name;
      EXPECT_EQ(dispatcher.Calls(), before) << c.name << ": a call its caller gave up on was run";
    }
  }
  // A block cut short is a malformed frame.
  RawPeer peer(SocketPath());
  ASSERT_EQ(peer.ReadFrame().type, RpcFrameType::kAccepted);
  std::string cut = Frame(RpcFrameType::kRequest, kEcho, "short");
  cut[7] = static_cast<char>(kRpcFrameHasDeadline);
  peer.Send(cut);
  EXPECT_TRUE(peer.ClosedByServer());
}

// A request that waits in the server's socket past its budget, behind a
// call the connection's thread is busy with (or while the server is
// stopped), is not run over TCP either: its budget counts from its arrival.
TEST_F(RpcServerTest, ATcpRequestThatWaitedInTheSocketPastItsBudgetIsNotRun) {
  TestDispatcher dispatcher;
  CRpcServerOptions options;
  options.sharedKey = kSharedKey;
  CRpcServer server(options);
  ASSERT_EQ(server.Start({TcpBinding("127.0.0.1", "0")}, kVersion, &dispatcher), kRpcOk);
  const std::unique_ptr<RawPeer> peer =
      AcceptedTcpPeer(static_cast<uint16_t>(std::stoi(server.InquireBindings()[0].endpoint)));
  constexpr std::chrono::milliseconds kBudget{200};
  const auto sent = std::chrono::steady_clock::now();
  peer->Send(Frame(RpcFrameType::kRequest, kBlock, "") + DeadlineFrame(kEcho, "late", kBudget, kBudget));
  ASSERT_TRUE(WaitUntil([&] { return dispatcher.Entered() == 1; }));
  // The caller's budget runs out while its request waits in the socket.
  ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() > sent + 2 * kBudget; }));
  dispatcher.OpenGate();
  EXPECT_EQ(peer->ReadFrame().type, RpcFrameType::kReply);
  std::string payload;
  EXPECT_EQ(peer->ReadFrame(&payload).type, RpcFrameType::kFault);
  EXPECT_EQ(payload, FaultBytes(kRpcCallTimedOut));
  EXPECT_EQ(dispatcher.Calls(), 1) << "the request that waited past its budget was run";
}

// A caller that gives up while its call waits for a slot: the call is never
// run, and a call that is running when its caller gives up can tell.
TEST_F(RpcServerTest, ACallWhoseCallerGaveUpBeforeItHadASlotIsNeverRun) {
  TestDispatcher dispatcher;
  CRpcServerOptions options;
  options.maxConcurrentCalls = 1;
  auto server = StartLocal(&dispatcher, options);
  const auto callWithin = [&](uint16_t opnum, std::chrono::milliseconds budget) {
    const CRpcDeadlineScope scope(std::chrono::steady_clock::now() + budget);
    std::string reply;
    return LocalClient()->Call(opnum, "late", &reply);
  };
  EXPECT_EQ(callWithin(kEcho, std::chrono::minutes(1)), kRpcOk);
  int32_t holderStatus = kRpcOk;
  std::thread holder([&] { holderStatus = callWithin(kBlock, std::chrono::milliseconds(300)); });
  ASSERT_TRUE(WaitUntil([&] { return dispatcher.Entered() == 1; }));
  EXPECT_EQ(callWithin(kEcho, std::chrono::milliseconds(300)), kRpcCallTimedOut);
  EXPECT_EQ(server->CallsQueued(), 1u);  // still waiting for the slot
  holder.join();
  EXPECT_EQ(holderStatus, kRpcCallTimedOut);

  dispatcher.OpenGate();
  ASSERT_TRUE(WaitUntil([&] { return server->CallsQueued() == 0 && server->CallsRunning() == 0; }));
  EXPECT_EQ(dispatcher.Calls(), 2) << "the call that waited for the slot was run";
  EXPECT_TRUE(dispatcher.SawExpired());
}

TEST_F(RpcServerTest, StopWaitsForCallsInProgress) {
  TestDispatcher dispatcher;
  auto server = StartLocal(&dispatcher);
  auto client = LocalClient();
  int32_t inFlightStatus = 0;
  std::thread caller([&] {
    std::string reply;
    inFlightStatus = client->Call(kBlock, "", &reply);
  });
  ASSERT_TRUE(WaitUntil([&] { return dispatcher.Entered() == 1; }));

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server->Stop();
    stopped = true;
  });
  // Once the interface is unregistered new calls are turned away; Stop
  // itself must still be waiting for the blocked call.
  auto second = LocalClient();
  ASSERT_TRUE(WaitUntil([&] { return Echo(*second, "x") == kRpcUnknownInterface; }));
  EXPECT_FALSE(stopped);

  dispatcher.OpenGate();
  caller.join();
  stopper.join();
  EXPECT_EQ(inFlightStatus, kRpcOk);  // its answer went out before the close
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

TEST_F(RpcServerTest, UnregisteringFromInsideACallDoesNotWaitForItself) {
  class SelfStopping : public IRpcDispatcher {
   public:
    CRpcServer* server = nullptr;
    int32_t Dispatch(uint16_t, std::string_view, std::string* reply) override {
      server->UnregisterInterface(true);
      *reply = "bye";
      return kRpcOk;
    }
  } dispatcher;
  CRpcServer server;
  dispatcher.server = &server;
  ASSERT_EQ(server.Start({LocalBinding("Velmora")}, kVersion, &dispatcher), kRpcOk);
  auto client = LocalClient();
  std::string reply;
  EXPECT_EQ(client->Call(kEcho, "", &reply), kRpcOk);
  EXPECT_EQ(reply, "bye");
  EXPECT_EQ(client->Call(kEcho, "", &reply), kRpcUnknownInterface);
}

TEST_F(RpcServerTest, EndpointFilesOfOthersAreLeftAlone) {
  TestDispatcher dispatcher;
  std::filesystem::create_directories(m_root + "/run");
  {
    // A live server holds the endpoint: a second one must not take it.
    auto first = StartLocal(&dispatcher);
    CRpcServer second;
    EXPECT_EQ(second.UseEndpoint(LocalBinding("Velmora")), kRpcCantCreateEndpoint);
    EXPECT_EQ(Echo(*LocalClient(), "first still serves"), kRpcOk);
  }
  {
    // A socket file left by a server that died is replaced.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", SocketPath("Stale").c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(stale);
    CRpcServer server;
    EXPECT_EQ(server.UseEndpoint(LocalBinding("Stale")), kRpcOk);
  }
  {
    // Something that is not a socket is not ours to delete.
    std::ofstream(SocketPath("Plain")) << "keep me";
    CRpcServer server;
    EXPECT_EQ(server.UseEndpoint(LocalBinding("Plain")), kRpcCantCreateEndpoint);
    EXPECT_TRUE(std::filesystem::is_regular_file(SocketPath("Plain")));
  }
}

TEST_F(RpcServerTest, ClientRecoversWhenTheServerRestartsOrMoves) {
  TestDispatcher dispatcher;
  std::vector<CRpcBinding> current = {LocalBinding("Velmora")};
  std::mutex currentMutex;
  int lookups = 0;
  CRpcClientTransport client(kVersion, [&](CRpcBindingSet* found) {
    std::lock_guard<std::mutex> lock(currentMutex);
    ++lookups;
    found->bindings = current;
    return kRpcOk;
  });

  auto server = StartLocal(&dispatcher);
  ASSERT_EQ(Echo(client, "one"), kRpcOk);
  ASSERT_EQ(Echo(client, "two"), kRpcOk);
  EXPECT_EQ(lookups, 1);  // bound once, then pooled

  // Restart on the same endpoint: the pooled connection is dead, and the
  // client must notice before sending rather than fail the call.
  server.reset();
  server = StartLocal(&dispatcher);
  EXPECT_EQ(Echo(client, "after restart"), kRpcOk);

  // Move to another endpoint: the known binding fails, the entry is read again.
  server.reset();
  {
    std::lock_guard<std::mutex> lock(currentMutex);
    current = {LocalBinding("Moved")};
  }
  CRpcServer moved;
  ASSERT_EQ(moved.Start({LocalBinding("Moved")}, kVersion, &dispatcher), kRpcOk);
  EXPECT_EQ(Echo(client, "after move"), kRpcOk);
  EXPECT_EQ(lookups, 2);
}

}  // namespace
}  // namespace velmora
