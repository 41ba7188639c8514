// The service's RPC server: RpcServerStartup and RpcServerShutdown over the
// run time, with the state word and the progress flags that let a failed or
// repeated stop undo exactly what the start did.
//
// The service owns one CVelmoraRpcServer for its lifetime, calls
// RpcServerStartup/RpcServerShutdown itself, and forwards the remote opnums
// 0 and 1 of its IVelmoraRpcHandler here. Its banner routines read RpcState()
// to choose between the model and the default-banner cache.
//
// Start: the local endpoint run/Velmora, and the TCP endpoint when
// "RpcTcpAddress" is set (velmora_rpc_settings.h); the binding vector; the
// export to "/.:/Velmora"; the registration with at most 20 calls at once.
// The endpoints stay open after a stop until CloseEndpoints or the object
// is destroyed (a later start reuses them); a start that fails closes
// them. Events "RPC started" / "RPC stopped" go to `logEvent`.
//
// Thread-safe: the state word moves by atomic steps, so a remote startup
// while started gets E_FAIL, and each undo step runs once even when two
// stops meet. A stop that arrives as a remote call does not wait for itself.
#ifndef VELMORA_SHARED_RPC_VELMORA_RPC_SERVER_H_
#define VELMORA_SHARED_RPC_VELMORA_RPC_SERVER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rpc/rpc_server.h"
#include "shared/rpc/velmora_rpc_interface.h"

namespace velmora {

// m_nRpcState values.
inline constexpr int32_t kRpcStateStarted = 1;
inline constexpr int32_t kRpcStateStopped = 2;
inline constexpr int32_t kRpcStateStarting = 3;
inline constexpr int32_t kRpcStateStopping = 4;

// m_nRpcFlags bits: what the start has done.
inline constexpr int32_t kRpcFlagProtseqs = 2;     // endpoints in use
inline constexpr int32_t kRpcFlagBindings = 4;     // binding vector held
inline constexpr int32_t kRpcFlagExported = 8;     // exported to the name service
inline constexpr int32_t kRpcFlagRegistered = 16;  // interface registered

class CVelmoraRpcServer {
 public:
  using EventLogger = std::function<void(const std::string& message)>;

  // `handler` must outlive this object.
  CVelmoraRpcServer(IVelmoraRpcHandler* handler, EventLogger logEvent);
  ~CVelmoraRpcServer();
  CVelmoraRpcServer(const CVelmoraRpcServer&) = delete;
  CVelmoraRpcServer& operator=(const CVelmoraRpcServer&) = delete;

  // 0; E_FAIL when the state is not "stopped"; else the failing run-time
  // status, after undoing what was done: the endpoints this start opened
  // close again, so that no client takes them for a server that answers.
  // Why an endpoint could not be opened goes to *why when given (the caller
  // says it), to the log otherwise.
  int32_t RpcServerStartup(std::string* why = nullptr);
  // Always 0. The endpoints stay open (refusing calls), and a later start
  // takes them up again.
  int32_t RpcServerShutdown();
  // The service's stop, after RpcServerShutdown: the endpoints close too, so
  // that the next service, started the moment this one has said it stopped,
  // finds them free (a socket that still answered would be taken for a
  // running server's, and that service would run without its RPC server).
  void CloseEndpoints();

  int32_t RpcState() const { return m_nRpcState.load(); }
  int32_t RpcFlags() const { return m_nRpcFlags.load(); }
  // The binding vector while it is held.
  std::vector<CRpcBinding> Bindings() const;

 private:
  int32_t UseProtseqs(std::string* why);
  bool TakeFlag(int32_t flag) { return (m_nRpcFlags.fetch_and(~flag) & flag) != 0; }

  CVelmoraRpcDispatcher m_dispatcher;
  EventLogger m_logEvent;
  std::atomic<int32_t> m_nRpcState{kRpcStateStopped};
  std::atomic<int32_t> m_nRpcFlags{0};
  mutable std::mutex m_mutex;                  // guards the two fields below
  std::vector<CRpcBinding> m_bindingVector;    // held while kRpcFlagBindings
  std::unique_ptr<CRpcServer> m_server;        // made by the first start
};

}  // namespace velmora

#endif  // VELMORA_SHARED_RPC_VELMORA_RPC_SERVER_H_
