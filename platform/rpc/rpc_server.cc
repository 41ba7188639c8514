#include "platform/rpc/rpc_server.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/rpc/rpc_peer_auth.h"
#include "platform/rpc/rpc_status.h"
#include "platform/rpc/rpc_wire.h"
#include "shared/log/log_writer.h"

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

std::string DescribeTcpPeer(const Socket& socket) {
  ErrorCode ec;
  const GenericEndpoint peer = socket.remote_endpoint(ec);
  if (ec) return "TCP peer";
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (getnameinfo(peer.data(), static_cast<socklen_t>(peer.size()), host, sizeof(host), port,
                  sizeof(port), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "TCP peer";
  }
  return std::string("TCP peer ") + host + ":" + port;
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
  class Connection;

  int32_t OpenLocal(const CRpcBinding& listenOn, Listener* listener);
  int32_t OpenTcp(const CRpcBinding& listenOn, Listener* listener);
  void Accept(std::shared_ptr<Acceptor> acceptor, bool isTcp);
  void AcceptLater(std::shared_ptr<Acceptor> acceptor, bool isTcp);
  void SubmitCall(std::shared_ptr<Connection> connection, const RpcFrameHeader& header,
                  std::string request);
  void RunCall(const std::shared_ptr<Connection>& connection, const RpcFrameHeader& header,
               const std::string& request);
  void CallFinished();

  const CRpcServerOptions m_options;
  asio::io_context m_io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  std::thread m_ioThread;
  asio::thread_pool m_workers;

  mutable std::mutex m_mutex;           // guards the fields below up to m_connections
  std::condition_variable m_callsDone;  // signalled when m_running drops
  std::vector<Listener> m_listeners;
  IRpcDispatcher* m_dispatcher = nullptr;  // null while not registered
  RpcInterfaceVersion m_version;
  size_t m_running = 0;  // calls dispatched and not yet answered
  size_t m_queued = 0;   // calls waiting for a worker

  std::set<std::shared_ptr<Connection>> m_connections;  // I/O thread only
};

// One accepted peer. Lives on the I/O thread; the worker that runs its call
// hands the answer back through SendAnswer, posted to the I/O thread.
class CRpcServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, Socket socket, bool isTcp)
      : m_server(server), m_socket(std::move(socket)), m_isTcp(isTcp) {}

  void Start() {
    if (m_isTcp) {
      m_peer = DescribeTcpPeer(m_socket);
      m_challenge = MakeChallenge();
      WriteFrame(HandshakeHeader(RpcFrameType::kChallenge),
                 std::string(m_challenge.begin(), m_challenge.end()), [this](bool) { ReadHeader(); });
      return;
    }
    CRpcPeerCredentials peer;
    const bool known = ReadPeerCredentials(m_socket.native_handle(), &peer);
    m_peer = known ? DescribeLocalPeer(peer) : "local peer";
    if (!known || !IsPeerAllowed(peer, m_server.m_options.serviceUid, m_server.m_options.serviceGid)) {
      WriteLog(LOG_ERROR, "RPC: refused %s, connection closed\r\n", m_peer.c_str());
      Refuse();
      return;
    }
    Accepted();
  }

  // The answer of a call: a reply or a fault frame, or nothing and close.
  // `counted`: the call holds a place in m_running until its answer is out.
  void SendAnswer(RpcFrameType type, const RpcFrameHeader& request, std::string payload,
                  bool counted, bool close) {
    if (close) {
      Close();
      if (counted) m_server.CallFinished();
      return;
    }
    RpcFrameHeader answer = request;
    answer.type = type;
    WriteFrame(answer, std::move(payload), [this, counted](bool) {
      if (counted) m_server.CallFinished();
      ReadHeader();
    });
  }

  void Close() {
    if (m_closed) return;
    auto self = shared_from_this();
    m_closed = true;
    ErrorCode ignored;
    m_socket.shutdown(asio::socket_base::shutdown_both, ignored);
    m_socket.close(ignored);
    m_server.m_connections.erase(self);
  }

  const std::string& Peer() const { return m_peer; }

 private:
  void Accepted() {
    m_accepted = true;
    WriteFrame(HandshakeHeader(RpcFrameType::kAccepted), "", [this](bool) { ReadHeader(); });
  }

  void Refuse() {
    WriteFrame(HandshakeHeader(RpcFrameType::kFault), FaultPayload(kRpcAccessDenied),
               [this](bool) { Close(); });
  }

  void Malformed(const char* reason) {
    WriteLog(LOG_ERROR, "RPC: malformed frame from %s (%s), connection closed\r\n", m_peer.c_str(),
             reason);
    Close();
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

  void ReadHeader() {
    if (m_closed) return;
    asio::async_read(m_socket, asio::buffer(m_inHeader),
                     [self = shared_from_this()](ErrorCode ec, size_t) {
                       if (ec) {
                         self->Close();  // the peer went away, or we closed
                         return;
                       }
                       self->OnHeader();
                     });
  }

  void OnHeader() {
    const RpcFrameError error =
        DecodeFrameHeader(m_inHeader.data(), m_server.m_options.maxPayloadBytes, &m_header);
    if (error != RpcFrameError::kNone) return Malformed(RpcFrameErrorText(error));
    const RpcFrameType expected = m_accepted ? RpcFrameType::kRequest : RpcFrameType::kAuth;
    if (m_header.type != expected) return Malformed("unexpected frame type");
    if (m_header.type == RpcFrameType::kAuth && m_header.payloadBytes != kRpcKeyProofBytes) {
      return Malformed("bad key proof length");
    }
    m_inPayload.assign(m_header.payloadBytes, '\0');
    asio::async_read(m_socket, asio::buffer(m_inPayload),
                     [self = shared_from_this()](ErrorCode ec, size_t) {
                       if (ec) {
                         self->Close();
                         return;
                       }
                       self->OnFrame();
                     });
  }

  void OnFrame() {
    if (m_header.type == RpcFrameType::kAuth) {
      const auto* proof = reinterpret_cast<const uint8_t*>(m_inPayload.data());
      if (VerifyKeyProof(m_server.m_options.sharedKey, m_challenge, proof)) {
        Accepted();
      } else {
        WriteLog(LOG_ERROR, "RPC: %s did not prove the shared key, connection closed\r\n",
                 m_peer.c_str());
        Refuse();
      }
      return;
    }
    m_server.SubmitCall(shared_from_this(), m_header, std::move(m_inPayload));
  }

  Impl& m_server;
  Socket m_socket;
  const bool m_isTcp;
  std::string m_peer;        // for log lines
  bool m_accepted = false;   // greeted (local) or key proven (TCP)
  bool m_closed = false;
  RpcChallenge m_challenge{};
  RpcFrameHeaderBytes m_inHeader{};
  RpcFrameHeader m_header;
  std::string m_inPayload;
  RpcFrameHeaderBytes m_outHeader{};
  std::string m_outPayload;
};

