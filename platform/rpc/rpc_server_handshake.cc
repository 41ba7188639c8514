/*
 * Greets and checks one newly accepted peer on the I/O thread with asynchronous operations, then
 * hands its socket to a connection thread. A local peer is judged by its socket credentials
 * against the service user and group. A TCP peer is first spaced out by the host's auth throttle,
 * then sent a challenge, and must send back a key proof within the idle limit. Every pending
 * handler holds a shared pointer to the handshake, so the object lives until its last handler has
 * run. It ends either in Close, which shuts the socket, or in HandOver, which releases the fd to
 * Serve; both set m_closed and call HandshakeEnded, and later steps return early once m_closed is
 * set.
 */
#include "platform/rpc/rpc_server_handshake.h"

#include <fcntl.h>
#include <netdb.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/log/platform_log.h"
#include "platform/rpc/rpc_status.h"
#include "platform/rpc/rpc_wire.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;
using GenericEndpoint = asio::generic::stream_protocol::endpoint;

// The numeric address and port of a TCP peer; false when unknown.
bool TcpPeerAddress(const CRpcServerHandshake::Socket& socket, std::string* address, std::string* port) {
  ErrorCode ec;
  const GenericEndpoint peer = socket.remote_endpoint(ec);
  if (ec) return false;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  // The numeric flags keep getnameinfo from resolving names, so no lookup blocks the I/O thread.
  if (getnameinfo(peer.data(), static_cast<socklen_t>(peer.size()), host, sizeof(host), service,
                  sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  *address = host;
  *port = service;
  return true;
}

std::string DescribeLocalPeer(const CRpcPeerCredentials& peer) {
  // snprintf truncates rather than overruns should the text not fit.
  char text[96];
  std::snprintf(text, sizeof(text), "local peer pid %d uid %u gid %u", static_cast<int>(peer.pid),
                static_cast<unsigned>(peer.uid), static_cast<unsigned>(peer.gid));
  return text;
}

RpcFrameHeader HandshakeHeader(RpcFrameType type) {
  RpcFrameHeader header;
  header.type = type;
  return header;
}

}  // namespace

CRpcServerHandshake::CRpcServerHandshake(IRpcHandshakeHost& host, Socket socket, bool isTcp)
    : m_host(host), m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_isTcp(isTcp) {}

void CRpcServerHandshake::Start() {
  if (m_isTcp) {
    ErrorCode ignored;
    // Replies larger than one segment must not wait for the peer's ACK.
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    std::string port;
    m_peer = TcpPeerAddress(m_socket, &m_address, &port) ? "TCP peer " + m_address + ":" + port : "TCP peer";
    const Clock::time_point now = Clock::now();
    // No time at all means the address is not admitted and the socket closes at once; a time not
    // after now challenges at once; a later time waits on the timer.
    const std::optional<Clock::time_point> start = m_host.AuthThrottle().AdmitAt(m_address, now);
    if (!start) return Close();
    if (*start <= now) return Challenge();
    m_timer.expires_at(*start);
    m_timer.async_wait([self = shared_from_this()](ErrorCode ec) {
      // A wait cancelled by Close completes with an error and so never challenges.
      if (!ec) self->Challenge();
    });
    return;
  }
  CRpcPeerCredentials peer;
  const bool known = ReadPeerCredentials(m_socket.native_handle(), &peer);
  m_peer = known ? DescribeLocalPeer(peer) : "local peer";
  // Credentials that cannot be read are refused like a peer that is not allowed.
  if (!known || !IsPeerAllowed(peer, m_host.Options().serviceUid, m_host.Options().serviceGid)) {
    PlatformLogError("RPC: refused %s, connection closed\r\n", m_peer.c_str());
    Refuse();
    return;
  }
  Accepted();
}

void CRpcServerHandshake::Close() {
  if (m_closed) return;
  // Keeps the handshake alive until Close returns, even if HandshakeEnded lets go of the host's
  // reference.
  auto self = shared_from_this();
  m_closed = true;
  m_timer.cancel();
  ErrorCode ignored;
  m_socket.shutdown(asio::socket_base::shutdown_both, ignored);
  m_socket.close(ignored);
  m_host.HandshakeEnded(self);
}

// TCP: sends the challenge; the peer has the idle limit to prove the key.
void CRpcServerHandshake::Challenge() {
  if (m_closed) return;
  // The timer that held the challenge back now bounds the whole proof; HandOver or Close cancels
  // it.
  m_timer.expires_after(m_host.Options().idleLimit);
  m_timer.async_wait([self = shared_from_this()](ErrorCode ec) {
    if (!ec) self->Close();
  });
  m_challenge = MakeChallenge();
  // ReadProof runs even after a failed write: Close has then set m_closed, so it returns at once.
  WriteFrame(HandshakeHeader(RpcFrameType::kChallenge), std::string(m_challenge.begin(), m_challenge.end()),
             [this](bool) { ReadProof(); });
}

void CRpcServerHandshake::Accepted() {
  // On a failed write WriteFrame has already closed the socket, so nothing is handed over.
  WriteFrame(HandshakeHeader(RpcFrameType::kAccepted), "", [this](bool written) {
    if (written) HandOver();
  });
}

void CRpcServerHandshake::Refuse() {
  // The peer is told kRpcAccessDenied first, and the socket closes whether or not that write
  // succeeded.
  WriteFrame(HandshakeHeader(RpcFrameType::kFault), RpcFaultPayload(kRpcAccessDenied), [this](bool) { Close(); });
}

void CRpcServerHandshake::Malformed(const char* reason) {
  PlatformLogError("RPC: malformed frame from %s (%s), connection closed\r\n", m_peer.c_str(), reason);
  Close();
}

// The socket leaves the I/O thread's reactor for the connection's thread,
// which reads and writes it blocking.
void CRpcServerHandshake::HandOver() {
  if (m_closed) return;  // CloseEndpoints came first
  ErrorCode ec;
  // release detaches the fd from asio without closing it, so the connection thread owns it from
  // here.
  const int fd = m_socket.release(ec);
  if (ec) return Close();
  m_closed = true;
  m_timer.cancel();
  m_host.HandshakeEnded(shared_from_this());
  // The connection thread reads and writes blocking, bounded by its socket timeouts, so the
  // reactor's non-blocking flag is cleared.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m_host.Serve(fd, std::move(m_peer));
}

// Writes one frame; `then` runs when it is written (true) or failed
// (false, after which the connection is closed).
void CRpcServerHandshake::WriteFrame(RpcFrameHeader header, std::string payload, std::function<void(bool)> then) {
  header.payloadBytes = static_cast<uint32_t>(payload.size());
  // Header and payload live in members so the buffers stay valid until async_write completes,
  // which allows one write in flight at a time.
  m_outHeader = EncodeFrameHeader(header);
  m_outPayload = std::move(payload);
  const std::array<asio::const_buffer, 2> buffers = {asio::buffer(m_outHeader), asio::buffer(m_outPayload)};
  asio::async_write(m_socket, buffers, [self = shared_from_this(), then = std::move(then)](ErrorCode ec, size_t) {
    if (ec) self->Close();
    then(!ec);
  });
}

// TCP: the kAuth frame, read exactly, so that whatever the peer sends after
// it stays in the socket for the connection's thread.
void CRpcServerHandshake::ReadProof() {
  if (m_closed) return;
  // async_read fills the whole header buffer before completing, never stopping at a short read.
  asio::async_read(m_socket, asio::buffer(m_inHeader), [self = shared_from_this()](ErrorCode ec, size_t) {
    if (ec) return self->Close();  // the peer went away, or we closed
    self->OnProofHeader();
  });
}

void CRpcServerHandshake::OnProofHeader() {
  RpcFrameHeader header;
  const RpcFrameError error = DecodeFrameHeader(m_inHeader.data(), m_host.Options().maxPayloadBytes, &header);
  if (error != RpcFrameError::kNone) return Malformed(RpcFrameErrorText(error));
  if (header.type != RpcFrameType::kAuth) return Malformed("unexpected frame type");
  // A proof of any other length is refused before a byte of it is read.
  if (header.payloadBytes != kRpcKeyProofBytes) return Malformed("bad key proof length");
  asio::async_read(m_socket, asio::buffer(m_proof), [self = shared_from_this()](ErrorCode ec, size_t) {
    if (ec) return self->Close();
    self->OnProof();
  });
}

void CRpcServerHandshake::OnProof() {
  if (VerifyKeyProof(m_host.Options().sharedKey, m_challenge, m_proof.data())) {
    m_host.AuthThrottle().RecordSuccess(m_address);
    return Accepted();
  }
  // A failed proof makes the throttle space out this address's later handshakes, and the peer is
  // sent kRpcAccessDenied before the close.
  m_host.AuthThrottle().RecordFailure(m_address, Clock::now());
  PlatformLogError("RPC: %s did not prove the shared key, connection closed\r\n", m_peer.c_str());
  Refuse();
}

}  // namespace velmora
