// A peer of the server between accept and acceptance, on the server's I/O
// thread (rpc_server_listener.h): the greeting of a local peer, or the
// challenge and key proof of a TCP peer (rpc_frame.h), without blocking, so
// that a peer that never answers costs no thread. A peer refused is told so
// and closed; an accepted peer's socket is handed on to be served.
#ifndef VELMORA_PLATFORM_RPC_RPC_SERVER_HANDSHAKE_H_
#define VELMORA_PLATFORM_RPC_RPC_SERVER_HANDSHAKE_H_

#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <string>

#include "platform/rpc/rpc_auth_throttle.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_peer_auth.h"
#include "platform/rpc/rpc_server.h"

namespace velmora {

class CRpcServerHandshake;

// What a handshake asks of the server's listening side, on the I/O thread.
class IRpcHandshakeHost {
 public:
  virtual const CRpcServerOptions& Options() const = 0;
  // Slows the handshakes of an address down after its failed key proofs.
  virtual CRpcAuthThrottle& AuthThrottle() = 0;
  // The handshake is over: its peer closed, or handed to Serve.
  virtual void HandshakeEnded(const std::shared_ptr<CRpcServerHandshake>& handshake) = 0;
  // An accepted peer's socket, blocking from now on, and its name for log
  // lines.
  virtual void Serve(int fd, std::string peer) = 0;

 protected:
  ~IRpcHandshakeHost() = default;
};

class CRpcServerHandshake : public std::enable_shared_from_this<CRpcServerHandshake> {
 public:
  using Socket = boost::asio::generic::stream_protocol::socket;

  CRpcServerHandshake(IRpcHandshakeHost& host, Socket socket, bool isTcp);

  void Start();
  // Closes the peer, unless the handshake is over.
  void Close();

 private:
  using Clock = CRpcAuthThrottle::Clock;

  void Challenge();
  void Accepted();
  void Refuse();
  void Malformed(const char* reason);
  void HandOver();
  void WriteFrame(RpcFrameHeader header, std::string payload, std::function<void(bool)> then);
  void ReadProof();
  void OnProofHeader();
  void OnProof();

  IRpcHandshakeHost& m_host;
  Socket m_socket;
  boost::asio::steady_timer m_timer;  // TCP: the throttle's wait, then the idle limit
  const bool m_isTcp;
  std::string m_address;  // TCP: the peer's numeric address, as the throttle knows it
  std::string m_peer;     // for log lines
  bool m_closed = false;  // closed, or handed over
  RpcChallenge m_challenge{};
  RpcFrameHeaderBytes m_inHeader{};
  RpcKeyProof m_proof{};
  RpcFrameHeaderBytes m_outHeader{};
  std::string m_outPayload;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_SERVER_HANDSHAKE_H_
