// What runs a server's calls, as the interface's definition supplies it and
// the server (rpc_server.h) calls it: apart from the server, so that a
// definition compiled into clients carries no server.
#ifndef VELMORA_PLATFORM_RPC_RPC_DISPATCHER_H_
#define VELMORA_PLATFORM_RPC_RPC_DISPATCHER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Decodes the request payload, runs the procedure and encodes the reply
// payload. Called on the server's connection threads, concurrently.
class IRpcDispatcher {
 public:
  virtual ~IRpcDispatcher() = default;
  // kRpcOk: *reply holds the reply payload.
  // kRpcProtocolError: the request payload is malformed; the connection is
  //   closed and the event logged.
  // any other status: sent to the caller as a fault (e.g.
  //   kRpcProcnumOutOfRange for an unknown opnum).
  virtual int32_t Dispatch(uint16_t opnum, std::string_view request, std::string* reply) = 0;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_DISPATCHER_H_
