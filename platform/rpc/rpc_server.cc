#include "platform/rpc/rpc_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>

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
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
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
#include "platform/rpc/rpc_peer_auth.h"
#include "platform/rpc/rpc_status.h"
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
  bool Arm(Connection* connection, int operation);
  void End(Connection* connection);
  void SweepIdleLater();
  void RunWorker();
  void OnReadable(Connection* connection);
  Connection* Admit(Connection* connection);
  Connection* AnswerAndPass(Connection* connection);
  void Enter(Connection* connection);
  Connection* TakeWaiting();
  int32_t RunCall(IRpcDispatcher* dispatcher, uint16_t opnum, std::string_view request,
                  std::string* reply);

  const CRpcServerOptions m_options;
  const size_t m_maxCalls;  // call slots, at least one
  asio::io_context m_io;    // listening, handshakes and the idle sweep
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  asio::steady_timer m_sweepTimer{m_io};
  std::thread m_ioThread;

  mutable std::mutex m_mutex;         // guards the fields below up to m_waiting
  std::condition_variable m_changed;  // signalled when m_running drops
  std::vector<Listener> m_listeners;
  IRpcDispatcher* m_dispatcher = nullptr;  // null while not registered
  RpcInterfaceVersion m_version;
  size_t m_running = 0;               // calls holding a slot: in a procedure or writing the reply
  std::deque<Connection*> m_waiting;  // whole requests waiting for a slot, in arrival order

  std::mutex m_connectionsMutex;  // guards the list and its fds (Connection::Shutdown)
  std::condition_variable m_connectionsEnded;  // signalled when m_connections shrinks
  ConnectionList m_connections;  // every accepted connection, until it ends

  int m_epoll = -1;             // accepted connections waiting for bytes
  int m_stopWorkers = -1;       // an eventfd in the set; readable once the workers are to leave
  std::vector<std::thread> m_workers;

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

  // The socket leaves the I/O thread's reactor for the workers' epoll set.
  void HandOver() {
    if (m_closed) return;  // CloseEndpoints came first
    ErrorCode ec;
    const int fd = m_socket.release(ec);
    if (ec) return Close();
    m_closed = true;
    m_timer.cancel();
    m_server.m_handshakes.erase(shared_from_this());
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

// An accepted peer, served by whichever worker thread its readiness wakes:
// a worker reads what has arrived, and once a whole request frame is there
// runs the call and writes the answer; then the connection waits in the
// epoll set again. The set reports a connection to one worker at a time
// (EPOLLONESHOT) and only after it is re-armed, so at most one thread holds
// a connection: a worker, or the queue of calls waiting for a slot. The fd
// is closed only after the connection has left m_connections, so Shutdown
// and the idle sweep (under m_connectionsMutex) never reach a reused fd.
class CRpcServer::Impl::Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // How much of the buffer holds a request, once bytes have been read.
  enum class Request { kWhole, kPartial, kMalformed };
  // What one read brought.
  enum class Received { kSome, kFilled, kEnded };

  Connection(Impl& server, int fd, std::string peer)
      : m_server(server), m_fd(fd), m_peer(std::move(peer)), m_in(kReadChunkBytes, '\0') {
    Touch();
  }
  ~Connection() { ::close(m_fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return m_fd; }
  const std::string& peer() const { return m_peer; }

  // Ends the connection from outside: a worker sees the end of the stream
  // and a write fails, so whoever holds it lets it go.
  void Shutdown() { ::shutdown(m_fd, SHUT_RDWR); }

  // Waiting in the epoll set for bytes, since `lastActive`: the idle sweep
  // looks only at connections in this state.
  void SetWaiting(bool waiting) { m_waiting.store(waiting, std::memory_order_relaxed); }
  bool IdleSince(Clock::time_point limit) const {
    return m_waiting.load(std::memory_order_relaxed) &&
           Clock::time_point(Clock::duration(m_lastActive.load(std::memory_order_relaxed))) < limit;
  }

  // One recv, as much as fits. kEnded: the peer went away or the server
  // shut the socket down.
  Received Receive() {
    const size_t room = m_in.size() - m_inBytes;
    for (;;) {
      const ssize_t got = recv(m_fd, m_in.data() + m_inBytes, room, 0);
      if (got > 0) {
        m_inBytes += static_cast<size_t>(got);
        Touch();
        return static_cast<size_t>(got) == room ? Received::kFilled : Received::kSome;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::kSome;
      return Received::kEnded;
    }
  }

  // Looks at the buffered bytes for the next request frame; the buffer grows
  // to hold a whole one once its header has been checked.
  Request NextRequest() {
    if (m_frameBytes != 0) return Request::kWhole;
    if (m_inBytes < kRpcFrameHeaderBytes) return Request::kPartial;
    const RpcFrameError error = DecodeFrameHeader(reinterpret_cast<const uint8_t*>(m_in.data()),
                                                  m_server.m_options.maxPayloadBytes, &m_header);
    if (error != RpcFrameError::kNone) return Malformed(RpcFrameErrorText(error));
    if (m_header.type != RpcFrameType::kRequest) return Malformed("unexpected frame type");
    // The length is checked above, before anything is allocated for it.
    const size_t frameBytes = kRpcFrameHeaderBytes + m_header.payloadBytes;
    if (m_in.size() < frameBytes) m_in.resize(frameBytes);
    if (m_inBytes < frameBytes) return Request::kPartial;
    m_frameBytes = frameBytes;
    return Request::kWhole;
  }

  const RpcFrameHeader& header() const { return m_header; }

  // Runs the whole request's call through `dispatcher` (null: the interface
  // is not registered, or not in the request's version), writes the answer
  // and forgets the frame; false when the connection ends.
  bool Answer(IRpcDispatcher* dispatcher) {
    const std::string_view request(m_in.data() + kRpcFrameHeaderBytes, m_header.payloadBytes);
    int32_t status = kRpcUnknownInterface;
    std::string reply;
    if (dispatcher != nullptr) status = m_server.RunCall(dispatcher, m_header.opnum, request, &reply);
    if (status == kRpcProtocolError) {
      PlatformLogError("RPC: malformed request for procedure %u from %s, connection closed\r\n",
                       m_header.opnum, m_peer.c_str());
      return false;
    }
    RpcFrameHeader answer = m_header;
    answer.type = RpcFrameType::kReply;
    if (status != kRpcOk) {
      answer.type = RpcFrameType::kFault;
      reply = FaultPayload(status);
    }
    if (!WriteFrame(answer, reply)) return false;
    Touch();
    DropFrame();
    return true;
  }

 private:
  // What one read asks for: a banner request and its reply fit many times.
  static constexpr size_t kReadChunkBytes = 4096;

  void Touch() {
    m_lastActive.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }

  // Forgets the frame just answered, keeping bytes the peer sent beyond it.
  void DropFrame() {
    m_inBytes -= m_frameBytes;
    std::memmove(m_in.data(), m_in.data() + m_frameBytes, m_inBytes);
    m_frameBytes = 0;
    if (m_in.size() > kReadChunkBytes && m_inBytes <= kReadChunkBytes) {
      m_in.resize(kReadChunkBytes);  // a large request's buffer is not kept
      m_in.shrink_to_fit();
    }
  }

  Request Malformed(const char* reason) {
    PlatformLogError("RPC: malformed frame from %s (%s), connection closed\r\n", m_peer.c_str(),
             reason);
    return Request::kMalformed;
  }

  // Header and payload in one sendmsg (more only for a reply larger than
  // the socket buffer). While the peer does not read, waits up to the idle
  // limit for room.
  bool WriteFrame(RpcFrameHeader header, std::string_view payload) {
    header.payloadBytes = static_cast<uint32_t>(payload.size());
    RpcFrameHeaderBytes bytes = EncodeFrameHeader(header);
    iovec parts[2] = {{bytes.data(), bytes.size()},
                      {const_cast<char*>(payload.data()), payload.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    while (message.msg_iovlen > 0) {
      ssize_t sent = sendmsg(m_fd, &message, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitForRoom()) continue;
        return false;
      }
      while (message.msg_iovlen > 0 && static_cast<size_t>(sent) >= message.msg_iov->iov_len) {
        sent -= static_cast<ssize_t>(message.msg_iov->iov_len);
        ++message.msg_iov;
        --message.msg_iovlen;
      }
      if (message.msg_iovlen > 0) {
        message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + sent;
        message.msg_iov->iov_len -= static_cast<size_t>(sent);
      }
    }
    return true;
  }

  // False when the peer has left its answer untaken for the idle limit.
  bool WaitForRoom() {
    pollfd entry{m_fd, POLLOUT, 0};
    const auto limit = m_server.m_options.idleLimit.count();
    const int timeout = limit > INT32_MAX ? INT32_MAX : static_cast<int>(limit);
    for (;;) {
      const int ready = poll(&entry, 1, timeout);
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0;  // a hang-up shows too, and the next send fails
    }
  }

  Impl& m_server;
  const int m_fd;
  const std::string m_peer;   // for log lines
  std::string m_in;           // received bytes: the current frame, then any early bytes of the next
  size_t m_inBytes = 0;       // how much of m_in holds received bytes
  size_t m_frameBytes = 0;    // the current frame's length, 0 before one is whole
  RpcFrameHeader m_header;    // the current frame's header, once decoded
  std::atomic<bool> m_waiting{false};
  std::atomic<Clock::rep> m_lastActive{0};

 public:
  ConnectionList::iterator self;  // this connection's place in m_connections
  IRpcDispatcher* dispatcher = nullptr;  // while its call holds a slot
};

CRpcServer::Impl::Impl(CRpcServerOptions options)
    : m_options(std::move(options)),
      m_maxCalls(m_options.maxConcurrentCalls == 0 ? 1 : m_options.maxConcurrentCalls),
      m_work(asio::make_work_guard(m_io)),
      m_authThrottle(m_options.firstAuthFailureDelay) {
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  m_stopWorkers = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_epoll < 0 || m_stopWorkers < 0) {
    throw std::system_error(errno, std::generic_category(), "RPC: no epoll set");
  }
  // Level-triggered and never consumed: once written, every worker sees it.
  epoll_event stop{};
  stop.events = EPOLLIN;
  stop.data.ptr = nullptr;
  epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stopWorkers, &stop);
  // One worker per call slot, and one more that reads the requests which
  // arrive while every slot is taken, so they wait in order.
  for (size_t i = 0; i <= m_maxCalls; ++i) m_workers.emplace_back([this] { RunWorker(); });
  m_ioThread = std::thread([this] { m_io.run(); });
  SweepIdleLater();
}

CRpcServer::Impl::~Impl() {
  UnregisterInterface(true);
  CloseEndpoints();
  m_work.reset();
  m_io.stop();
  m_ioThread.join();  // no connection is handed over after this
  {
    // CloseEndpoints shut every connection down; the workers are ending them.
    std::unique_lock<std::mutex> lock(m_connectionsMutex);
    m_connectionsEnded.wait(lock, [&] { return m_connections.empty(); });
  }
  const uint64_t one = 1;
  while (write(m_stopWorkers, &one, sizeof one) < 0 && errno == EINTR) {
  }
  for (std::thread& worker : m_workers) worker.join();
  close(m_stopWorkers);
  close(m_epoll);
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
  m_version = version;
  m_dispatcher = dispatcher;
  return kRpcOk;
}

void CRpcServer::Impl::UnregisterInterface(bool waitForCalls) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_dispatcher = nullptr;
  if (!waitForCalls) return;
  const size_t own = t_dispatchingServer == this ? 1 : 0;
  m_changed.wait(lock, [&] { return m_running <= own; });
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

// On the I/O thread, for a peer that passed the handshake: it joins the
// epoll set, where any worker picks up its requests.
void CRpcServer::Impl::Serve(int fd, std::string peer) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  Connection* connection = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_connections.push_front(std::make_unique<Connection>(*this, fd, std::move(peer)));
    connection = m_connections.front().get();
    connection->self = m_connections.begin();
  }
  // Bytes the peer sent after the handshake are reported at once.
  Arm(connection, EPOLL_CTL_ADD);
}

