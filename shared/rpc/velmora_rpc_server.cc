/*
 * Starts and stops the service's RPC server in ordered steps: open the endpoints, take the binding
 * vector, export it to the name service, register the dispatcher. Each step that succeeds sets a
 * bit in m_nRpcFlags, and RpcServerShutdown undoes only the flagged steps, clearing each bit
 * atomically as it goes. m_nRpcState lets only a stopped server start. m_mutex guards m_server and
 * the binding vector. The CRpcServer made by the first start lives as long as this object and
 * keeps its endpoints across stops until CloseEndpoints is called.
 */
#include "shared/rpc/velmora_rpc_server.h"

#include "platform/registry/registry.h"
#include "platform/rpc/rpc_name_service.h"
#include "shared/log/log_writer.h"
#include "shared/rpc/velmora_rpc_settings.h"

namespace velmora {

CVelmoraRpcServer::CVelmoraRpcServer(IVelmoraRpcHandler* handler, EventLogger logEvent)
    : m_dispatcher(handler), m_logEvent(std::move(logEvent)) {}

CVelmoraRpcServer::~CVelmoraRpcServer() {
  // The server is moved out under the lock and destroyed outside it, so a call still in progress
  // that takes m_mutex (a forwarded startup, say) can finish.
  std::unique_ptr<CRpcServer> server;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    server = std::move(m_server);
  }
  server.reset();  // waits for calls in progress before m_dispatcher goes
}

int32_t CVelmoraRpcServer::RpcServerStartup(std::string* why) {
  WriteLog(LOG_TRACE, "Remote Procedure Call: RpcServerStartup()\r\n");
  int32_t stopped = kRpcStateStopped;
  // Moves only from stopped to starting; started, starting and stopping all get E_FAIL, so two
  // starts never run at once.
  if (!m_nRpcState.compare_exchange_strong(stopped, kRpcStateStarting)) return E_FAIL;

  int32_t status = UseProtseqs(why);
  if (status == kRpcOk) {
    m_nRpcFlags |= kRpcFlagProtseqs;
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_server was made by UseProtseqs on success; the binding vector comes from the endpoints it
    // now has open.
    m_bindingVector = m_server->InquireBindings();
    m_nRpcFlags |= kRpcFlagBindings;
  }
  if (status == kRpcOk) {
    CRegistry store = NameServiceStore();
    status = NsExportBindings(store, kVelmoraRpcEntry, Bindings());
    if (status == kRpcOk) m_nRpcFlags |= kRpcFlagExported;
  }
  if (status == kRpcOk) {
    status = m_server->RegisterInterface(kVelmoraRpcVersion, &m_dispatcher);
    if (status == kRpcOk) m_nRpcFlags |= kRpcFlagRegistered;
  }
  // RpcServerShutdown undoes the flagged steps and logs "RPC stopped" even here, so a failed start
  // leaves state stopped and flags 0.
  if (status != kRpcOk) {
    RpcServerShutdown();
    // An endpoint left open would answer every call "unknown interface":
    // clients must see no server rather than a server that refuses all.
    CloseEndpoints();
    return status;
  }
  m_nRpcState = kRpcStateStarted;
  m_logEvent("RPC started");
  return 0;
}

// The local endpoint, then the TCP endpoint when one is configured.
int32_t CVelmoraRpcServer::UseProtseqs(std::string* why) {
  // The settings are read on each start, but the server options below take them only when the
  // server is first made.
  CRegistry registry = CRegistry::ForMachineRoot();
  const CRpcSettings settings = ReadRpcSettings(registry);
  CRpcServer* server = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Made once; a later start reuses the server and the endpoints it still holds open.
    if (m_server == nullptr) {
      CRpcServerOptions options;
      options.maxConcurrentCalls = kVelmoraRpcMaxCalls;
      options.sharedKey = settings.sharedKey;
      options.idleLimit = settings.idleLimit;
      m_server = std::make_unique<CRpcServer>(options);
    }
    server = m_server.get();
  }
  int32_t status = server->UseEndpoint(LocalBinding(kVelmoraRpcLocalEndpoint), why);
  // A failed local endpoint ends the start before TCP is tried, and with no TCP address the local
  // status is the result.
  if (status != kRpcOk || settings.tcpAddress.empty()) return status;
  std::string host;
  uint16_t port = 0;
  if (!ParseListenAddress(settings.tcpAddress, &host, &port)) {
    const std::string problem =
        std::string(kRpcTcpAddressValue) + " \"" + settings.tcpAddress + "\" is not host:port";
    // The problem goes either to the caller or to the log, not both.
    if (why != nullptr) {
      *why = problem;
    } else {
      WriteLog(LOG_ERROR, "RPC: %s\r\n", problem.c_str());
    }
    return kRpcInvalidEndpointFormat;
  }
  return server->UseEndpoint(TcpBinding(host, std::to_string(port)), why);
}

int32_t CVelmoraRpcServer::RpcServerShutdown() {
  WriteLog(LOG_TRACE, "Remote Procedure Call: RpcServerShutdown()\r\n");
  // Set without a check, so a stop runs whatever the state, even on a server never started.
  m_nRpcState = kRpcStateStopping;
  // TakeFlag clears the bit and reports whether it was set, so when two stops meet, each undo step
  // runs in only one of them.
  if (TakeFlag(kRpcFlagRegistered)) m_server->UnregisterInterface(true);
  if (TakeFlag(kRpcFlagExported)) {
    CRegistry store = NameServiceStore();
    NsUnexportBindings(store, kVelmoraRpcEntry);
  }
  if (TakeFlag(kRpcFlagBindings)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bindingVector.clear();
  }
  // Also drops kRpcFlagProtseqs, which has no undo step: the endpoints stay open.
  m_nRpcFlags = 0;
  m_nRpcState = kRpcStateStopped;
  m_logEvent("RPC stopped");
  return 0;
}

// Before any start m_server is null, and nothing is closed.
void CVelmoraRpcServer::CloseEndpoints() {
  CRpcServer* server = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    server = m_server.get();
  }
  if (server != nullptr) server->CloseEndpoints();
}

std::vector<CRpcBinding> CVelmoraRpcServer::Bindings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Returns a copy, so callers never hold the guarded vector.
  return m_bindingVector;
}

}  // namespace velmora