CRpcServer::Impl::Impl(CRpcServerOptions options)
    : m_options(std::move(options)),
      m_work(asio::make_work_guard(m_io)),
      m_workers(m_options.maxConcurrentCalls == 0 ? 1 : m_options.maxConcurrentCalls) {
  m_ioThread = std::thread([this] { m_io.run(); });
}

CRpcServer::Impl::~Impl() {
  UnregisterInterface(true);
  CloseEndpoints();
  m_work.reset();
  m_io.stop();
  m_ioThread.join();
  m_workers.stop();
  m_workers.join();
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
    WriteLog(LOG_ERROR, "RPC: cannot open endpoint %s: %s\r\n", FormatBinding(listenOn).c_str(),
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
    WriteLog(LOG_ERROR, "RPC: socket path too long: %s\r\n", path.c_str());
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
      WriteLog(LOG_ERROR, "RPC: cannot open endpoint %s: %s is in use\r\n",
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
    WriteLog(LOG_ERROR, "RPC: TCP endpoint %s not opened: no shared key is set\r\n",
             FormatBinding(listenOn).c_str());
    return kRpcCantCreateEndpoint;
  }
  asio::ip::tcp::resolver resolver(m_io);
  ErrorCode ec;
  const auto results = resolver.resolve(listenOn.networkAddress, listenOn.endpoint,
                                        asio::ip::tcp::resolver::passive |
                                            asio::ip::tcp::resolver::numeric_service,
                                        ec);
  if (ec || results.empty()) {
    WriteLog(LOG_ERROR, "RPC: cannot open endpoint %s: %s\r\n", FormatBinding(listenOn).c_str(),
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
        WriteLog(LOG_ERROR, "RPC: accept failed: %s\r\n", ec.message().c_str());
        AcceptLater(acceptor, isTcp);
      } else {
        Accept(acceptor, isTcp);
      }
      return;
    }
    auto connection = std::make_shared<Connection>(*this, std::move(socket), isTcp);
    m_connections.insert(connection);
    connection->Start();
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
  m_callsDone.wait(lock, [&] { return m_running <= own; });
}

void CRpcServer::Impl::CloseEndpoints() {
  std::vector<Listener> closing;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    closing.swap(m_listeners);
  }
  std::promise<void> closed;
  asio::post(m_io, [&] {
    ErrorCode ignored;
    for (Listener& listener : closing) listener.acceptor->close(ignored);
    const auto connections = m_connections;
    for (const auto& connection : connections) connection->Close();
    closed.set_value();
  });
  closed.get_future().wait();
  for (const Listener& listener : closing) {
    if (!listener.socketPath.empty()) unlink(listener.socketPath.c_str());
  }
}

