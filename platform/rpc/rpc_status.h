// Statuses of the RPC run time.
//
// Every remote procedure returns a signed 32-bit status and callers read
// "zero or more" as success. A call that never reached the server, or whose
// answer was lost, must therefore come back negative. The run time uses the
// classic RPC error numbers with the failure bits set (0x80070000 | number),
// which are negative as 32-bit values and still name the cause, e.g.
// 1722 "server unavailable" is returned as 0x800706BA (-2147023174).
#ifndef VELMORA_PLATFORM_RPC_RPC_STATUS_H_
#define VELMORA_PLATFORM_RPC_RPC_STATUS_H_

#include <cstdint>
#include <string>

namespace velmora {

constexpr int32_t RpcRuntimeStatus(uint32_t errorNumber) {
  return static_cast<int32_t>(0x80070000u | errorNumber);
}

inline constexpr int32_t kRpcOk = 0;
// 5: the server refused the peer (credentials or shared key).
inline constexpr int32_t kRpcAccessDenied = RpcRuntimeStatus(5);
// 1706: a binding string or listen address that cannot be parsed.
inline constexpr int32_t kRpcInvalidEndpointFormat = RpcRuntimeStatus(1706);
// 1717: the interface is not registered (not yet, or no longer) or has
// another version.
inline constexpr int32_t kRpcUnknownInterface = RpcRuntimeStatus(1717);
// 1722: no endpoint of the server could be reached; nothing was sent.
inline constexpr int32_t kRpcServerUnavailable = RpcRuntimeStatus(1722);
// 1726: the connection broke after the request was sent; the procedure may
// or may not have run.
inline constexpr int32_t kRpcCallFailed = RpcRuntimeStatus(1726);
// 1728: the peer sent bytes that are not a valid frame or reply.
inline constexpr int32_t kRpcProtocolError = RpcRuntimeStatus(1728);
// 1745: the server has no procedure with that number.
inline constexpr int32_t kRpcProcnumOutOfRange = RpcRuntimeStatus(1745);
// 1750: an endpoint could not be opened (address in use, bad path, no key).
inline constexpr int32_t kRpcCantCreateEndpoint = RpcRuntimeStatus(1750);
// 1761: the name-service entry does not exist or lists no binding.
inline constexpr int32_t kRpcEntryNotFound = RpcRuntimeStatus(1761);
// 1762: the name service (the settings store) could not be read or written.
inline constexpr int32_t kRpcNameServiceUnavailable = RpcRuntimeStatus(1762);
// 1818: the call's deadline passed before its answer came; the procedure
// may or may not run, and an answer that comes later is dropped.
inline constexpr int32_t kRpcCallTimedOut = RpcRuntimeStatus(1818);
// 1783: the arguments or results do not fit in one frame.
inline constexpr int32_t kRpcBadStubData = RpcRuntimeStatus(1783);

// "server unavailable (1722)" and the like; a status that is not one of the
// above gives "0x%08X".
std::string RpcStatusText(int32_t status);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_STATUS_H_