// Puts a connection held by this thread (back) into the epoll set; a worker
// takes it when bytes arrive or the peer leaves. The connection ends when
// that fails.
bool CRpcServer::Impl::Arm(Connection* connection, int operation) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  event.data.ptr = connection;
  connection->SetWaiting(true);
  if (epoll_ctl(m_epoll, operation, connection->fd(), &event) == 0) return true;
  PlatformLogError("RPC: cannot serve %s (%s), connection closed\r\n", connection->peer().c_str(),
                   std::strerror(errno));
  connection->SetWaiting(false);
  End(connection);
  return false;
}

// A connection held by this thread leaves m_connections and is closed.
void CRpcServer::Impl::End(Connection* connection) {
  std::unique_ptr<Connection> ending;
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    ending = std::move(*connection->self);
    m_connections.erase(connection->self);
  }
  m_connectionsEnded.notify_all();
  // `ending` closes the fd, which also leaves the epoll set.
}

// On the I/O thread: a connection that waits for bytes longer than the idle
// limit (a pooled client's connection at a quiet hour, a peer that stopped
// halfway through a request) is shut down, and its worker ends it. A quarter
// of the limit between sweeps, at most a second, keeps the overshoot small.
void CRpcServer::Impl::SweepIdleLater() {
  const auto limit = m_options.idleLimit;
  const auto spacing = std::clamp<std::chrono::milliseconds>(limit / 4, std::chrono::milliseconds(5),
                                                             std::chrono::seconds(1));
  m_sweepTimer.expires_after(spacing);
  m_sweepTimer.async_wait([this, limit](ErrorCode ec) {
    if (ec) return;
    const auto idleSince = Connection::Clock::now() - limit;
    {
      std::lock_guard<std::mutex> lock(m_connectionsMutex);
      for (const auto& connection : m_connections) {
        if (connection->IdleSince(idleSince)) connection->Shutdown();
      }
    }
    SweepIdleLater();
  });
}

