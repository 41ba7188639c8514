// The client stubs of VelmoraRpc, generated from the interface table: one
// function per procedure with the routine's own parameters, e.g.
//
//   RpcString cookie = std::nullopt, image, redir, html;
//   int32_t bannerType = 0;
//   int32_t status = RpcGetBanner(&cookie, 12, 3, 7, &bannerType, &image, &redir, &html);
//
// Each returns the procedure's result, or a negative run-time status when
// the call got no reply (then no argument was written). Without a transport
// argument a stub uses DefaultVelmoraRpcClient(), which binds through the
// name-service entry "/.:/Velmora" of the machine. No retries here:
// rpc_client.h adds them.
#ifndef VELMORA_SHARED_RPC_VELMORA_RPC_STUBS_H_
#define VELMORA_SHARED_RPC_VELMORA_RPC_STUBS_H_

#include "platform/rpc/rpc_client_transport.h"
#include "shared/rpc/velmora_rpc_interface.h"

namespace velmora {

// The process's transport to the service: pooled connections, bindings from
// the name service and the shared key from the settings (both re-read when
// no known binding answers). Thread-safe; lives until the process ends.
CRpcClientTransport& DefaultVelmoraRpcClient();

// Reads the entry "/.:/Velmora" (the name service's store, else the
// settings store) and the shared key from the settings store; the default
// client's resolver.
int32_t ResolveVelmoraRpcBindings(CRpcBindingSet* found);

#define VELMORA_RPC_STUB(opnum, name, ...)                                                  \
  int32_t name(CRpcClientTransport& transport __VA_OPT__(, )                               \
                   VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_DECL, __VA_ARGS__));             \
  inline int32_t name(VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_DECL, __VA_ARGS__)) {          \
    return name(DefaultVelmoraRpcClient() __VA_OPT__(, )                                   \
                    VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_NAME, __VA_ARGS__));            \
  }
VELMORA_RPC_PROCEDURES(VELMORA_RPC_STUB)
#undef VELMORA_RPC_STUB

}  // namespace velmora

#endif  // VELMORA_SHARED_RPC_VELMORA_RPC_STUBS_H_
