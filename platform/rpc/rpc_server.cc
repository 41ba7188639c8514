#include "platform/rpc/rpc_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>

#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "platform/rpc/rpc_auth_throttle.h"
#include "platform/rpc/rpc_call_deadline.h"
#include "platform/rpc/rpc_peer_auth.h"
#include "platform/rpc/rpc_status.h"
#include "platform/rpc/rpc_socket_wait.h"
#include "platform/rpc/rpc_wire.h"
#include "platform/log/platform_log.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
using Socket = asio::generic::stream_protocol::socket;
using Acceptor = asio::basic_socket_acceptor<asio::generic::stream_protocol>;
using GenericEndpoint = asio::generic::stream_protocol::endpoint;
using ErrorCode = boost::system::error_code;

// The server whose dispatcher the current thread is running, so that a call
// which unregisters the interface does not wait for itself.
thread_local const void* t_dispatchingServer = nullptr;

// An interface version in one word, so a call compares it without a lock.
constexpr uint16_t PackedVersion(uint8_t major, uint8_t minor) {
  return static_cast<uint16_t>(major << 8 | minor);
}

std::string FaultPayload(int32_t status) {
  std::string payload;
  CRpcWireWriter(&payload).Write(status);
  return payload;
}

// The numeric address and port of a TCP peer; false when unknown.
bool TcpPeerAddress(const Socket& socket, std::string* address, std::string* port) {
  ErrorCode ec;
  const GenericEndpoint peer = socket.remote_endpoint(ec);
  if (ec) return false;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(peer.data(), static_cast<socklen_t>(peer.size()), host, sizeof(host), service,
                  sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  *address = host;
  *port = service;
  return true;
}

timeval ToTimeval(std::chrono::milliseconds duration) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(duration.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>(duration.count() % 1000 * 1000);
  return value;
}

std::string DescribeLocalPeer(const CRpcPeerCredentials& peer) {
  char text[96];
  std::snprintf(text, sizeof(text), "local peer pid %d uid %u gid %u", static_cast<int>(peer.pid),
                static_cast<unsigned>(peer.uid), static_cast<unsigned>(peer.gid));
  return text;
}

struct Listener {
  CRpcBinding listenOn;   // as the caller asked
  CRpcBinding exported;   // as InquireBindings reports it
  std::string socketPath; // local endpoints: the file to remove on close
  std::shared_ptr<Acceptor> acceptor;
};

}  // namespace

class CRpcServer::Impl {
 public:
  explicit Impl(CRpcServerOptions options);
  ~Impl();

  int32_t UseEndpoint(const CRpcBinding& listenOn);
  std::vector<CRpcBinding> InquireBindings() const;
  int32_t RegisterInterface(RpcInterfaceVersion version, IRpcDispatcher* dispatcher);
  void UnregisterInterface(bool waitForCalls);
  void CloseEndpoints();
  size_t CallsRunning() const;
  size_t CallsQueued() const;

 private:
  class Handshake;
  class Connection;
  using ConnectionList = std::list<std::unique_ptr<Connection>>;

  int32_t OpenLocal(const CRpcBinding& listenOn, Listener* listener);
  int32_t OpenTcp(const CRpcBinding& listenOn, Listener* listener);
  void Accept(std::shared_ptr<Acceptor> acceptor, bool isTcp);
  void AcceptLater(std::shared_ptr<Acceptor> acceptor, bool isTcp);
  void Serve(int fd, std::string peer);
  void ConnectionEnded(ConnectionList::iterator connection);
  void JoinEndedConnections();
  IRpcDispatcher* BeginCall(const RpcFrameHeader& header, Connection& caller);
  bool TryTakeSlot();
  void WaitForSlot();
  void ReleaseSlot();
  bool HandToStarvedCall();
  void WakeNextWaiting();
  int32_t RunCall(IRpcDispatcher* dispatcher, uint16_t opnum, std::string_view request,
                  std::string* reply);
  void EndCall();

  const CRpcServerOptions m_options;
  const size_t m_maxCalls;  // call slots, at least one
  asio::io_context m_io;    // listening and handshakes only
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  std::thread m_ioThread;

