// The endpoints a client connects to: the bindings a resolver read, each
// TCP host already resolved to its addresses. The names are resolved when
// the bindings are read, which a caller on a loop has done apart from the
// loop (rpc_loop_pipe.h), so that connecting, on a loop's thread too, never
// waits for a name lookup.
#ifndef VELMORA_PLATFORM_RPC_RPC_ENDPOINTS_H_
#define VELMORA_PLATFORM_RPC_RPC_ENDPOINTS_H_

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rpc/rpc_binding.h"

namespace velmora {

struct CRpcBindingSet {
  std::vector<CRpcBinding> bindings;
  std::string sharedKey;  // proven to TCP endpoints; never sent itself
};

// kRpcOk with at least one binding, or the negative status of the lookup.
// May block (it reads the settings store).
using RpcBindingResolver = std::function<int32_t(CRpcBindingSet* found)>;

struct CRpcSocketAddress {
  sockaddr_storage address{};
  socklen_t size = 0;
};

struct CRpcEndpoint {
  CRpcBinding binding;
  // TCP: the host's addresses in the resolver's order of preference; empty
  // when the name did not resolve. A local endpoint has none (its socket
  // file follows from the binding).
  std::vector<CRpcSocketAddress> addresses;
};

struct CRpcEndpoints {
  std::vector<CRpcEndpoint> endpoints;  // in the bindings' order
  std::string sharedKey;
};

// Resolves the TCP hosts of `set` (getaddrinfo: it blocks for as long as
// the name service takes).
CRpcEndpoints ResolveEndpoints(const CRpcBindingSet& set);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_ENDPOINTS_H_
