/*
 * Turns a run-time status into readable text by a linear search of a fixed table of the known
 * statuses, each text naming its classic error number; any other status is printed as eight hex
 * digits.
 */
#include "platform/rpc/rpc_status.h"

#include <cstdio>

namespace velmora {

std::string RpcStatusText(int32_t status) {
  struct Known {
    int32_t status;
    const char* text;
  };
  static constexpr Known kKnown[] = {
      {kRpcOk, "ok (0)"},
      {kRpcAccessDenied, "access denied (5)"},
      {kRpcInvalidEndpointFormat, "invalid endpoint format (1706)"},
      {kRpcUnknownInterface, "unknown interface (1717)"},
      {kRpcServerUnavailable, "server unavailable (1722)"},
      {kRpcCallFailed, "call failed (1726)"},
      {kRpcCallTimedOut, "call timed out (1818)"},
      {kRpcProtocolError, "protocol error (1728)"},
      {kRpcProcnumOutOfRange, "procedure number out of range (1745)"},
      {kRpcCantCreateEndpoint, "cannot create endpoint (1750)"},
      {kRpcEntryNotFound, "name-service entry not found (1761)"},
      {kRpcNameServiceUnavailable, "name service unavailable (1762)"},
      {kRpcBadStubData, "bad stub data (1783)"},
  };
  for (const Known& known : kKnown) {
    if (known.status == status) return known.text;
  }
  // Sixteen bytes hold "0x", eight digits and the terminator; the cast to uint32_t keeps the bit
  // pattern, so -1 prints as 0xFFFFFFFF.
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<uint32_t>(status));
  return text;
}

}  // namespace velmora