  // A call takes a free slot without a lock; only a call that finds none,
  // and UnregisterInterface waiting for the running ones, use m_mutex.
  // A freed slot is not kept for the call that waited longest: its thread
  // is woken, but a call that arrives meanwhile may take the slot first.
  // Handing each slot over to a sleeping thread would leave it unused for a
  // wake-up, and under a steady crowd of short calls every call would then
  // pay that wait. Only once the longest waiting call has waited
  // kStarvedAfter is the next freed slot handed to it, so no call waits
  // for ever behind a stream of newer ones.
  static constexpr std::chrono::milliseconds kStarvedAfter{1};
  struct WaitingCall {
    std::chrono::steady_clock::time_point since;
    std::condition_variable turn;
    bool granted = false;  // a freed slot was handed to it
  };
  std::atomic<size_t> m_running{0};  // calls holding a slot: in a procedure or writing the reply
  std::atomic<size_t> m_sleepers{0};  // threads waiting in WaitForSlot or UnregisterInterface
  std::atomic<IRpcDispatcher*> m_dispatcher{nullptr};  // null while not registered
  std::atomic<uint16_t> m_version{0};                  // major << 8 | minor, set before m_dispatcher

  mutable std::mutex m_mutex;         // guards the fields below up to m_waiting
  std::condition_variable m_changed;  // signalled when m_running drops (UnregisterInterface)
  std::vector<Listener> m_listeners;
  // Calls waiting for a slot, in arrival order, each on its own condition,
  // so a freed slot wakes one of them: the one that has waited longest.
  std::list<WaitingCall*> m_waiting;

  std::mutex m_connectionsMutex;  // guards the two lists and their fds (Connection::Shutdown)
  std::condition_variable m_connectionsEnded;  // signalled when m_connections shrinks
  ConnectionList m_connections;  // served, thread running
  ConnectionList m_ended;        // thread done or about to return; to be joined

  std::set<std::shared_ptr<Handshake>> m_handshakes;  // I/O thread only
  CRpcAuthThrottle m_authThrottle;                    // I/O thread only
};

// A peer between accept and acceptance, on the I/O thread: the greeting
// (local) or the challenge and key proof (TCP), without blocking, so a peer
// that never answers costs no thread. An accepted peer's socket is handed to
// Serve.
class CRpcServer::Impl::Handshake : public std::enable_shared_from_this<Handshake> {
 public:
  using Clock = CRpcAuthThrottle::Clock;

  Handshake(Impl& server, Socket socket, bool isTcp)
      : m_server(server), m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_isTcp(isTcp) {}

  void Start() {
    if (m_isTcp) {
      ErrorCode ignored;
      // Replies larger than one segment must not wait for the peer's ACK.
      m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
      std::string port;
      m_peer = TcpPeerAddress(m_socket, &m_address, &port) ? "TCP peer " + m_address + ":" + port : "TCP peer";
      const Clock::time_point now = Clock::now();
      const std::optional<Clock::time_point> start = m_server.m_authThrottle.AdmitAt(m_address, now);
      if (!start) return Close();
      if (*start <= now) return Challenge();
      m_timer.expires_at(*start);
      m_timer.async_wait([self = shared_from_this()](ErrorCode ec) {
        if (!ec) self->Challenge();
      });
      return;
    }
    CRpcPeerCredentials peer;
    const bool known = ReadPeerCredentials(m_socket.native_handle(), &peer);
    m_peer = known ? DescribeLocalPeer(peer) : "local peer";
    if (!known || !IsPeerAllowed(peer, m_server.m_options.serviceUid, m_server.m_options.serviceGid)) {
      PlatformLogError("RPC: refused %s, connection closed\r\n", m_peer.c_str());
      Refuse();
      return;
    }
    Accepted();
  }

  void Close() {
    if (m_closed) return;
    auto self = shared_from_this();
    m_closed = true;
    m_timer.cancel();
    ErrorCode ignored;
    m_socket.shutdown(asio::socket_base::shutdown_both, ignored);
    m_socket.close(ignored);
    m_server.m_handshakes.erase(self);
  }

