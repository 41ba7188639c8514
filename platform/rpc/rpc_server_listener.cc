/*
 * Opens the server's endpoints and runs all accepting and handshaking on one I/O thread that the
 * constructor starts, with a work guard keeping that thread's loop alive while nothing is pending.
 * UseEndpoint opens an acceptor on the caller's thread, records it under m_mutex and posts the
 * first Accept to the I/O thread. Each accepted socket becomes a handshake held in m_handshakes
 * until HandshakeEnded erases it. CloseEndpoints takes the listeners under the mutex, then closes
 * acceptors and handshakes on the I/O thread and waits for that. Stop releases the guard, stops
 * the loop and joins the thread.
 */
#include "platform/rpc/rpc_server_listener.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <system_error>
#include <utility>

#include "platform/log/platform_log.h"
#include "platform/rpc/rpc_status.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;
using GenericEndpoint = asio::generic::stream_protocol::endpoint;
using Socket = CRpcServerHandshake::Socket;

}  // namespace

CRpcServerListener::CRpcServerListener(const CRpcServerOptions& options, ServeFn serve)
    : m_options(options),
      m_serve(std::move(serve)),
      m_work(asio::make_work_guard(m_io)),
      m_authThrottle(m_options.firstAuthFailureDelay) {
  // Started in the body, once every member including m_authThrottle is built and the guard is
  // held, so run() waits for posted work instead of returning at once.
  m_ioThread = std::thread([this] { m_io.run(); });
}

CRpcServerListener::~CRpcServerListener() { Stop(); }

void CRpcServerListener::Stop() {
  // A second Stop, such as the destructor's after an explicit one, finds the thread joined and
  // returns.
  if (!m_ioThread.joinable()) return;
  m_work.reset();
  // Stopping the context makes run() return even while accepts and handshakes still wait; join
  // then waits for the handler under way.
  m_io.stop();
  m_ioThread.join();
}

int32_t CRpcServerListener::UseEndpoint(const CRpcBinding& listenOn, std::string* why) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Listener& listener : m_listeners) {
      // Asking again for an open binding succeeds without a second acceptor.
      if (listener.listenOn == listenOn) return kRpcOk;
    }
  }
  Listener listener;
  listener.listenOn = listenOn;
  int32_t status = kRpcInvalidEndpointFormat;
  std::string reason;
  try {
    status = listenOn.protseq == RpcProtseq::kLocal ? OpenLocal(listenOn, &listener, &reason)
                                                     : OpenTcp(listenOn, &listener, &reason);
  } catch (const std::exception& error) {
    reason = "cannot open endpoint " + FormatBinding(listenOn) + ": " + error.what();
    status = kRpcCantCreateEndpoint;
  }
  if (status != kRpcOk) {
    // A caller that takes the reason says it itself (and may try again
    // often); the log gets it otherwise.
    if (why != nullptr) {
      *why = reason;
    } else {
      PlatformLogError("RPC: %s\r\n", reason.c_str());
    }
    return status;
  }
  const bool isTcp = listenOn.protseq == RpcProtseq::kTcp;
  // Copied before the listener moves into the vector, so the posted Accept holds its own
  // reference, even after CloseEndpoints swaps m_listeners away.
  std::shared_ptr<Acceptor> acceptor = listener.acceptor;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.push_back(std::move(listener));
  }
  // Posted, not called, because accepting and m_handshakes belong to the I/O thread.
  asio::post(m_io, [this, acceptor, isTcp] { Accept(acceptor, isTcp); });
  return kRpcOk;
}

