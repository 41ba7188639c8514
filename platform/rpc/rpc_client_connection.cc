/*
 * Implements one client connection over a non-blocking socket. Open connects through ConnectSocket
 * and ConnectTo, reads the server's first frame with ReadFrame and, for TCP, answers a challenge
 * with a key proof before expecting an accepted frame. Call writes one request frame with WriteAll
 * and reads one answer frame, matching it to the call by call id and opnum. Every blocking step
 * goes through the caller's waiter, whose TimedOut decides whether a failure is reported as a
 * timeout. m_protocolError, set only by ReadFrame, turns later failures into kRpcProtocolError.
 */
#include "platform/rpc/rpc_client_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/rpc/rpc_peer_auth.h"
#include "platform/rpc/rpc_status.h"
#include "platform/rpc/rpc_wire.h"

namespace velmora {

void AppendRequestFrame(RpcInterfaceVersion version, uint16_t opnum, uint32_t callId, std::string_view request,
                        std::optional<RpcClock::time_point> deadline, RpcClock::time_point now, std::string* out) {
  RpcFrameHeader header;
  header.versionMajor = version.major;
  header.versionMinor = version.minor;
  header.type = RpcFrameType::kRequest;
  header.opnum = opnum;
  header.callId = callId;
  // The payload counts the deadline block plus the request: a 100-byte request with a deadline
  // gives 100 + kRpcDeadlineBlockBytes. The cast relies on the caller bounding the size, as
  // CRpcClientTransport::Call does against kRpcMaxPayloadBytes.
  header.payloadBytes = static_cast<uint32_t>(request.size() + (deadline ? kRpcDeadlineBlockBytes : 0));
  header.flags = deadline ? kRpcFrameHasDeadline : 0;
  const RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
  out->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (deadline) AppendDeadlineBlock(*deadline, now, out);
  out->append(request.data(), request.size());
}

CRpcClientConnection::~CRpcClientConnection() {
  if (m_fd >= 0) close(m_fd);
}

int32_t CRpcClientConnection::Open(const CRpcEndpoint& endpoint, const std::string& sharedKey,
                                   CRpcSocketWaiter& waiter) {
  if (const int32_t status = ConnectSocket(endpoint, waiter); status != kRpcOk) return status;
  RpcFrameHeader header;
  std::string payload;
  // A local endpoint answers at once with an accepted or fault frame; a TCP endpoint first sends a
  // challenge.
  if (!ReadFrame(&header, &payload, waiter)) return Unreached(waiter);
  if (endpoint.binding.protseq == RpcProtseq::kTcp) {
    if (header.type != RpcFrameType::kChallenge || payload.size() != kRpcChallengeBytes) return kRpcProtocolError;
    // An empty key can prove nothing, so the call gives up before sending any auth frame.
    if (sharedKey.empty()) return kRpcAccessDenied;
    RpcChallenge challenge;
    std::copy(payload.begin(), payload.end(), challenge.begin());
    const RpcKeyProof proof = MakeKeyProof(sharedKey, challenge);
    RpcFrameHeader auth;
    auth.type = RpcFrameType::kAuth;
    auth.payloadBytes = static_cast<uint32_t>(proof.size());
    const RpcFrameHeaderBytes bytes = EncodeFrameHeader(auth);
    std::string frame(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    frame.append(reinterpret_cast<const char*>(proof.data()), proof.size());
    // The second frame read replaces header and payload, and the checks below then judge it just
    // as they judge a local endpoint's first frame.
    if (WriteAll(frame, waiter) != frame.size() || !ReadFrame(&header, &payload, waiter)) return Unreached(waiter);
  }
  if (header.type == RpcFrameType::kFault) return RpcFaultStatus(payload);
  return header.type == RpcFrameType::kAccepted ? kRpcOk : kRpcProtocolError;
}

int32_t CRpcClientConnection::Call(RpcInterfaceVersion version, uint16_t opnum, std::string_view request,
                                   std::optional<RpcClock::time_point> deadline, std::string* reply,
                                   CRpcSocketWaiter& waiter) {
  // Call ids start at 1 on each connection and grow by one per call; the answer must echo the id.
  const uint32_t callId = ++m_lastCallId;
  std::string frame;
  AppendRequestFrame(version, opnum, callId, request, deadline, RpcClock::now(), &frame);
  // Every early return below leaves m_usable false, so a connection whose stream may be out of
  // step is never pooled again; only a matching reply or fault sets it back.
  m_usable = false;
  // The server runs only whole frames: a request that did not leave whole
  // never ran, and may be made again.
  if (WriteAll(frame, waiter) < frame.size()) return waiter.TimedOut() ? kRpcCallTimedOut : kRpcServerUnavailable;
  RpcFrameHeader answer;
  std::string payload;
  // The request left whole, so a broken read means the server may have run it: kRpcCallFailed, not
  // kRpcServerUnavailable.
  if (!ReadFrame(&answer, &payload, waiter)) {
    if (waiter.TimedOut()) return kRpcCallTimedOut;
    return m_protocolError ? kRpcProtocolError : kRpcCallFailed;
  }
  // An answer for another call or procedure means the stream is out of step; the connection stays
  // unusable.
  if (answer.callId != callId || answer.opnum != opnum) return kRpcProtocolError;
  if (answer.type == RpcFrameType::kFault) {
    // A fault still ends the exchange on a frame boundary, so the connection can carry another
    // call.
    m_usable = true;
    return RpcFaultStatus(payload);
  }
  if (answer.type != RpcFrameType::kReply) return kRpcProtocolError;
  m_usable = true;
  *reply = std::move(payload);
  return kRpcOk;
}

void CRpcClientConnection::Discard(CRpcSocketWaiter& waiter) {
  if (m_fd < 0) return;
  // The waiter hears of the close first, while the number still names this socket; once closed,
  // the kernel may hand the same number to a new one.
  waiter.Closing(m_fd);
  close(std::exchange(m_fd, -1));
}

bool CRpcClientConnection::StillOpen() const {
  if (m_isLocal) return true;
  pollfd entry{m_fd, POLLIN | POLLRDHUP, 0};
  // With a zero timeout poll returns 0 only when nothing is readable and no hang-up is flagged;
  // any event, or a poll error, counts as closed.
  return poll(&entry, 1, 0) == 0;
}

int32_t CRpcClientConnection::Unreached(const CRpcSocketWaiter& waiter) const {
  if (waiter.TimedOut()) return kRpcCallTimedOut;
  return m_protocolError ? kRpcProtocolError : kRpcServerUnavailable;
}

// kRpcOk, kRpcAccessDenied when the socket file's mode keeps this user out,
// kRpcCallTimedOut, or kRpcServerUnavailable.
int32_t CRpcClientConnection::ConnectSocket(const CRpcEndpoint& endpoint, CRpcSocketWaiter& waiter) {
  // Set before connecting, so StillOpen later knows whether to poll.
  m_isLocal = endpoint.binding.protseq == RpcProtseq::kLocal;
  // Stays ECONNREFUSED when the endpoint has no addresses, so the result is kRpcServerUnavailable.
  int error = ECONNREFUSED;
  if (m_isLocal) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = LocalEndpointPath(endpoint.binding.endpoint);
    // The path must leave room for the terminating NUL, which the zero-initialized address
    // supplies after memcpy.
    if (path.empty() || path.size() >= sizeof address.sun_path) return kRpcServerUnavailable;
    std::memcpy(address.sun_path, path.data(), path.size());
    error = ConnectTo(reinterpret_cast<const sockaddr*>(&address), sizeof address, waiter);
    if (error == EACCES || error == EPERM) return kRpcAccessDenied;
  } else {
    for (const CRpcSocketAddress& address : endpoint.addresses) {
      // ConnectTo overwrites m_fd, so the socket of the previous failed address is closed first;
      // on the first pass m_fd is -1 and nothing happens.
      Discard(waiter);
      error = ConnectTo(reinterpret_cast<const sockaddr*>(&address.address), address.size, waiter);
      if (error == 0 || waiter.TimedOut()) break;
    }
    if (error == 0) {
      const int one = 1;
      // Sends each small frame at once instead of holding it back to coalesce writes; a failure
      // here is ignored.
      setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
  }
  if (error == 0) return kRpcOk;
  return waiter.TimedOut() ? kRpcCallTimedOut : kRpcServerUnavailable;
}

// Connects a new non-blocking socket; 0 or the errno of the failure.
int CRpcClientConnection::ConnectTo(const sockaddr* address, socklen_t size, CRpcSocketWaiter& waiter) {
  // m_fd keeps the socket even when the connect below fails; the next Discard closes it.
  m_fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return errno;
  if (connect(m_fd, address, size) == 0) return 0;
  // EINPROGRESS, or EINTR, means the connect goes on in the background: writability signals it
  // finished, and SO_ERROR then gives its outcome.
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  // Any failed wait reads as ETIMEDOUT here; ConnectSocket asks the waiter whether it truly timed
  // out.
  if (!waiter.Wait(m_fd, true)) return ETIMEDOUT;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// The bytes written, all of them unless the connection broke or the wait
// for room ended.
size_t CRpcClientConnection::WriteAll(std::string_view bytes, CRpcSocketWaiter& waiter) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waiter.Wait(m_fd, true)) break;
    } else {
      // A zero-byte send or any other error ends the write with what was done.
      break;
    }
  }
  return done;
}

