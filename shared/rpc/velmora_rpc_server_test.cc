/*
 * Drives CVelmoraRpcServer against real endpoints, the registry and the name service under the
 * test root. CServiceHandler routes the remote opnums 0 and 1 back to the server under test, so
 * remote startups and shutdowns go through the same object. The tests check the state word, flags,
 * events, the exported entry and the socket file after starts, stops, restarts, a TCP endpoint,
 * failed starts and a remote shutdown.
 */
#include "shared/rpc/velmora_rpc_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "platform/rpc/rpc_client_transport.h"
#include "platform/rpc/rpc_name_service.h"
#include "shared/rpc/velmora_rpc_settings.h"
#include "shared/rpc/velmora_rpc_stubs.h"
#include "shared/rpc/velmora_rpc_test_support.h"

namespace velmora {
namespace {

// The service's side: its opnums 0 and 1 go to the server object.
class CServiceHandler : public CRecordingHandler {
 public:
  CVelmoraRpcServer* server = nullptr;
  int32_t RpcServerStartup() override { return server->RpcServerStartup(); }
  int32_t RpcServerShutdown() override { return server->RpcServerShutdown(); }
};

class VelmoraRpcServerTest : public RpcRootTest {
 protected:
  void SetUp() override {
    RpcRootTest::SetUp();
    m_server = std::make_unique<CVelmoraRpcServer>(
        &m_handler, [this](const std::string& message) { m_events.push_back(message); });
    // Set after construction, because the server needs the handler's address first.
    m_handler.server = m_server.get();
  }
  void TearDown() override {
    m_server.reset();
    RpcRootTest::TearDown();
  }

  void WriteSetting(const char* name, const std::string& value) {
    // Writes under the service's Parameters key, where ReadRpcSettings reads on the next start.
    CRegistry::ForMachineRoot().WriteString(RegHive::kLocalMachine, kParametersKey, name, value);
  }
  std::string Entry() {
    std::string text;
    // Reads the name service entry for kVelmoraRpcEntry; empty when nothing is exported.
    NameServiceStore().ReadString(RegHive::kLocalMachine, kNameServiceKey, kVelmoraRpcEntry, &text);
    return text;
  }
  std::string LogText() {
    std::string text;
    // Concatenates every log file under the root, so the check need not know how the logs are
    // named.
    for (const auto& file : std::filesystem::directory_iterator(m_root + "/log")) {
      std::ifstream in(file.path());
      std::stringstream buffer;
      buffer << in.rdbuf();
      text += buffer.str();
    }
    return text;
  }

  CServiceHandler m_handler;
  std::unique_ptr<CVelmoraRpcServer> m_server;
  std::vector<std::string> m_events;
};

TEST_F(VelmoraRpcServerTest, StartupExportsAndShutdownUndoesIt) {
  SetLogEnabled(true);
  EXPECT_EQ(m_server->RpcState(), kRpcStateStopped);
  ASSERT_EQ(m_server->RpcServerStartup(), 0);
  EXPECT_EQ(m_server->RpcState(), kRpcStateStarted);
  // All four progress bits: 2|4|8|16 is 30.
  EXPECT_EQ(m_server->RpcFlags(), 2 | 4 | 8 | 16);
  EXPECT_EQ(m_events, std::vector<std::string>{"RPC started"});
  EXPECT_EQ(Entry(), "ncalrpc:Velmora");
  struct stat info {};
  ASSERT_EQ(stat((m_root + "/run/Velmora").c_str(), &info), 0);
  // Only the owner and the group may use the local socket.
  EXPECT_EQ(info.st_mode & 0777, 0660u);

  // Clients bind through the entry; a started server is never started again.
  EXPECT_EQ(RpcServerTest(), rpc_proc::RpcServerTest::kOpnum);
  // The remote startup reaches CServiceHandler and gets E_FAIL because the state is started.
  EXPECT_EQ(RpcServerStartup(), E_FAIL);
  EXPECT_EQ(m_server->RpcServerStartup(), E_FAIL);
  EXPECT_EQ(m_server->RpcState(), kRpcStateStarted);

  EXPECT_EQ(m_server->RpcServerShutdown(), 0);
  EXPECT_EQ(m_server->RpcState(), kRpcStateStopped);
  EXPECT_EQ(m_server->RpcFlags(), 0);
  EXPECT_EQ(m_events, (std::vector<std::string>{"RPC started", "RPC stopped"}));
  EXPECT_EQ(Entry(), "");
  EXPECT_TRUE(m_server->Bindings().empty());
  // The socket still accepts connections, but with no interface registered the call gets
  // kRpcUnknownInterface.
  EXPECT_EQ(RpcServerTest(DefaultVelmoraRpcClient()), kRpcUnknownInterface);  // endpoint stays open

  // The same object starts again on the endpoints it kept.
  ASSERT_EQ(m_server->RpcServerStartup(), 0);
  EXPECT_EQ(RpcServerTest(), rpc_proc::RpcServerTest::kOpnum);
  const std::string log = LogText();
  EXPECT_NE(log.find("Remote Procedure Call: RpcServerStartup()\r\n"), std::string::npos);
  EXPECT_NE(log.find("Remote Procedure Call: RpcServerShutdown()\r\n"), std::string::npos);
}

// A service stopped and started again at once: the next server must find
// the endpoint free while the stopped server's object still stands (its
// process may not have ended yet), and clients reach the next one.
TEST_F(VelmoraRpcServerTest, AStopLeavesTheEndpointsToTheNextServer) {
  ASSERT_EQ(m_server->RpcServerStartup(), 0);
  m_server->RpcServerShutdown();
  // Without CloseEndpoints the socket would still belong to the first object, and the second start
  // could not take it.
  m_server->CloseEndpoints();

  CServiceHandler nextHandler;
  CVelmoraRpcServer next(&nextHandler, [](const std::string&) {});
  nextHandler.server = &next;
  ASSERT_EQ(next.RpcServerStartup(), 0);
  EXPECT_EQ(Entry(), "ncalrpc:Velmora");
  EXPECT_EQ(RpcServerTest(DefaultVelmoraRpcClient()), rpc_proc::RpcServerTest::kOpnum);
  next.RpcServerShutdown();
}

TEST_F(VelmoraRpcServerTest, TcpEndpointIsExportedAndNeedsTheKey) {
  // Port 0, so the test uses whatever port the binding vector reports.
  WriteSetting(kRpcTcpAddressValue, "127.0.0.1:0");
  WriteSetting(kRpcSharedKeyValue, "a long shared key");
  ASSERT_EQ(m_server->RpcServerStartup(), 0);
  const std::vector<CRpcBinding> bindings = m_server->Bindings();
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings[0], LocalBinding("Velmora"));
  EXPECT_EQ(bindings[1].protseq, RpcProtseq::kTcp);
  // Both bindings are exported in the order the vector holds them.
  EXPECT_EQ(Entry(), FormatBindingList(bindings));