int32_t CRpcServerListener::OpenLocal(const CRpcBinding& listenOn, Listener* listener,
                                      std::string* why) {
  CRpcBinding checked;
  // Formatting and parsing again turns away an endpoint name the binding grammar rejects.
  if (!ParseBinding(FormatBinding(listenOn), &checked)) {
    *why = "not a local endpoint name: " + listenOn.endpoint;
    return kRpcInvalidEndpointFormat;
  }
  const std::string path = LocalEndpointPath(listenOn.endpoint);
  // sun_path needs room for the closing NUL, so a path as long as the array is refused too.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    *why = "socket path too long: " + path;
    return kRpcCantCreateEndpoint;
  }
  std::error_code ignored;
  // Errors are ignored; a missing directory then shows as bind's failure.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);

  const asio::local::stream_protocol::endpoint localEndpoint(path);
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    // A socket file left by a server that died is replaced; one that still
    // answers belongs to a running server, and anything else is not ours.
    asio::local::stream_protocol::socket probe(m_io);
    ErrorCode ec;
    if (S_ISSOCK(info.st_mode)) probe.connect(localEndpoint, ec);
    // A socket whose connect failed has no listener and is taken as stale; everything else is
    // refused and kept.
    if (!S_ISSOCK(info.st_mode) || !ec) {
      const char* holder = S_ISSOCK(info.st_mode) ? "another server answers there"
                           : S_ISDIR(info.st_mode) ? "a directory is in its place"
                                                   : "a file that is no socket is in its place";
      *why = "cannot open endpoint " + FormatBinding(listenOn) + ": " + path + " is in use (" + holder + ")";
      return kRpcCantCreateEndpoint;
    }
    // Removed so that bind does not fail on an existing file.
    unlink(path.c_str());
  }
  auto acceptor = std::make_shared<Acceptor>(m_io);
  const GenericEndpoint endpoint(localEndpoint);
  acceptor->open(endpoint.protocol());
  acceptor->bind(endpoint);
  // Set before listen, so the group-only mode is in place before any peer can connect; the result
  // is unchecked.
  chmod(path.c_str(), 0660);
  acceptor->listen(asio::socket_base::max_listen_connections);
  listener->exported = LocalBinding(listenOn.endpoint);
  listener->socketPath = path;
  listener->acceptor = std::move(acceptor);
  return kRpcOk;
}

int32_t CRpcServerListener::OpenTcp(const CRpcBinding& listenOn, Listener* listener,
                                    std::string* why) {
  if (m_options.sharedKey.empty()) {
    *why = "TCP endpoint " + FormatBinding(listenOn) + " not opened: no shared key is set";
    return kRpcCantCreateEndpoint;
  }
  if (m_options.sharedKey.size() < kRpcMinSharedKeyBytes) {
    *why = "TCP endpoint " + FormatBinding(listenOn) + " not opened: the shared key is shorter than " +
           std::to_string(kRpcMinSharedKeyBytes) + " bytes";
    return kRpcCantCreateEndpoint;
  }
  asio::ip::tcp::resolver resolver(m_io);
  ErrorCode ec;
  // passive resolves an empty address to the wildcard; numeric_service takes the endpoint only as
  // a port number, where "0" lets the kernel choose. Only the first result is used.
  const auto results = resolver.resolve(listenOn.networkAddress, listenOn.endpoint,
                                        asio::ip::tcp::resolver::passive |
                                            asio::ip::tcp::resolver::numeric_service,
                                        ec);
  if (ec || results.empty()) {
    *why = "cannot open endpoint " + FormatBinding(listenOn) + ": " + (ec ? ec.message() : "no address");
    return kRpcInvalidEndpointFormat;
  }
  const asio::ip::tcp::endpoint tcpEndpoint = results.begin()->endpoint();
  auto acceptor = std::make_shared<Acceptor>(m_io);
  const GenericEndpoint endpoint(tcpEndpoint);
  acceptor->open(endpoint.protocol());
  // Lets a restarted server bind a port whose old connections are still in TIME_WAIT.
  acceptor->set_option(asio::socket_base::reuse_address(true));
  // The kernel stamps each request's arrival (rpc_call_deadline.h) on every
  // connection the endpoint accepts. Asked for as the endpoint opens, so
  // that the stamps, which the kernel turns on a moment later, are on
  // before the first request comes.
  const int stamps = 1;
  setsockopt(acceptor->native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &stamps, sizeof stamps);
  acceptor->bind(endpoint);
  acceptor->listen(asio::socket_base::max_listen_connections);

  // Read after listen to learn the real port: for "0" the kernel's choice, which the exported
  // binding then reports.
  const GenericEndpoint bound = acceptor->local_endpoint();
  asio::ip::tcp::endpoint boundTcp;
  std::memcpy(boundTcp.data(), bound.data(), bound.size());
  std::string host = listenOn.networkAddress;
  // A wildcard address names no reachable host, so the machine's name is exported; one byte is
  // kept back so a truncated name stays NUL-terminated.
  if (tcpEndpoint.address().is_unspecified()) {
    char name[256] = {};
    gethostname(name, sizeof(name) - 1);
    host = name;
  }
  listener->exported = TcpBinding(host, std::to_string(boundTcp.port()));
  listener->acceptor = std::move(acceptor);
  return kRpcOk;
}