 private:
  // TCP: sends the challenge; the peer has the idle limit to prove the key.
  void Challenge() {
    if (m_closed) return;
    m_timer.expires_after(m_server.m_options.idleLimit);
    m_timer.async_wait([self = shared_from_this()](ErrorCode ec) {
      if (!ec) self->Close();
    });
    m_challenge = MakeChallenge();
    WriteFrame(HandshakeHeader(RpcFrameType::kChallenge), std::string(m_challenge.begin(), m_challenge.end()),
               [this](bool) { ReadProof(); });
  }

  void Accepted() {
    WriteFrame(HandshakeHeader(RpcFrameType::kAccepted), "", [this](bool written) {
      if (written) HandOver();
    });
  }

  void Refuse() {
    WriteFrame(HandshakeHeader(RpcFrameType::kFault), FaultPayload(kRpcAccessDenied),
               [this](bool) { Close(); });
  }

  void Malformed(const char* reason) {
    PlatformLogError("RPC: malformed frame from %s (%s), connection closed\r\n", m_peer.c_str(),
             reason);
    Close();
  }

  // The socket leaves the I/O thread's reactor for the connection's thread,
  // which reads and writes it blocking.
  void HandOver() {
    if (m_closed) return;  // CloseEndpoints came first
    ErrorCode ec;
    const int fd = m_socket.release(ec);
    if (ec) return Close();
    m_closed = true;
    m_timer.cancel();
    m_server.m_handshakes.erase(shared_from_this());
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_server.Serve(fd, std::move(m_peer));
  }

  // Writes one frame; `then` runs when it is written (true) or failed
  // (false, after which the connection is closed).
  void WriteFrame(RpcFrameHeader header, std::string payload, std::function<void(bool)> then) {
    header.payloadBytes = static_cast<uint32_t>(payload.size());
    m_outHeader = EncodeFrameHeader(header);
    m_outPayload = std::move(payload);
    const std::array<asio::const_buffer, 2> buffers = {asio::buffer(m_outHeader),
                                                       asio::buffer(m_outPayload)};
    asio::async_write(m_socket, buffers,
                      [self = shared_from_this(), then = std::move(then)](ErrorCode ec, size_t) {
                        if (ec) self->Close();
                        then(!ec);
                      });
  }

  static RpcFrameHeader HandshakeHeader(RpcFrameType type) {
    RpcFrameHeader header;
    header.type = type;
    return header;
  }

  // TCP: the kAuth frame, read exactly, so that whatever the peer sends after
  // it stays in the socket for the connection's thread.
  void ReadProof() {
    if (m_closed) return;
    asio::async_read(m_socket, asio::buffer(m_inHeader),
                     [self = shared_from_this()](ErrorCode ec, size_t) {
                       if (ec) return self->Close();  // the peer went away, or we closed
                       self->OnProofHeader();
                     });
  }

  void OnProofHeader() {
    RpcFrameHeader header;
    const RpcFrameError error =
        DecodeFrameHeader(m_inHeader.data(), m_server.m_options.maxPayloadBytes, &header);
    if (error != RpcFrameError::kNone) return Malformed(RpcFrameErrorText(error));
    if (header.type != RpcFrameType::kAuth) return Malformed("unexpected frame type");
    if (header.payloadBytes != kRpcKeyProofBytes) return Malformed("bad key proof length");
    asio::async_read(m_socket, asio::buffer(m_proof), [self = shared_from_this()](ErrorCode ec, size_t) {
      if (ec) return self->Close();
      self->OnProof();
    });
  }

  void OnProof() {
    if (VerifyKeyProof(m_server.m_options.sharedKey, m_challenge, m_proof.data())) {
      m_server.m_authThrottle.RecordSuccess(m_address);
      return Accepted();
    }
    m_server.m_authThrottle.RecordFailure(m_address, Clock::now());
    PlatformLogError("RPC: %s did not prove the shared key, connection closed\r\n",
             m_peer.c_str());
    Refuse();
  }

