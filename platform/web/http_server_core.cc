#include "platform/web/http_server_core.h"

#include <malloc.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cassert>
#include <csignal>
#include <map>
#include <thread>
#include <utility>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

namespace velmora {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Pause before accepting again after the system refused a connection (for
// example when it is out of file descriptors).
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
// Connections taken in one go by a loop that found one waiting.
constexpr size_t kAcceptBatch = 256;
// So many connections open at once make a crowd: once most of them have
// closed, the memory they held is handed back to the system.
constexpr size_t kCrowdConnections = 512;
constexpr std::chrono::seconds kCrowdTrimDelay{1};

using ReusePort = net::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

StaticDirectories OpenStaticDirectories(const std::vector<CWebSite>& sites) {
  StaticDirectories dirs;
  for (const CWebSite& site : sites) {
    for (const CVirtualDirectory& dir : site.m_dirs) {
      if (dir.m_accessRead) dirs.emplace(&dir, std::make_unique<CStaticDirectory>(dir.m_physicalPath));
    }
  }
  return dirs;
}

}  // namespace

HttpServerCore::HttpServerCore(std::vector<CWebSite> sites, WebServerOptions options)
    : m_sites(std::move(sites)),
      m_options(std::move(options)),
      m_headBudget(m_options.headBudgetBytes),
      m_staticDirs(OpenStaticDirectories(m_sites)),
      m_loops(MakeLoops(m_options.ioThreads, m_staticDirs, m_options.fileClock, &m_offLoopWorker)),
      m_slots(m_options.maxConnectionsPerAddress,
              m_options.maxConnections != 0 ? m_options.maxConnections : ProcessConnectionCap()),
      m_control(net::make_strand(m_loops.front()->context())),
      m_signals(m_control),
      m_trimTimer(m_control),
      m_loader(m_options.libDir),
      m_accessLog(m_options.accessLogDir) {
  for (size_t i = 0; i < kExtensionCount; ++i) {
    const WorkerPoolSize& size = m_options.extensionPools[i];
    m_pools[i] = std::make_unique<CWorkerPool>(size.threads);
  }
  m_loader.SetLoopHooks(IoLoopHooks());
}

HttpServerCore::~HttpServerCore() = default;

std::vector<std::unique_ptr<CIoLoop>> HttpServerCore::MakeLoops(size_t ioThreads, const StaticDirectories& staticDirs,
                                                                const WallClock& fileClock, COffLoopWorker* offLoop) {
  std::vector<std::unique_ptr<CIoLoop>> loops;
  if (ioThreads == 0) ioThreads = UsableCores();
  for (size_t i = 0; i < std::max<size_t>(ioThreads, 1); ++i) {
    loops.push_back(std::make_unique<CIoLoop>(staticDirs, fileClock, offLoop));
  }
  return loops;
}

size_t HttpServerCore::UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<size_t>(CPU_COUNT(&cores));
}

bool HttpServerCore::Listen(std::string* error) {
  std::map<uint16_t, std::vector<const CWebSite*>> sitesByPort;
  for (const CWebSite& site : m_sites) {
    if (site.m_running && !site.m_dirs.empty()) sitesByPort[site.m_port].push_back(&site);
  }
  if (sitesByPort.empty()) {
    *error = "no running web site with a directory";
    return false;
  }
  for (const auto& [port, sites] : sitesByPort) {
    // A site on every address takes the port for all; the sites on single
    // addresses of that port are then told apart by the connection's local
    // address. Otherwise each address gets a listener of its own.
    bool anyAddress = false;
    for (const CWebSite* site : sites) anyAddress |= site->m_bindingAddress.empty();
    if (anyAddress) {
      if (!OpenListeners("0.0.0.0", port, sites, error)) return false;
      continue;
    }
    std::map<std::string, std::vector<const CWebSite*>> sitesByAddress;
    for (const CWebSite* site : sites) sitesByAddress[site->m_bindingAddress].push_back(site);
    for (const auto& [address, addressSites] : sitesByAddress) {
      if (!OpenListeners(address, port, addressSites, error)) return false;
    }
  }
  return true;
}