  // A client on another machine: only the TCP binding, the key from its settings.
  CRpcClientTransport remote(kVelmoraRpcVersion, [&](CRpcBindingSet* found) {
    CRegistry registry = CRegistry::ForMachineRoot();
    // Only the TCP binding, so the call must pass the shared-key handshake.
    found->bindings = {bindings[1]};
    found->sharedKey = ReadRpcSettings(registry).sharedKey;
    return kRpcOk;
  });
  EXPECT_EQ(RpcServerTest(remote), rpc_proc::RpcServerTest::kOpnum);
}

TEST_F(VelmoraRpcServerTest, AFailedStartupUndoesItself) {
  struct Case {
    const char* name;
    std::string tcpAddress;
    std::string key;
    bool blockStore;  // the name service's store is unusable
    int32_t expected;
  };
  // One case for each way a start can fail: a TCP endpoint refused for want of a key, an address
  // the parser rejects, and a name service store that cannot be used.
  const Case cases[] = {
      {"TCP address without a key", "127.0.0.1:0", "", false, kRpcCantCreateEndpoint},
      {"TCP address that is not host:port", "127.0.0.1", "a long shared key", false, kRpcInvalidEndpointFormat},
      {"no name service", "", "", true, kRpcNameServiceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the registry and the store makes each case start from the same empty state.
    std::filesystem::remove_all(m_root + "/registry");
    std::filesystem::remove_all(m_root + "/run/nameservice");
    WriteSetting(kRpcTcpAddressValue, c.tcpAddress);
    WriteSetting(kRpcSharedKeyValue, c.key);
    // A directory where the store expects its data makes the export fail.
    if (c.blockStore) std::filesystem::create_directories(m_root + "/run/nameservice");
    m_events.clear();
    EXPECT_EQ(m_server->RpcServerStartup(), c.expected);
    EXPECT_EQ(m_server->RpcState(), kRpcStateStopped);
    EXPECT_EQ(m_server->RpcFlags(), 0);
    // Only "RPC stopped": the failed start logs no "RPC started", and its own undo logs the stop.
    EXPECT_EQ(m_events, std::vector<std::string>{"RPC stopped"});
    if (!c.blockStore) {
      // With the store blocked the entry cannot be read, so it is checked only in the other cases.
      EXPECT_EQ(Entry(), "");
    }
    // No endpoint stays open to answer every call "unknown interface".
    EXPECT_FALSE(std::filesystem::exists(m_root + "/run/Velmora"));
  }
}

TEST_F(VelmoraRpcServerTest, ARemoteShutdownAnswersAndStops) {
  ASSERT_EQ(m_server->RpcServerStartup(), 0);
  // The shutdown arrives as a remote call and still gets its answer, since the server does not
  // wait for the call it is running in.
  EXPECT_EQ(RpcServerShutdown(), 0);  // its own call is not waited for
  EXPECT_EQ(m_server->RpcState(), kRpcStateStopped);
  EXPECT_EQ(m_events, (std::vector<std::string>{"RPC started", "RPC stopped"}));
  EXPECT_EQ(RpcServerTest(DefaultVelmoraRpcClient()), kRpcUnknownInterface);
}

}  // namespace
}  // namespace velmora