  Impl& m_server;
  Socket m_socket;
  asio::steady_timer m_timer;  // TCP: the throttle's wait, then the idle limit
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

// An accepted peer, served on a thread of its own: read a request, run it,
// write the answer, again, until the peer leaves, breaks the protocol or the
// server shuts the socket down. Only its thread reads or writes the socket;
// the fd is closed only after the connection has left m_connections, so
// Shutdown (under m_connectionsMutex) never reaches a reused fd.
class CRpcServer::Impl::Connection {
 public:
  Connection(Impl& server, int fd, std::string peer)
      : m_server(server), m_fd(fd), m_peer(std::move(peer)), m_in(kReadChunkBytes, '\0') {}
  ~Connection() {
    if (m_thread.joinable()) m_thread.join();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Start(ConnectionList::iterator self) {
    m_self = self;
    m_thread = std::thread([this] { Serve(); });
  }

  // Ends the connection from outside: a blocked read sees the end of the
  // stream and a write fails, so the thread leaves.
  void Shutdown() { ::shutdown(m_fd, SHUT_RDWR); }

 private:
  // What one read asks for: a banner request and its reply fit many times.
  static constexpr size_t kReadChunkBytes = 4096;

  void Serve() {
    // A silent peer, or one that leaves its answer untaken, gives the
    // thread back after the idle limit.
    const timeval limit = ToTimeval(m_server.m_options.idleLimit);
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
  bool ReadRequest(RpcFrameHeader* header, std::string_view* request, std::optional<RpcClock::time_point>* deadline) {
    DropFrame();
    if (m_inBytes == 0 && !ReceiveWaiting()) return false;
    while (m_inBytes < kRpcFrameHeaderBytes) {
      if (!Receive()) return false;
    }
    const RpcFrameError error = DecodeFrameHeader(reinterpret_cast<const uint8_t*>(m_in.data()),
                                                  m_server.m_options.maxPayloadBytes, header);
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
  void DropFrame() {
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
  bool ReceiveWaiting() {
    if (!m_isLocal) return Receive();  // the receive timeout bounds the recv
    switch (ReceiveAtHand()) {
      case AtHand::kSome:
        return true;
      case AtHand::kEnd:
        return false;
      case AtHand::kNone:
        break;
    }
    return WaitForInput(m_fd, m_server.m_options.idleLimit) && Receive();
  }

  enum class AtHand { kSome, kNone, kEnd };

  // One recv that does not wait, on a local socket.
  AtHand ReceiveAtHand() {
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
  bool Receive() {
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

  void NoteArrival(msghdr& message) {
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
  RpcClock::time_point ArrivedAt() const {
    const RpcClock::time_point now = RpcClock::now();
    if (!m_arrival) return now;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const auto waited = std::chrono::seconds(wall.tv_sec - m_arrival->tv_sec) +
                        std::chrono::nanoseconds(wall.tv_nsec - m_arrival->tv_nsec);
    return waited > RpcClock::duration::zero() ? now - std::chrono::duration_cast<RpcClock::duration>(waited) : now;
  }

  bool Malformed(const char* reason) {
    PlatformLogError("RPC: malformed frame from %s (%s), connection closed\r\n", m_peer.c_str(),
             reason);
    return false;
  }

  // Runs the call and writes its answer; false when the connection ends.
  // A call whose caller has given up by the time it has a slot is not run:
  // its answer would be dropped, and what it would count must not be.
  bool Answer(const RpcFrameHeader& header, std::string_view request,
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
        reply = FaultPayload(status);
      }
      HoldAnswer(answer, reply);
      keep = NextRequestAtHand() || SendHeldAnswers();
    }
    if (dispatcher != nullptr) m_server.EndCall();  // the answer is out, or leaves with the next ones
    return keep;
  }

 public:
  // Writes the answers held so far in one send (more only for answers
  // larger than the socket buffer); blocks while the peer does not read.
  // false when the connection failed.
  bool SendHeldAnswers() {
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

 private:
  // Answers held for requests that came in one read: they leave together,
  // in one write that wakes the client once, instead of one write (and
  // wake-up) each. Held only while the next request is at hand, so an
  // answer waits for no more than the calls that came with it.
  static constexpr size_t kHeldAnswersKeptBytes = 64 * 1024;

  void HoldAnswer(RpcFrameHeader header, std::string_view payload) {
    header.payloadBytes = static_cast<uint32_t>(payload.size());
    const RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
    m_out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size()).append(payload);
  }

  // Whether the bytes received hold the whole next request, so that it runs
  // without a read; held answers stop at a bound all the same.
  bool NextRequestAtHand() const {
    if (m_out.size() >= kHeldAnswersKeptBytes) return false;
    const size_t rest = m_inBytes - m_frameBytes;
    if (rest < kRpcFrameHeaderBytes) return false;
    RpcFrameHeader next;
    if (DecodeFrameHeader(reinterpret_cast<const uint8_t*>(m_in.data() + m_frameBytes),
                          m_server.m_options.maxPayloadBytes, &next) != RpcFrameError::kNone) {
      return false;
    }
    return rest - kRpcFrameHeaderBytes >= next.payloadBytes;
  }

  Impl& m_server;
  const int m_fd;
  const std::string m_peer;  // for log lines
  ConnectionList::iterator m_self;  // this connection's place in m_connections
  std::thread m_thread;
  bool m_isLocal = false;     // a Unix-domain socket (else TCP)
  std::string m_in;           // received bytes: the current frame, then any early bytes of the next
  size_t m_inBytes = 0;       // how much of m_in holds received bytes
  size_t m_frameBytes = 0;    // the current frame's length, 0 before one is complete
  std::optional<timespec> m_arrival;  // TCP: when the bytes read last arrived, on the wall clock
  std::string m_out;          // answers held to leave with the next ones (HoldAnswer)
};

CRpcServer::Impl::Impl(CRpcServerOptions options)
    : m_options(std::move(options)),
      m_maxCalls(m_options.maxConcurrentCalls == 0 ? 1 : m_options.maxConcurrentCalls),
      m_work(asio::make_work_guard(m_io)),
      m_authThrottle(m_options.firstAuthFailureDelay) {
  m_ioThread = std::thread([this] { m_io.run(); });
}

CRpcServer::Impl::~Impl() {
  UnregisterInterface(true);
  CloseEndpoints();
  m_work.reset();
  m_io.stop();
  m_ioThread.join();  // no connection is handed over after this
  {
    // CloseEndpoints shut every connection down; their threads are leaving.
    std::unique_lock<std::mutex> lock(m_connectionsMutex);
    m_connectionsEnded.wait(lock, [&] { return m_connections.empty(); });
  }
  JoinEndedConnections();
}

int32_t CRpcServer::Impl::UseEndpoint(const CRpcBinding& listenOn) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Listener& listener : m_listeners) {
      if (listener.listenOn == listenOn) return kRpcOk;
    }
  }
  Listener listener;
  listener.listenOn = listenOn;
  int32_t status = kRpcInvalidEndpointFormat;
  try {
    status = listenOn.protseq == RpcProtseq::kLocal ? OpenLocal(listenOn, &listener)
                                                     : OpenTcp(listenOn, &listener);
  } catch (const std::exception& error) {
    PlatformLogError("RPC: cannot open endpoint %s: %s\r\n", FormatBinding(listenOn).c_str(),
             error.what());
    status = kRpcCantCreateEndpoint;
  }
  if (status != kRpcOk) return status;
  const bool isTcp = listenOn.protseq == RpcProtseq::kTcp;
  std::shared_ptr<Acceptor> acceptor = listener.acceptor;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.push_back(std::move(listener));
  }
  asio::post(m_io, [this, acceptor, isTcp] { Accept(acceptor, isTcp); });
  return kRpcOk;
}

int32_t CRpcServer::Impl::OpenLocal(const CRpcBinding& listenOn, Listener* listener) {
  CRpcBinding checked;
  if (!ParseBinding(FormatBinding(listenOn), &checked)) return kRpcInvalidEndpointFormat;
  const std::string path = LocalEndpointPath(listenOn.endpoint);
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    PlatformLogError("RPC: socket path too long: %s\r\n", path.c_str());
    return kRpcCantCreateEndpoint;
  }
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);

