// The client side of the RPC run time: sends one call and waits for its
// answer, over pooled connections.
//
// The transport finds the server through a resolver (normally the
// name-service entry, rpc_name_service.h) when it first needs a connection,
// and again when no known binding answers, so a server that starts later or
// moves is found without restarting the client. Bindings are tried in their
// order; the first that connects and accepts the peer is used.
//
// A connection carries one call at a time. After a call it goes back to the
// pool (at most kRpcMaxIdleConnections are kept); a connection that failed is
// dropped, and a pooled one that the server has closed meanwhile is noticed
// before the request reaches it (TCP: looked at before use; local: the
// kernel refuses the whole write) and the call goes to another connection.
// A call is one write and one read for answers of the usual size. Calls on
// a plain thread block without a time limit: some procedures run for
// minutes.
//
// A call made on a fiber of an event loop (rpc_loop_hooks.h: the web host's
// delivery and counting calls) blocks nothing: its request joins those of
// the loop's other fibers on the loop's one connection, all of a loop turn
// leave in one write once the turn has served what it had at hand, and the
// fiber is suspended until its answer, matched by call id, is read. A
// service woken once answers the whole turn: one wake-up on each side for
// many calls instead of one for each. The loop's connection is opened
// without blocking too, and each such call ends by the loop's deadline at
// the latest (kRpcCallTimedOut), opening included: a service that stopped
// answering costs each request that deadline, never the loop.
//
// Thread-safe: any number of threads may call at once; each gets its own
// connection.
#ifndef VELMORA_PLATFORM_RPC_RPC_CLIENT_TRANSPORT_H_
#define VELMORA_PLATFORM_RPC_RPC_CLIENT_TRANSPORT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rpc/rpc_binding.h"
#include "platform/rpc/rpc_frame.h"

namespace velmora {

inline constexpr size_t kRpcMaxIdleConnections = 64;

struct CRpcBindingSet {
  std::vector<CRpcBinding> bindings;
  std::string sharedKey;  // proven to TCP endpoints; never sent itself
};

// kRpcOk with at least one binding, or the negative status of the lookup.
using RpcBindingResolver = std::function<int32_t(CRpcBindingSet* found)>;

class CRpcClientTransport {
 public:
  CRpcClientTransport(RpcInterfaceVersion version, RpcBindingResolver resolver);
  ~CRpcClientTransport();
  CRpcClientTransport(const CRpcClientTransport&) = delete;
  CRpcClientTransport& operator=(const CRpcClientTransport&) = delete;

  // Sends procedure `opnum` with the request payload. kRpcOk: *reply holds
  // the reply payload. Otherwise a negative run-time status: from the
  // server's fault frame, kRpcServerUnavailable (nothing was sent),
  // kRpcAccessDenied (refused by the server, or by the socket file's mode),
  // kRpcCallFailed (the connection broke after sending), kRpcCallTimedOut
  // (a call on a loop past its deadline),
  // kRpcProtocolError, kRpcBadStubData (request too large), or the
  // resolver's status.
  int32_t Call(uint16_t opnum, std::string_view request, std::string* reply);

  // Drops the pooled connections and the known bindings.
  void Reset();

  class SocketWaiter;

 private:
  class Connection;
  struct LoopPipe;

  // A call from a fiber of an event loop (rpc_loop_hooks.h): it leaves with
  // the loop turn's other requests on the loop's one connection, and the
  // fiber waits suspended for its answer.
  int32_t CallOnLoop(void* loop, uint16_t opnum, std::string_view request, std::string* reply);

  int32_t Connect(std::unique_ptr<Connection>* connection, SocketWaiter& waiter);
  int32_t ConnectAny(const CRpcBindingSet& set, std::unique_ptr<Connection>* connection, SocketWaiter& waiter);
  int32_t Resolve(CRpcBindingSet* set);
  std::unique_ptr<Connection> TakeIdle();
  void GiveBack(std::unique_ptr<Connection> connection);

  struct Shared;
  const RpcInterfaceVersion m_version;
  const RpcBindingResolver m_resolver;
  std::unique_ptr<Shared> m_shared;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_CLIENT_TRANSPORT_H_
