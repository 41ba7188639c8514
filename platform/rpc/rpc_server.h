// The server side of the RPC run time.
//
// A CRpcServer listens on endpoints (a local Unix-domain socket, and a TCP
// endpoint when one is configured) and greets and checks each new peer on
// one I/O thread, so a peer that has not been accepted costs no thread
// (rpc_server_listener.h, rpc_server_handshake.h). Each accepted connection
// is then served by a thread of its own (rpc_server_connection.h), which
// reads a request frame, waits for one of `maxConcurrentCalls` call slots,
// runs the call and answers it: a call costs one wake-up of the thread that
// reads it and no hand-over between threads. At most `maxConcurrentCalls`
// calls run at once; further calls wait, and a freed slot wakes the one
// that has waited longest, though a call that arrives before it is up may
// take the slot first (rpc_call_slots.h says why). A slot is taken only
// once a whole request frame has arrived, so a peer that stops sending
// halfway holds none.
//
// A peer may send its requests without waiting for the answers: a loop's
// pipe (rpc_loop_pipe.h) sends the requests of a loop turn together on its
// one connection. A connection runs its requests one after another, in the
// order they came, and holds the answers of the requests that came in one
// read back to leave together in one write: only while the next request is
// whole at hand, at most 64 KiB of them, and never while the thread waits
// for input or for a call slot (rpc_server_connection.h). The blocking
// clients keep their connections pooled, one call at a time on each, so
// the number of connection threads follows the number of pooled
// connections and of loops.
//
// Its operations are the steps a service takes to offer an interface, so the
// service can record and undo exactly what it did:
//   UseEndpoint          open an endpoint (listening; peers are checked at
//                        once; a call before registration gets the fault
//                        kRpcUnknownInterface)
//   InquireBindings      the binding strings of the open endpoints
//   RegisterInterface    start running calls through a dispatcher
//   UnregisterInterface  stop running calls, optionally waiting for the ones
//                        in progress (a call that unregisters from inside a
//                        procedure does not wait for itself)
//   CloseEndpoints       stop listening and close every connection
// Start and Stop bundle them for programs and tests that need no more.
//
// A request may carry its caller's deadline (rpc_call_deadline.h): a call
// that has expired by the time it gets a slot is answered kRpcCallTimedOut
// without running, and while it runs its procedure can tell whether it has
// expired since (RpcServedCallExpired).
//
// A peer that sends a malformed or oversized frame loses its connection and
// the event is logged at level 1; no other connection notices. A connection
// that stays silent past the idle limit (no request, or a TCP handshake not
// finished) is closed, as is one that does not take its answer for as long:
// otherwise each such peer would hold a thread for ever. Clients notice a
// pooled connection closed this way and carry the call on another.
//
// The TCP endpoint opens only with a shared key of at least
// kRpcMinSharedKeyBytes, and failed key proofs from one address slow that
// address's further handshakes down (rpc_auth_throttle.h). All methods
// are thread-safe. The destructor stops the server and waits for the
// connection threads to end; it must not run inside a call.
#ifndef VELMORA_PLATFORM_RPC_RPC_SERVER_H_
#define VELMORA_PLATFORM_RPC_RPC_SERVER_H_

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rpc/rpc_binding.h"
#include "platform/rpc/rpc_dispatcher.h"
#include "platform/rpc/rpc_frame.h"

namespace velmora {

struct CRpcServerOptions {
  uint32_t maxConcurrentCalls = 20;
  // Local peers allowed besides root: this user, and members of this group.
  uid_t serviceUid = geteuid();
  gid_t serviceGid = getegid();
  // The key TCP peers must prove; a TCP endpoint cannot be opened without
  // one of at least kRpcMinSharedKeyBytes.
  std::string sharedKey;
  uint32_t maxPayloadBytes = kRpcMaxPayloadBytes;
  // How long a connection may stay silent, or leave its answer untaken.
  std::chrono::milliseconds idleLimit = std::chrono::minutes(2);
  // The spacing of an address's TCP handshakes after its first failed key proof.
  std::chrono::milliseconds firstAuthFailureDelay = std::chrono::seconds(1);
};

class CRpcServer {
 public:
  explicit CRpcServer(CRpcServerOptions options = {});
  ~CRpcServer();
  CRpcServer(const CRpcServer&) = delete;
  CRpcServer& operator=(const CRpcServer&) = delete;

  // Opens an endpoint. Local: the socket LocalEndpointPath(endpoint), mode
  // 0660; a stale socket file is replaced, a live one (another server) is
  // not. TCP: networkAddress is the address to listen on, endpoint the port
  // ("0" for any free port). Opening an endpoint that is already open is a
  // no-op. kRpcOk, kRpcCantCreateEndpoint or kRpcInvalidEndpointFormat.
  // Why it failed goes to *why when given (a local socket file that another
  // server holds, or something else in its place; a port in use ...), to
  // the log otherwise.
  int32_t UseEndpoint(const CRpcBinding& listenOn, std::string* why = nullptr);

  // One binding per open endpoint, in opening order: the local name, or the
  // TCP host (this machine's name when listening on a wildcard address) and
  // the actual port.
  std::vector<CRpcBinding> InquireBindings() const;

  // `dispatcher` must stay valid until UnregisterInterface(true) returns.
  // Requests whose version differs get the fault kRpcUnknownInterface.
  int32_t RegisterInterface(RpcInterfaceVersion version, IRpcDispatcher* dispatcher);
  void UnregisterInterface(bool waitForCalls);

  void CloseEndpoints();

  // UseEndpoint for each endpoint, then RegisterInterface; on a failure what
  // was opened is closed again.
  int32_t Start(const std::vector<CRpcBinding>& endpoints, RpcInterfaceVersion version,
                IRpcDispatcher* dispatcher);
  // UnregisterInterface(true), then CloseEndpoints().
  void Stop();

  // Calls in a procedure or writing their reply, and calls whose request
  // has arrived and that wait for a call slot. For monitoring and tests.
  size_t CallsRunning() const;
  size_t CallsQueued() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_SERVER_H_