  const asio::local::stream_protocol::endpoint localEndpoint(path);
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    // A socket file left by a server that died is replaced; one that still
    // answers belongs to a running server, and anything else is not ours.
    asio::local::stream_protocol::socket probe(m_io);
    ErrorCode ec;
    if (S_ISSOCK(info.st_mode)) probe.connect(localEndpoint, ec);
    if (!S_ISSOCK(info.st_mode) || !ec) {
      PlatformLogError("RPC: cannot open endpoint %s: %s is in use\r\n",
               FormatBinding(listenOn).c_str(), path.c_str());
      return kRpcCantCreateEndpoint;
    }
    unlink(path.c_str());
  }
  auto acceptor = std::make_shared<Acceptor>(m_io);
  const GenericEndpoint endpoint(localEndpoint);
  acceptor->open(endpoint.protocol());
  acceptor->bind(endpoint);
  chmod(path.c_str(), 0660);
  acceptor->listen(asio::socket_base::max_listen_connections);
  listener->exported = LocalBinding(listenOn.endpoint);
  listener->socketPath = path;
  listener->acceptor = std::move(acceptor);
  return kRpcOk;
}

int32_t CRpcServer::Impl::OpenTcp(const CRpcBinding& listenOn, Listener* listener) {
  if (m_options.sharedKey.empty()) {
    PlatformLogError("RPC: TCP endpoint %s not opened: no shared key is set\r\n",
             FormatBinding(listenOn).c_str());
    return kRpcCantCreateEndpoint;
  }
  if (m_options.sharedKey.size() < kRpcMinSharedKeyBytes) {
    PlatformLogError("RPC: TCP endpoint %s not opened: the shared key is shorter than %zu bytes\r\n",
                     FormatBinding(listenOn).c_str(), kRpcMinSharedKeyBytes);
    return kRpcCantCreateEndpoint;
  }
  asio::ip::tcp::resolver resolver(m_io);
  ErrorCode ec;
  const auto results = resolver.resolve(listenOn.networkAddress, listenOn.endpoint,
                                        asio::ip::tcp::resolver::passive |
                                            asio::ip::tcp::resolver::numeric_service,
                                        ec);
  if (ec || results.empty()) {
    PlatformLogError("RPC: cannot open endpoint %s: %s\r\n", FormatBinding(listenOn).c_str(),
             ec ? ec.message().c_str() : "no address");
    return kRpcInvalidEndpointFormat;
  }
  const asio::ip::tcp::endpoint tcpEndpoint = results.begin()->endpoint();
  auto acceptor = std::make_shared<Acceptor>(m_io);
  const GenericEndpoint endpoint(tcpEndpoint);
  acceptor->open(endpoint.protocol());
  acceptor->set_option(asio::socket_base::reuse_address(true));
  // The kernel stamps each request's arrival (rpc_call_deadline.h) on every
  // connection the endpoint accepts. Asked for as the endpoint opens, so
  // that the stamps, which the kernel turns on a moment later, are on
  // before the first request comes.
  const int stamps = 1;
  setsockopt(acceptor->native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &stamps, sizeof stamps);
  acceptor->bind(endpoint);
  acceptor->listen(asio::socket_base::max_listen_connections);

  const GenericEndpoint bound = acceptor->local_endpoint();
  asio::ip::tcp::endpoint boundTcp;
  std::memcpy(boundTcp.data(), bound.data(), bound.size());
  std::string host = listenOn.networkAddress;
  if (tcpEndpoint.address().is_unspecified()) {
    char name[256] = {};
    gethostname(name, sizeof(name) - 1);
    host = name;
  }
  listener->exported = TcpBinding(host, std::to_string(boundTcp.port()));
  listener->acceptor = std::move(acceptor);
  return kRpcOk;
}