void CRpcServerListener::Accept(std::shared_ptr<Acceptor> acceptor, bool isTcp) {
  acceptor->async_accept([this, acceptor, isTcp](ErrorCode ec, Socket socket) {
    // Aborted or closed means CloseEndpoints or Stop ended this acceptor: no further accept is
    // armed.
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors: pause instead of spinning on the error.
      if (ec == asio::error::no_descriptors || ec.value() == ENFILE) {
        PlatformLogError("RPC: accept failed: %s\r\n", ec.message().c_str());
        AcceptLater(acceptor, isTcp);
      } else {
        // Other errors, such as a peer gone before it was accepted, are retried at once.
        Accept(acceptor, isTcp);
      }
      return;
    }
    auto handshake =
        std::make_shared<CRpcServerHandshake>(static_cast<IRpcHandshakeHost&>(*this), std::move(socket), isTcp);
    // The set's reference keeps the handshake reachable for CloseEndpoints.
    m_handshakes.insert(handshake);
    handshake->Start();
    // Armed again only after this peer's handshake started, so each acceptor has one accept
    // pending.
    Accept(acceptor, isTcp);
  });
}

void CRpcServerListener::AcceptLater(std::shared_ptr<Acceptor> acceptor, bool isTcp) {
  // Captured by the handler, the shared timer lives until its 100 ms wait ends.
  auto timer = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(100));
  timer->async_wait([this, timer, acceptor, isTcp](ErrorCode) {
    // The error code is ignored; only the acceptor's being open decides whether accepting resumes.
    if (acceptor->is_open()) Accept(acceptor, isTcp);
  });
}

std::vector<CRpcBinding> CRpcServerListener::InquireBindings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<CRpcBinding> bindings;
  for (const Listener& listener : m_listeners) bindings.push_back(listener.exported);
  return bindings;
}

std::vector<std::string> CRpcServerListener::CloseEndpoints() {
  std::vector<Listener> closing;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    closing.swap(m_listeners);
  }
  std::promise<void> closed;
  // Captures closing and closed by reference; the wait below keeps both in scope until the lambda
  // has run.
  asio::post(m_io, [&] {
    ErrorCode ignored;
    for (Listener& listener : closing) listener.acceptor->close(ignored);
    // Iterates a copy, so a Close that leads to HandshakeEnded cannot erase from the set being
    // walked.
    const auto handshakes = m_handshakes;
    for (const auto& handshake : handshakes) handshake->Close();
    closed.set_value();
  });
  closed.get_future().wait();
  std::vector<std::string> socketFiles;
  for (const Listener& listener : closing) {
    // TCP listeners have no socket path and are skipped.
    if (!listener.socketPath.empty()) socketFiles.push_back(listener.socketPath);
  }
  return socketFiles;
}

void CRpcServerListener::HandshakeEnded(const std::shared_ptr<CRpcServerHandshake>& handshake) {
  // Erasing a handshake that is not in the set does nothing.
  m_handshakes.erase(handshake);
}

}  // namespace velmora
