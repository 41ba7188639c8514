// The client side of the RPC run time: sends one call and waits for its
// answer, over pooled connections.
//
// The transport finds the server through a resolver (normally the
// name-service entry, rpc_name_service.h) when it first needs a connection,
// and again when no known binding answers, so a server that starts later or
// moves is found without restarting the client. The host names of TCP
// bindings are resolved then too (rpc_endpoints.h), and connections are
// made by address. One such lookup runs at a time, and the callers that
// need one meanwhile take its result (rpc_endpoint_lookup.h). Bindings are tried in their order; the first that
// connects and accepts the peer is used.
//
// A connection carries one call at a time. After a call it goes back to the
// pool (at most kRpcMaxIdleConnections are kept); a connection that failed is
// dropped, and a pooled one that the server has closed meanwhile is noticed
// before the request reaches it (TCP: looked at before use; local: the
// kernel refuses the whole write) and the call goes to another connection.
// A call is one write and one read for answers of the usual size.
//
// Every call ends by its caller's deadline (rpc_call_deadline.h), which it
// carries to the server; a call without one blocks for as long as it takes
// (some procedures run for minutes).
//
// A call made on a fiber of an event loop (rpc_loop_hooks.h: the web host's
// delivery and counting calls) blocks nothing: it goes through the loop's
// one connection to the server (rpc_loop_pipe.h), its lookups of bindings
// and names run apart from the loop, and the fiber is suspended until its
// answer or its deadline.
//
// Thread-safe: any number of threads may call at once; each gets its own
// connection.
#ifndef VELMORA_PLATFORM_RPC_RPC_CLIENT_TRANSPORT_H_
#define VELMORA_PLATFORM_RPC_RPC_CLIENT_TRANSPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rpc/rpc_client_connection.h"
#include "platform/rpc/rpc_endpoints.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_loop_pipe.h"

namespace velmora {

inline constexpr size_t kRpcMaxIdleConnections = 64;

class CRpcClientTransport {
 public:
  CRpcClientTransport(RpcInterfaceVersion version, RpcBindingResolver resolver);
  ~CRpcClientTransport();
  CRpcClientTransport(const CRpcClientTransport&) = delete;
  CRpcClientTransport& operator=(const CRpcClientTransport&) = delete;

  // Sends procedure `opnum` with the request payload. kRpcOk: *reply holds
  // the reply payload. Otherwise a negative run-time status: from the
  // server's fault frame, kRpcServerUnavailable (the request did not reach
  // the server whole, so it never ran), kRpcAccessDenied (refused by the
  // server, or by the socket file's mode), kRpcCallFailed (the connection
  // broke after the request left whole: it may have run), kRpcCallTimedOut
  // (the caller's deadline passed; the server drops the call, or has run
  // it), kRpcProtocolError, kRpcBadStubData (request too large), or the
  // resolver's status.
  int32_t Call(uint16_t opnum, std::string_view request, std::string* reply);

  // Drops the pooled connections and the known endpoints.
  void Reset();

 private:
  // How a connection gets its endpoints when none known answers.
  using LookUp = std::function<int32_t(CRpcEndpoints* found)>;

  CRpcLoopPipe* PipeOf(void* loop);
  int32_t Connect(std::unique_ptr<CRpcClientConnection>* connection, CRpcSocketWaiter& waiter,
                  const LookUp& lookUp);
  int32_t ConnectAny(const CRpcEndpoints& endpoints, std::unique_ptr<CRpcClientConnection>* connection,
                     CRpcSocketWaiter& waiter);
  std::unique_ptr<CRpcClientConnection> TakeIdle();
  void GiveBack(std::unique_ptr<CRpcClientConnection> connection);

  struct Shared;
  const RpcInterfaceVersion m_version;
  const uint64_t m_id;  // never reused: the loops' threads remember their pipes by it
  std::unique_ptr<Shared> m_shared;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_CLIENT_TRANSPORT_H_