void CRpcServer::Impl::Accept(std::shared_ptr<Acceptor> acceptor, bool isTcp) {
  acceptor->async_accept([this, acceptor, isTcp](ErrorCode ec, Socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors: pause instead of spinning on the error.
      if (ec == asio::error::no_descriptors || ec.value() == ENFILE) {
        PlatformLogError("RPC: accept failed: %s\r\n", ec.message().c_str());
        AcceptLater(acceptor, isTcp);
      } else {
        Accept(acceptor, isTcp);
      }
      return;
    }
    auto handshake = std::make_shared<Handshake>(*this, std::move(socket), isTcp);
    m_handshakes.insert(handshake);
    handshake->Start();
    Accept(acceptor, isTcp);
  });
}

void CRpcServer::Impl::AcceptLater(std::shared_ptr<Acceptor> acceptor, bool isTcp) {
  auto timer = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(100));
  timer->async_wait([this, timer, acceptor, isTcp](ErrorCode) {
    if (acceptor->is_open()) Accept(acceptor, isTcp);
  });
}

std::vector<CRpcBinding> CRpcServer::Impl::InquireBindings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<CRpcBinding> bindings;
  for (const Listener& listener : m_listeners) bindings.push_back(listener.exported);
  return bindings;
}

int32_t CRpcServer::Impl::RegisterInterface(RpcInterfaceVersion version,
                                            IRpcDispatcher* dispatcher) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_version = PackedVersion(version.major, version.minor);
  m_dispatcher = dispatcher;
  return kRpcOk;
}

