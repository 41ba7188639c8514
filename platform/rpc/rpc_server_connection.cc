#include "platform/rpc/rpc_server_connection.h"

#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/log/platform_log.h"
#include "platform/rpc/rpc_socket_wait.h"
#include "platform/rpc/rpc_status.h"
#include "platform/rpc/rpc_wire.h"

namespace velmora {
namespace {

timeval ToTimeval(std::chrono::milliseconds duration) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(duration.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>(duration.count() % 1000 * 1000);
  return value;
}

}  // namespace

CRpcServerConnection::CRpcServerConnection(IRpcCallRunner& server, const CRpcServerOptions& options, int fd,
                                           std::string peer)
    : m_server(server), m_options(options), m_fd(fd), m_peer(std::move(peer)), m_in(kReadChunkBytes, '\0') {}

CRpcServerConnection::~CRpcServerConnection() {
  if (m_thread.joinable()) m_thread.join();
}

void CRpcServerConnection::Start(RpcServerConnections::iterator self) {
  m_self = self;
  m_thread = std::thread([this] { Serve(); });
}

void CRpcServerConnection::Serve() {
  // A silent peer, or one that leaves its answer untaken, gives the
  // thread back after the idle limit.
  const timeval limit = ToTimeval(m_options.idleLimit);
  setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  int domain = 0;
  socklen_t domainBytes = sizeof(domain);
  m_isLocal = getsockopt(m_fd, SOL_SOCKET, SO_DOMAIN, &domain, &domainBytes) == 0 && domain == AF_UNIX;
  RpcFrameHeader header;
  std::string_view request;
  std::optional<RpcClock::time_point> deadline;
  while (ReadRequest(&header, &request, &deadline) && Answer(header, request, deadline)) {
  }
  // A frame that ends the connection may follow requests already answered.
  SendHeldAnswers();
  const int fd = m_fd;
  m_server.ConnectionEnded(m_self);  // from here on `this` may only be joined
  close(fd);
}

// Reads the next request frame; *request points into m_in until the next
// read, and *deadline is the caller's (rpc_call_deadline.h). false when
// the connection is over.
bool CRpcServerConnection::ReadRequest(RpcFrameHeader* header, std::string_view* request,
                                       std::optional<RpcClock::time_point>* deadline) {
  DropFrame();
  if (m_inBytes == 0 && !ReceiveWaiting()) return false;
  while (m_inBytes < kRpcFrameHeaderBytes) {
    if (!Receive()) return false;
  }
  const RpcFrameError error = DecodeFrameHeader(reinterpret_cast<const uint8_t*>(m_in.data()),
                                                m_options.maxPayloadBytes, header);
  if (error != RpcFrameError::kNone) return Malformed(RpcFrameErrorText(error));
  if (header->type != RpcFrameType::kRequest) return Malformed("unexpected frame type");
  // The length is checked above, before anything is allocated for it.
  m_frameBytes = kRpcFrameHeaderBytes + header->payloadBytes;
  if (m_in.size() < m_frameBytes) m_in.resize(m_frameBytes);
  while (m_inBytes < m_frameBytes) {
    if (!Receive()) return false;
  }
  *request = std::string_view(m_in.data() + kRpcFrameHeaderBytes, header->payloadBytes);
  deadline->reset();
  if ((header->flags & kRpcFrameHasDeadline) != 0) {
    *deadline = ServedCallDeadline(*request, m_isLocal, ArrivedAt());
    if (!*deadline) return Malformed("deadline block cut short");
    request->remove_prefix(kRpcDeadlineBlockBytes);
  }
  return true;
}

// Forgets the frame just answered, keeping bytes the peer sent beyond it.
void CRpcServerConnection::DropFrame() {
  if (m_frameBytes == 0) return;
  m_inBytes -= m_frameBytes;
  std::memmove(m_in.data(), m_in.data() + m_frameBytes, m_inBytes);
  m_frameBytes = 0;
  if (m_in.size() > kReadChunkBytes && m_inBytes <= kReadChunkBytes) {
    m_in.resize(kReadChunkBytes);  // a large request's buffer is not kept
    m_in.shrink_to_fit();
  }
}

// Between calls a local connection waits for input in poll (see
// rpc_socket_wait.h), unless the next requests came while the last ones
// ran: under load they usually have, and the wait would be one system call
// more per batch. false when nothing came within the idle limit.
bool CRpcServerConnection::ReceiveWaiting() {
  if (!m_isLocal) return Receive();  // the receive timeout bounds the recv
  switch (ReceiveAtHand()) {
    case AtHand::kSome:
      return true;
    case AtHand::kEnd:
      return false;
    case AtHand::kNone:
      break;
  }
  return WaitForInput(m_fd, m_options.idleLimit) && Receive();
}

// One recv that does not wait, on a local socket.
CRpcServerConnection::AtHand CRpcServerConnection::ReceiveAtHand() {
  for (;;) {
    const ssize_t got = recv(m_fd, m_in.data() + m_inBytes, m_in.size() - m_inBytes, MSG_DONTWAIT);
    if (got > 0) {
      m_inBytes += static_cast<size_t>(got);
      return AtHand::kSome;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? AtHand::kNone : AtHand::kEnd;
  }
}

// One recv, as much as fits; false at the end of the stream or an error.
// Over TCP, notes when the bytes arrived.
bool CRpcServerConnection::Receive() {
  for (;;) {
    iovec part{m_in.data() + m_inBytes, m_in.size() - m_inBytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!m_isLocal) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
    }
    const ssize_t got = recvmsg(m_fd, &message, 0);
    if (got > 0) {
      m_inBytes += static_cast<size_t>(got);
      NoteArrival(message);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    // The peer went away, sent nothing within the idle limit (a pooled
    // client's connection at a quiet hour, as routine as a close), or the
    // server shut the socket down.
    return false;
  }
}

void CRpcServerConnection::NoteArrival(msghdr& message) {
  m_arrival.reset();
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp{};
    std::memcpy(&stamp, CMSG_DATA(part), sizeof stamp);
    m_arrival = stamp;
  }
}

// When the last bytes read arrived, on the steady clock: the kernel
// stamps them on the wall clock, so the time since then is taken on that
// clock. Now when there is no stamp (a local socket), or the wall clock
// was set back since.
RpcClock::time_point CRpcServerConnection::ArrivedAt() const {
  const RpcClock::time_point now = RpcClock::now();
  if (!m_arrival) return now;
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const auto waited = std::chrono::seconds(wall.tv_sec - m_arrival->tv_sec) +
                      std::chrono::nanoseconds(wall.tv_nsec - m_arrival->tv_nsec);
  return waited > RpcClock::duration::zero() ? now - std::chrono::duration_cast<RpcClock::duration>(waited) : now;
}

bool CRpcServerConnection::Malformed(const char* reason) {
  PlatformLogError("RPC: malformed frame from %s (%s), connection closed\r\n", m_peer.c_str(),
           reason);
  return false;
}

// Runs the call and writes its answer; false when the connection ends.
// A call whose caller has given up by the time it has a slot is not run:
// its answer would be dropped, and what it would count must not be.
bool CRpcServerConnection::Answer(const RpcFrameHeader& header, std::string_view request,
                                  std::optional<RpcClock::time_point> deadline) {
  IRpcDispatcher* const dispatcher = m_server.BeginCall(header, *this);
  int32_t status = kRpcUnknownInterface;
  std::string reply;
  if (dispatcher != nullptr) {
    if (deadline && RpcClock::now() >= *deadline) {
      status = kRpcCallTimedOut;
    } else {
      const CRpcServedCallScope served(deadline);
      status = m_server.RunCall(dispatcher, header.opnum, request, &reply);
    }
  }
  bool keep = false;
  if (status == kRpcProtocolError) {
    PlatformLogError("RPC: malformed request for procedure %u from %s, connection closed\r\n",
             header.opnum, m_peer.c_str());
  } else {
    RpcFrameHeader answer = header;
    answer.type = RpcFrameType::kReply;
    answer.flags = 0;
    if (status != kRpcOk) {
      answer.type = RpcFrameType::kFault;
      reply = RpcFaultPayload(status);
    }
    HoldAnswer(answer, reply);
    keep = NextRequestAtHand() || SendHeldAnswers();
  }
  if (dispatcher != nullptr) m_server.EndCall();  // the answer is out, or leaves with the next ones
  return keep;
}

bool CRpcServerConnection::SendHeldAnswers() {
  std::string_view rest(m_out);
  while (!rest.empty()) {
    const ssize_t sent = send(m_fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      m_out.clear();
      return false;
    }
    rest.remove_prefix(static_cast<size_t>(sent));
  }
  m_out.clear();
  if (m_out.capacity() > kHeldAnswersKeptBytes) m_out.shrink_to_fit();  // a large reply's buffer is not kept
  return true;
}

void CRpcServerConnection::HoldAnswer(RpcFrameHeader header, std::string_view payload) {
  header.payloadBytes = static_cast<uint32_t>(payload.size());
  const RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
  m_out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size()).append(payload);
}

// Whether the bytes received hold the whole next request, so that it runs
// without a read; held answers stop at a bound all the same.
bool CRpcServerConnection::NextRequestAtHand() const {
  if (m_out.size() >= kHeldAnswersKeptBytes) return false;
  const size_t rest = m_inBytes - m_frameBytes;
  if (rest < kRpcFrameHeaderBytes) return false;
  RpcFrameHeader next;
  if (DecodeFrameHeader(reinterpret_cast<const uint8_t*>(m_in.data() + m_frameBytes),
                        m_options.maxPayloadBytes, &next) != RpcFrameError::kNone) {
    return false;
  }
  return rest - kRpcFrameHeaderBytes >= next.payloadBytes;
}

}  // namespace velmora