void CRpcServer::Impl::RunWorker() {
  for (;;) {
    epoll_event event{};
    const int ready = epoll_wait(m_epoll, &event, 1, -1);
    if (ready < 0 && errno != EINTR) {
      PlatformLogError("RPC: epoll_wait failed: %s\r\n", std::strerror(errno));
      return;
    }
    if (ready <= 0) continue;
    if (event.data.ptr == nullptr) return;  // the server is going away
    auto* const connection = static_cast<Connection*>(event.data.ptr);
    connection->SetWaiting(false);
    OnReadable(connection);
  }
}

// The connection is this thread's until it is re-armed, queued or ended.
void CRpcServer::Impl::OnReadable(Connection* connection) {
  for (;;) {
    const Connection::Received received = connection->Receive();
    if (received == Connection::Received::kEnded) return End(connection);
    // A read that filled the buffer may have left bytes of the request.
    if (received == Connection::Received::kSome ||
        connection->NextRequest() != Connection::Request::kPartial) {
      break;
    }
  }
  Connection* running = Admit(connection);
  while (running != nullptr) running = AnswerAndPass(running);
}

// For a connection held by this thread: when a whole request is buffered,
// takes a call slot for it (returning the connection, whose call is now
// this thread's to run) or queues it behind the calls already waiting.
// Otherwise it waits for more bytes, or ends when it broke the protocol.
CRpcServer::Impl::Connection* CRpcServer::Impl::Admit(Connection* connection) {
  switch (connection->NextRequest()) {
    case Connection::Request::kMalformed:
      End(connection);
      return nullptr;
    case Connection::Request::kPartial:
      Arm(connection, EPOLL_CTL_MOD);
      return nullptr;
    case Connection::Request::kWhole:
      break;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running >= m_maxCalls || !m_waiting.empty()) {
    m_waiting.push_back(connection);  // from here on another thread may take it
    return nullptr;
  }
  Enter(connection);
  return connection;
}