void CRpcServer::Impl::UnregisterInterface(bool waitForCalls) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_dispatcher = nullptr;
  if (!waitForCalls) return;
  const size_t own = t_dispatchingServer == this ? 1 : 0;
  ++m_sleepers;
  m_changed.wait(lock, [&] { return m_running <= own; });
  --m_sleepers;
}

void CRpcServer::Impl::CloseEndpoints() {
  std::vector<Listener> closing;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    closing.swap(m_listeners);
  }
  // Listeners and handshakes first, on the I/O thread, so no connection is
  // handed over after the served ones are shut down below.
  std::promise<void> closed;
  asio::post(m_io, [&] {
    ErrorCode ignored;
    for (Listener& listener : closing) listener.acceptor->close(ignored);
    const auto handshakes = m_handshakes;
    for (const auto& handshake : handshakes) handshake->Close();
    closed.set_value();
  });
  closed.get_future().wait();
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    for (const auto& connection : m_connections) connection->Shutdown();
  }
  for (const Listener& listener : closing) {
    if (!listener.socketPath.empty()) unlink(listener.socketPath.c_str());
  }
}

// On the I/O thread, for a peer that passed the handshake.
void CRpcServer::Impl::Serve(int fd, std::string peer) {
  JoinEndedConnections();
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  m_connections.push_front(std::make_unique<Connection>(*this, fd, peer));
  try {
    m_connections.front()->Start(m_connections.begin());
  } catch (const std::system_error& error) {
    PlatformLogError("RPC: no thread to serve %s (%s), connection closed\r\n", peer.c_str(),
             error.what());
    m_connections.pop_front();
    close(fd);
  }
}

// On the connection's own thread, as its last use of the server.
void CRpcServer::Impl::ConnectionEnded(ConnectionList::iterator connection) {
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_ended.splice(m_ended.end(), m_connections, connection);
  }
  m_connectionsEnded.notify_all();
}

void CRpcServer::Impl::JoinEndedConnections() {
  ConnectionList ended;
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    ended.swap(m_ended);
  }
  ended.clear();  // each joins its thread
}

// Takes a call slot, waiting for one when all are taken; returns the
// dispatcher with the slot taken, or null (no slot) when the call's interface
// is not registered.
IRpcDispatcher* CRpcServer::Impl::BeginCall(const RpcFrameHeader& header, Connection& caller) {
  if (!TryTakeSlot()) {
    caller.SendHeldAnswers();  // they must not wait for a slot as well
    WaitForSlot();
  }
  // The version is stored before the dispatcher, so a dispatcher seen here
  // comes with its own version or a later one.
  IRpcDispatcher* const dispatcher = m_dispatcher.load();
  if (dispatcher != nullptr && m_version.load() == PackedVersion(header.versionMajor, header.versionMinor)) {
    return dispatcher;
  }
  ReleaseSlot();
  return nullptr;
}

bool CRpcServer::Impl::TryTakeSlot() {
  size_t running = m_running.load();
  while (running < m_maxCalls) {
    if (m_running.compare_exchange_weak(running, running + 1)) return true;
  }
  return false;
}