bool HttpServerCore::OpenListeners(const std::string& address, uint16_t port,
                               const std::vector<const CWebSite*>& sites, std::string* error) {
  boost::system::error_code ec;
  const net::ip::address ip = net::ip::make_address(address, ec);
  if (ec) {
    *error = "\"" + address + "\" is not an IP address";
    return false;
  }
  const auto refuse = [&] {
    *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  };
  // SO_REUSEPORT would let these sockets join the listeners of another
  // program of this user on the same port instead of failing. A socket
  // bound without it first takes the port (the one the system picks, for
  // port 0) only when nothing listens there; it is held until the
  // listeners are bound.
  tcp::acceptor claim(m_loops.front()->context());
  claim.open(ip.is_v6() ? tcp::v6() : tcp::v4(), ec);
  if (!ec) claim.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) claim.bind(tcp::endpoint(ip, port), ec);
  if (ec) return refuse();
  const tcp::endpoint endpoint(ip, claim.local_endpoint(ec).port());
  if (ec) return refuse();
  for (const auto& loop : m_loops) {
    HttpListener& listener = loop->AddListener();
    listener.acceptor.open(endpoint.protocol(), ec);
    if (!ec) listener.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) listener.acceptor.set_option(ReusePort(true), ec);
    if (!ec) listener.acceptor.bind(endpoint, ec);
    if (!ec) listener.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) listener.acceptor.non_blocking(true, ec);  // AcceptWaiting never waits
    if (ec) return refuse();
    listener.sites = sites;
    listener.address = address;
    listener.port = endpoint.port();
  }
  m_endpoints.push_back(address + ":" + std::to_string(endpoint.port()));
  return true;
}

uint16_t HttpServerCore::FirstPort() const {
  const auto& listeners = m_loops.front()->listeners();
  return listeners.empty() ? 0 : listeners.front()->port;
}

void HttpServerCore::Accept(HttpListener* listener) {
  listener->acceptor.async_accept(
      [this, listener](boost::system::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !listener->acceptor.is_open()) return;
        if (ec) {
          listener->retryTimer.expires_after(kAcceptRetryDelay);
          listener->retryTimer.async_wait([this, listener](boost::system::error_code timerError) {
            if (!timerError) Accept(listener);
          });
          return;
        }
        Admit(listener, std::move(socket));
        AcceptWaiting(listener);
        Accept(listener);
      });
}

void HttpServerCore::AcceptWaiting(HttpListener* listener) {
  for (size_t i = 0; i < kAcceptBatch; ++i) {
    boost::system::error_code ec;
    tcp::socket socket(listener->acceptor.get_executor());
    listener->acceptor.accept(socket, ec);
    // None waiting (or a failure, which the next asynchronous accept meets).
    if (ec) return;
    Admit(listener, std::move(socket));
  }
}

void HttpServerCore::Admit(HttpListener* listener, tcp::socket socket) {
  CIoLoop& loop = listener->loop;
  assert(loop.RunsOnThisThread());
  boost::system::error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;  // the client has gone already
  std::string address = remote.address().to_string();
  bool full = false;
  if (!m_slots.Reserve(address, &full)) return Refuse(&socket);
  if (full) {
    IdleList& idle = loop.idle();
    if (idle.empty()) {
      m_slots.Release(address);
      return Refuse(&socket);
    }
    idle.front().Evict();
  }
  const CWebSite* site = SiteFor(*listener, socket);
  IConnectionHost& host = *this;
  auto connection = std::make_shared<CHttpConnection>(host, loop, std::move(socket), std::move(address), site);
  Register(connection);
  connection->Start();
}

void HttpServerCore::Refuse(tcp::socket* socket) {
  // A reset: no closing handshake and no lingering state for a client that
  // may come back at once, again and again.
  boost::system::error_code ec;
  socket->set_option(net::socket_base::linger(true, 0), ec);
  socket->close(ec);
}