// Runs a call this thread has entered and writes its answer; then hands the
// connection on (another whole request buffered: to the back of the queue;
// else back to the epoll set, or ended) and the slot to the first waiting
// call, which it returns for this thread to run; null when none waits.
CRpcServer::Impl::Connection* CRpcServer::Impl::AnswerAndPass(Connection* connection) {
  const bool kept = connection->Answer(connection->dispatcher);
  const Connection::Request next = kept ? connection->NextRequest() : Connection::Request::kMalformed;
  Connection* taken = nullptr;
  bool slotFreed = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (next == Connection::Request::kWhole) m_waiting.push_back(connection);
    if (connection->dispatcher != nullptr) {
      connection->dispatcher = nullptr;
      --m_running;
      slotFreed = true;
    }
    taken = TakeWaiting();
  }
  if (slotFreed) m_changed.notify_all();  // UnregisterInterface may be waiting
  if (next == Connection::Request::kPartial) {
    Arm(connection, EPOLL_CTL_MOD);
  } else if (next == Connection::Request::kMalformed) {
    End(connection);
  }
  return taken;
}

// Under m_mutex: the call of `connection` starts; it takes a slot when the
// interface of its version is registered, and is otherwise answered with a
// fault at once.
void CRpcServer::Impl::Enter(Connection* connection) {
  const RpcFrameHeader& header = connection->header();
  if (m_dispatcher == nullptr || header.versionMajor != m_version.major ||
      header.versionMinor != m_version.minor) {
    connection->dispatcher = nullptr;
    return;
  }
  connection->dispatcher = m_dispatcher;
  ++m_running;
}

// Under m_mutex: the first waiting call, entered, when a slot is free.
CRpcServer::Impl::Connection* CRpcServer::Impl::TakeWaiting() {
  if (m_waiting.empty() || m_running >= m_maxCalls) return nullptr;
  Connection* const connection = m_waiting.front();
  m_waiting.pop_front();
  Enter(connection);
  return connection;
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

size_t CRpcServer::Impl::CallsRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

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