// A waiting thread is counted in m_sleepers before it looks at the slots
// once more, and ReleaseSlot frees its slot before it reads m_sleepers, so
// either the waiter sees the free slot or the releaser sees the waiter.
void CRpcServer::Impl::WaitForSlot() {
  WaitingCall call;
  call.since = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_sleepers;
  const auto place = m_waiting.insert(m_waiting.end(), &call);
  call.turn.wait(lock, [&] { return call.granted || TryTakeSlot(); });
  m_waiting.erase(place);
  --m_sleepers;
  WakeNextWaiting();  // a slot may be left for the next in line too
}

void CRpcServer::Impl::ReleaseSlot() {
  std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
  if (m_sleepers.load() > 0) {
    lock.lock();
    if (HandToStarvedCall()) return;  // the slot passes on: m_running stays
  }
  --m_running;
  if (!lock.owns_lock()) {
    if (m_sleepers.load() == 0) return;
    lock.lock();
  }
  WakeNextWaiting();
  m_changed.notify_all();  // UnregisterInterface
}

// Under m_mutex: gives the slot being freed to the longest waiting call
// when it has waited kStarvedAfter; false when there is none such.
bool CRpcServer::Impl::HandToStarvedCall() {
  WaitingCall* const longest = m_waiting.empty() ? nullptr : m_waiting.front();
  if (longest == nullptr || longest->granted ||
      std::chrono::steady_clock::now() - longest->since < kStarvedAfter) {
    return false;
  }
  longest->granted = true;
  longest->turn.notify_one();
  return true;
}

// Under m_mutex.
void CRpcServer::Impl::WakeNextWaiting() {
  if (!m_waiting.empty() && m_running.load() < m_maxCalls) m_waiting.front()->turn.notify_one();
}

int32_t CRpcServer::Impl::RunCall(IRpcDispatcher* dispatcher, uint16_t opnum,
                                  std::string_view request, std::string* reply) {
  int32_t status = kRpcCallFailed;
  t_dispatchingServer = this;
  try {
    status = dispatcher->Dispatch(opnum, request, reply);
  } catch (const std::exception& error) {
    PlatformLogError("RPC: procedure %u failed: %s\r\n", opnum, error.what());
  } catch (...) {
    PlatformLogError("RPC: procedure %u failed\r\n", opnum);
  }
  t_dispatchingServer = nullptr;
  if (status == kRpcOk && reply->size() > m_options.maxPayloadBytes) status = kRpcBadStubData;
  return status;
}

void CRpcServer::Impl::EndCall() { ReleaseSlot(); }

size_t CRpcServer::Impl::CallsRunning() const { return m_running.load(); }

size_t CRpcServer::Impl::CallsQueued() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_waiting.size();
}

CRpcServer::CRpcServer(CRpcServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {}

CRpcServer::~CRpcServer() = default;

int32_t CRpcServer::UseEndpoint(const CRpcBinding& listenOn) { return m_impl->UseEndpoint(listenOn); }

std::vector<CRpcBinding> CRpcServer::InquireBindings() const { return m_impl->InquireBindings(); }

int32_t CRpcServer::RegisterInterface(RpcInterfaceVersion version, IRpcDispatcher* dispatcher) {
  return m_impl->RegisterInterface(version, dispatcher);
}

void CRpcServer::UnregisterInterface(bool waitForCalls) { m_impl->UnregisterInterface(waitForCalls); }

void CRpcServer::CloseEndpoints() { m_impl->CloseEndpoints(); }

int32_t CRpcServer::Start(const std::vector<CRpcBinding>& endpoints, RpcInterfaceVersion version,
                          IRpcDispatcher* dispatcher) {
  for (const CRpcBinding& endpoint : endpoints) {
    const int32_t status = UseEndpoint(endpoint);
    if (status != kRpcOk) {
      CloseEndpoints();
      return status;
    }
  }
  return RegisterInterface(version, dispatcher);
}

void CRpcServer::Stop() {
  UnregisterInterface(true);
  CloseEndpoints();
}

size_t CRpcServer::CallsRunning() const { return m_impl->CallsRunning(); }

size_t CRpcServer::CallsQueued() const { return m_impl->CallsQueued(); }

}  // namespace velmora
