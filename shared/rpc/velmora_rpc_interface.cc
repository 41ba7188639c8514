#include "shared/rpc/velmora_rpc_interface.h"

namespace velmora {
namespace {

using DispatchRoutine = int32_t (*)(IVelmoraRpcHandler& handler, std::string_view request,
                                    std::string* reply);

template <typename Proc>
int32_t DispatchProcedure(IVelmoraRpcHandler& handler, std::string_view request, std::string* reply) {
  rpc_codec::Values<Proc> values{};
  if (!rpc_codec::DecodeRequest<Proc>(request, &values)) return kRpcProtocolError;
  const int32_t result = rpc_codec::Invoke<Proc>(handler, values);
  // A routine that dropped its call as expired: the caller gets no answer.
  if (result == kRpcCallTimedOut) return kRpcCallTimedOut;
  *reply = rpc_codec::EncodeReply<Proc>(result, values);
  return kRpcOk;
}

// Indexed by opnum: the table lists the procedures in opnum order.
constexpr std::array<DispatchRoutine, kVelmoraRpcProcedureCount> kDispatchTable = {
#define VELMORA_RPC_DISPATCH_ENTRY(opnum, name, ...) &DispatchProcedure<rpc_proc::name>,
    VELMORA_RPC_PROCEDURES(VELMORA_RPC_DISPATCH_ENTRY)
#undef VELMORA_RPC_DISPATCH_ENTRY
};

}  // namespace

int32_t CVelmoraRpcDispatcher::Dispatch(uint16_t opnum, std::string_view request,
                                        std::string* reply) {
  if (opnum >= kDispatchTable.size()) return kRpcProcnumOutOfRange;
  return kDispatchTable[opnum](*m_handler, request, reply);
}

}  // namespace velmora
