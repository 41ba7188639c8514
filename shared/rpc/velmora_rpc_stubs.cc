#include "shared/rpc/velmora_rpc_stubs.h"

#include "platform/registry/registry.h"
#include "platform/rpc/rpc_name_service.h"
#include "shared/rpc/velmora_rpc_settings.h"

namespace velmora {

// The service of this machine exports its entry into the name service's
// store; an entry for a service elsewhere is written into the settings.
int32_t ResolveVelmoraRpcBindings(CRpcBindingSet* found) {
  CRegistry registry = CRegistry::ForMachineRoot();
  CRegistry exported = NameServiceStore();
  CRpcBindingSet set;
  int32_t status = NsLookupBindings(exported, kVelmoraRpcEntry, &set.bindings);
  if (status == kRpcEntryNotFound) status = NsLookupBindings(registry, kVelmoraRpcEntry, &set.bindings);
  if (status != kRpcOk) return status;
  set.sharedKey = ReadRpcSettings(registry).sharedKey;
  *found = std::move(set);
  return kRpcOk;
}

CRpcClientTransport& DefaultVelmoraRpcClient() {
  // Never destroyed: extensions may call during process exit.
  static CRpcClientTransport* const client =
      new CRpcClientTransport(kVelmoraRpcVersion, &ResolveVelmoraRpcBindings);
  return *client;
}

#define VELMORA_RPC_STUB_BODY(opnum, name, ...)                                                   \
  int32_t name(CRpcClientTransport& transport __VA_OPT__(, )                                     \
                   VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_DECL, __VA_ARGS__)) {                  \
    return rpc_codec::Call<rpc_proc::name>(                                                      \
        transport,                                                                               \
        rpc_codec::Args<rpc_proc::name>(VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_NAME, __VA_ARGS__))); \
  }
VELMORA_RPC_PROCEDURES(VELMORA_RPC_STUB_BODY)
#undef VELMORA_RPC_STUB_BODY

}  // namespace velmora