void CRpcServer::Impl::SubmitCall(std::shared_ptr<Connection> connection,
                                  const RpcFrameHeader& header, std::string request) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_queued;
  }
  asio::post(m_workers, [this, connection = std::move(connection), header,
                         request = std::move(request)] { RunCall(connection, header, request); });
}

void CRpcServer::Impl::RunCall(const std::shared_ptr<Connection>& connection,
                               const RpcFrameHeader& header, const std::string& request) {
  IRpcDispatcher* dispatcher = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_queued;
    if (m_dispatcher != nullptr && header.versionMajor == m_version.major &&
        header.versionMinor == m_version.minor) {
      dispatcher = m_dispatcher;
      ++m_running;
    }
  }
  int32_t status = kRpcUnknownInterface;
  std::string reply;
  if (dispatcher != nullptr) {
    t_dispatchingServer = this;
    try {
      status = dispatcher->Dispatch(header.opnum, request, &reply);
    } catch (const std::exception& error) {
      WriteLog(LOG_ERROR, "RPC: procedure %u failed: %s\r\n", header.opnum, error.what());
      status = kRpcCallFailed;
    } catch (...) {
      WriteLog(LOG_ERROR, "RPC: procedure %u failed\r\n", header.opnum);
      status = kRpcCallFailed;
    }
    t_dispatchingServer = nullptr;
  }
  if (status == kRpcOk && reply.size() > m_options.maxPayloadBytes) status = kRpcBadStubData;
  const bool counted = dispatcher != nullptr;
  const bool close = status == kRpcProtocolError;
  if (close) {
    WriteLog(LOG_ERROR, "RPC: malformed request for procedure %u from %s, connection closed\r\n",
             header.opnum, connection->Peer().c_str());
  }
  const RpcFrameType type = status == kRpcOk ? RpcFrameType::kReply : RpcFrameType::kFault;
  std::string payload = status == kRpcOk ? std::move(reply) : FaultPayload(status);
  asio::post(m_io, [connection, type, header, payload = std::move(payload), counted, close]() mutable {
    connection->SendAnswer(type, header, std::move(payload), counted, close);
  });
}

void CRpcServer::Impl::CallFinished() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
  }
  m_callsDone.notify_all();
}

size_t CRpcServer::Impl::CallsRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

size_t CRpcServer::Impl::CallsQueued() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queued;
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