const CWebSite* HttpServerCore::SiteFor(const HttpListener& listener, const tcp::socket& socket) {
  if (listener.sites.size() == 1) return listener.sites.front();
  boost::system::error_code ec;
  const std::string local = socket.local_endpoint(ec).address().to_string();
  const CWebSite* anyAddressSite = nullptr;
  for (const CWebSite* site : listener.sites) {
    if (!ec && site->m_bindingAddress == local) return site;
    if (site->m_bindingAddress.empty() && anyAddressSite == nullptr) anyAddressSite = site;
  }
  return anyAddressSite != nullptr ? anyAddressSite : listener.sites.front();
}

void HttpServerCore::Run() {
  for (const auto& loop : m_loops) {
    for (const auto& listener : loop->listeners()) {
      net::dispatch(listener->acceptor.get_executor(), [this, raw = listener.get()] { Accept(raw); });
    }
  }
  // Each loop on one thread for its life: its connections, and the fibers
  // of their calls, never meet another thread.
  std::vector<std::thread> threads;
  for (const auto& loop : m_loops) threads.emplace_back([raw = loop.get()] { raw->Run(); });
  for (std::thread& thread : threads) thread.join();
  // Every connection has ended, so no extension call is running any more.
  for (const auto& pool : m_pools) pool->Shutdown();
  // No call awaits the work apart from the loops any more: a lookup that a
  // name service holds is not waited for.
  const bool workLeft = m_offLoopWorker.Stop();
  m_loader.TerminateAll(/*unload=*/!workLeft);
}

void HttpServerCore::Stop() {
  net::dispatch(m_control, [this] {
    if (m_stopping.exchange(true)) return;
    boost::system::error_code ec;
    m_signals.cancel(ec);
    m_trimTimer.cancel();
    // Each loop closes its own listeners: once this ran there, no
    // connection can come to that loop any more.
    for (const auto& loop : m_loops) {
      net::post(loop->context(), [raw = loop.get()] { raw->StopAccepting(); });
    }
    std::vector<std::shared_ptr<CHttpConnection>> connections;
    {
      std::lock_guard<std::mutex> lock(m_connectionsMutex);
      for (const auto& [raw, weak] : m_connections) {
        if (auto connection = weak.lock()) connections.push_back(std::move(connection));
      }
    }
    for (const auto& connection : connections) {
      net::post(connection->executor(), [connection] { connection->OnServerStop(); });
    }
  });
}

void HttpServerCore::HandleSignals(bool stopSignals) {
  if (stopSignals) {
    m_signals.add(SIGTERM);
    m_signals.add(SIGINT);
  }
  m_signals.add(SIGHUP);
  WaitForSignal();
}

void HttpServerCore::WaitForSignal() {
  m_signals.async_wait([this](boost::system::error_code ec, int signal) {
    if (ec) return;
    if (signal != SIGHUP) return Stop();
    m_accessLog.Reopen();
    WaitForSignal();
  });
}

uint32_t HttpServerCore::NextConnId() {
  uint32_t id = ++m_lastConnId;
  if (id == 0) id = ++m_lastConnId;  // 0 means "no request"
  return id;
}

void HttpServerCore::Register(const std::shared_ptr<CHttpConnection>& connection) {
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  m_connections[connection.get()] = connection;
  m_connectionsPeak = std::max(m_connectionsPeak, m_connections.size());
}

const CStaticDirectory* HttpServerCore::StaticDirectory(const CVirtualDirectory* dir) const {
  const auto found = m_staticDirs.find(dir);
  return found != m_staticDirs.end() ? found->second.get() : nullptr;
}

void HttpServerCore::Forget(CHttpConnection* connection) {
  bool crowdLeft = false;
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_connections.erase(connection);
    crowdLeft = m_connectionsPeak >= kCrowdConnections && m_connections.size() <= m_connectionsPeak / 4;
    if (crowdLeft) m_connectionsPeak = m_connections.size();
  }
  if (!crowdLeft || m_stopping) return;
  // The freed memory of a crowd's connections lies between blocks still in
  // use, where the allocator keeps it; its pages are handed back to the
  // system once, off the path of any request, when the crowd's last
  // connections (which close about together) have gone as well.
  net::post(m_control, [this] {
    m_trimTimer.expires_after(kCrowdTrimDelay);
    m_trimTimer.async_wait([](boost::system::error_code ec) {
      if (!ec) malloc_trim(0);
    });
  });
}

}  // namespace velmora
