// One client connection to an RPC server, and how it waits for its socket.
//
// The socket is non-blocking throughout and every wait goes through the
// caller's CRpcSocketWaiter: a plain thread blocks in poll, a fiber of a
// loop suspends until the loop sees the socket ready (rpc_loop_pipe.h).
// Opening connects to an endpoint by address (rpc_endpoints.h) and passes
// the server's greeting, and for TCP the key proof (rpc_frame.h).
#ifndef VELMORA_PLATFORM_RPC_RPC_CLIENT_CONNECTION_H_
#define VELMORA_PLATFORM_RPC_RPC_CLIENT_CONNECTION_H_

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rpc/rpc_call_deadline.h"
#include "platform/rpc/rpc_endpoints.h"
#include "platform/rpc/rpc_frame.h"

namespace velmora {

class CRpcSocketWaiter {
 public:
  virtual ~CRpcSocketWaiter() = default;
  // True once `fd` is ready; false when the wait failed or timed out.
  virtual bool Wait(int fd, bool forWriting) = 0;
  virtual bool TimedOut() const { return false; }
  // `fd`, waited on before, is about to be closed.
  virtual void Closing(int /*fd*/) {}
};

// A request frame: header, the deadline block when there is a deadline
// (written at `now`), then `request`, appended to *out.
void AppendRequestFrame(RpcInterfaceVersion version, uint16_t opnum, uint32_t callId, std::string_view request,
                        std::optional<RpcClock::time_point> deadline, RpcClock::time_point now, std::string* out);

// Not thread-safe: one call at a time uses it.
class CRpcClientConnection {
 public:
  CRpcClientConnection() = default;
  ~CRpcClientConnection();
  CRpcClientConnection(const CRpcClientConnection&) = delete;
  CRpcClientConnection& operator=(const CRpcClientConnection&) = delete;

  // Connects and passes the greeting (and the key proof for TCP). kRpcOk,
  // kRpcAccessDenied (refused, or kept out by the socket file's mode),
  // kRpcCallTimedOut, kRpcProtocolError, the server's fault, or
  // kRpcServerUnavailable.
  int32_t Open(const CRpcEndpoint& endpoint, const std::string& sharedKey, CRpcSocketWaiter& waiter);

  // One round trip. Sets Usable() to false when the connection cannot
  // carry another call. kRpcServerUnavailable when the request did not
  // leave whole (the server never ran it), kRpcCallFailed when the
  // connection broke after it did (the server may have run it).
  int32_t Call(RpcInterfaceVersion version, uint16_t opnum, std::string_view request,
               std::optional<RpcClock::time_point> deadline, std::string* reply, CRpcSocketWaiter& waiter);

  // Closes the socket of a connection that failed to open.
  void Discard(CRpcSocketWaiter& waiter);

  bool Usable() const { return m_usable; }
  int NativeHandle() const { return m_fd; }
  bool IsLocal() const { return m_isLocal; }

  // An idle connection has nothing to read; anything readable means the
  // server closed it (or broke the protocol), so it must not carry a call.
  // Only TCP needs the look: a write to a local socket whose server end is
  // closed or shut down fails whole (EPIPE), so Call finds out for free.
  bool StillOpen() const;

 private:
  // What a handshake that broke off returns: the deadline's status when
  // that is what ended it.
  int32_t Unreached(const CRpcSocketWaiter& waiter) const;
  int32_t ConnectSocket(const CRpcEndpoint& endpoint, CRpcSocketWaiter& waiter);
  int ConnectTo(const sockaddr* address, socklen_t size, CRpcSocketWaiter& waiter);
  size_t WriteAll(std::string_view bytes, CRpcSocketWaiter& waiter);
  bool ReceiveSome(char* buffer, size_t capacity, size_t* got, CRpcSocketWaiter& waiter);
  bool ReadFrame(RpcFrameHeader* header, std::string* payload, CRpcSocketWaiter& waiter);

  int m_fd = -1;
  bool m_isLocal = false;
  uint32_t m_lastCallId = 0;
  bool m_usable = true;
  bool m_protocolError = false;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_CLIENT_CONNECTION_H_