// Reads into `buffer` what has come, waiting for at least one byte; false
// at the connection's end, its failure or the waiter's.
bool CRpcClientConnection::ReceiveSome(char* buffer, size_t capacity, size_t* got, CRpcSocketWaiter& waiter) {
  for (;;) {
    const ssize_t n = recv(m_fd, buffer, capacity, 0);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    // Zero bytes means the peer closed its end.
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!waiter.Wait(m_fd, false)) return false;
  }
}

// One recv brings a whole answer of the usual size; only a larger payload
// is read on into *payload. The server sends nothing unasked, so bytes
// beyond the frame break the protocol.
bool CRpcClientConnection::ReadFrame(RpcFrameHeader* header, std::string* payload, CRpcSocketWaiter& waiter) {
  constexpr size_t kReadChunkBytes = 4096;
  std::array<char, kReadChunkBytes> chunk;
  size_t got = 0;
  // The header may come in pieces; each recv appends to the chunk, and bytes beyond the header are
  // the payload's start.
  while (got < kRpcFrameHeaderBytes) {
    size_t n = 0;
    if (!ReceiveSome(chunk.data() + got, chunk.size() - got, &n, waiter)) return false;
    got += n;
  }
  // Extra bytes beyond the frame break the protocol: a header declaring 100 payload bytes,
  // arriving with 150 bytes behind it, sets m_protocolError.
  if (DecodeFrameHeader(reinterpret_cast<const uint8_t*>(chunk.data()), kRpcMaxPayloadBytes, header) !=
          RpcFrameError::kNone ||
      got > kRpcFrameHeaderBytes + header->payloadBytes) {
    m_protocolError = true;
    return false;
  }
  const size_t early = got - kRpcFrameHeaderBytes;
  payload->assign(chunk.data() + kRpcFrameHeaderBytes, early);
  // When the whole payload came with the header, the loop below does not run; otherwise the rest
  // is read straight into the string.
  payload->resize(header->payloadBytes);
  for (size_t have = early; have < payload->size();) {
    size_t n = 0;
    if (!ReceiveSome(payload->data() + have, payload->size() - have, &n, waiter)) return false;
    have += n;
  }
  return true;
}

}  // namespace velmora
