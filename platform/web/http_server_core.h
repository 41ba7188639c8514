// What webhost's connections share, and the loops they run on: the
// listening sockets, accepting and admitting connections under their caps,
// the I/O threads, stopping, signals, and the extensions' loader and pools.
// Lives as long as the CWebServer (http_server.h), whose description of
// threads, caps and stopping this carries out.
#ifndef VELMORA_PLATFORM_WEB_HTTP_SERVER_CORE_H_
#define VELMORA_PLATFORM_WEB_HTTP_SERVER_CORE_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "platform/web/access_log.h"
#include "platform/web/connection_slots.h"
#include "platform/web/extension_loader.h"
#include "platform/web/http_connection.h"
#include "platform/web/http_server.h"
#include "platform/web/io_loop_fibers.h"
#include "platform/web/static_file_cache.h"
#include "platform/web/static_files.h"
#include "platform/web/worker_pool.h"

namespace velmora {

// One listening socket of an address and port; each I/O thread has one of
// its own for every address and port, on its own loop.
struct HttpListener {
  HttpListener(boost::asio::io_context& ioc, size_t loop) : acceptor(ioc), retryTimer(ioc), loop(loop) {}
  boost::asio::ip::tcp::acceptor acceptor;
  boost::asio::steady_timer retryTimer;
  const size_t loop;                   // index of the loop it accepts on
  std::vector<const CWebSite*> sites;  // the sites that answer on it
  std::string address;
  uint16_t port = 0;
};

struct HttpServerCore {
  HttpServerCore(std::vector<CWebSite> sites, WebServerOptions options);

  // One event loop for each I/O thread: a connection stays on the loop that
  // accepted it, so its handlers need no lock and its socket wakes one thread.
  static std::vector<std::unique_ptr<boost::asio::io_context>> MakeContexts(size_t ioThreads);
  // The cores this process may run on.
  static size_t UsableCores();

  bool Listen(std::string* error);
  bool OpenListeners(const std::string& address, uint16_t port, const std::vector<const CWebSite*>& sites,
                     std::string* error);
  void Accept(HttpListener* listener);
  // Takes at once (up to kAcceptBatch) the connections that wait on
  // `listener`, so that a crowd that arrives together is let in together
  // rather than one connection per turn of a loop that is busy serving.
  void AcceptWaiting(HttpListener* listener);
  // Takes the accepted `socket` on as a connection when the caps allow it,
  // else refuses it.
  void Admit(HttpListener* listener, boost::asio::ip::tcp::socket socket);
  static void Refuse(boost::asio::ip::tcp::socket* socket);
  const CWebSite* SiteFor(const HttpListener& listener, const boost::asio::ip::tcp::socket& socket) const;
  void HandleSignals(bool stopSignals);
  void Run();
  // Runs `io` on the calling thread until it runs out of work.
  static void RunLoop(boost::asio::io_context& io);
  void Stop();
  void WaitForSignal();
  uint32_t NextConnId();
  void Register(const std::shared_ptr<CHttpConnection>& connection);
  void Unregister(CHttpConnection* connection);

  const std::vector<CWebSite> m_sites;
  const WebServerOptions m_options;
  std::vector<std::unique_ptr<boost::asio::io_context>> m_contexts;
  std::vector<std::unique_ptr<LoopFibers>> m_loopFibers;
  std::vector<IdleList> m_idleByLoop;
  CConnectionSlots m_slots;
  // Keep each loop running while it may still accept a connection; each is
  // let go on its own loop once its listeners are closed.
  std::vector<boost::asio::any_io_executor> m_keepRunning;
  boost::asio::strand<boost::asio::io_context::executor_type> m_control;  // stop and signals
  boost::asio::signal_set m_signals;
  boost::asio::steady_timer m_trimTimer;  // on m_control: hands a crowd's memory back
  std::vector<std::unique_ptr<HttpListener>> m_listeners;
  std::vector<std::string> m_endpoints;  // "address:port" of each address and port listened on
  std::array<std::unique_ptr<CWorkerPool>, kExtensionCount> m_pools;  // by extension index
  // What the extensions' calls hand off their loop (the hooks' offLoop): the
  // service client's lookups of bindings and host names. One thread does:
  // they are rare (when no known binding answers), each bounded by its
  // call's deadline.
  CWorkerPool m_offLoopPool{1};
  CExtensionLoader m_loader;
  CAccessLog m_accessLog;
  std::atomic<bool> m_stopping{false};
  std::atomic<uint32_t> m_lastConnId{0};
  std::mutex m_connectionsMutex;  // guards m_connections and m_connectionsPeak
  std::unordered_map<CHttpConnection*, std::weak_ptr<CHttpConnection>> m_connections;
  // The most connections open at once since memory was last handed back.
  size_t m_connectionsPeak = 0;
  // Every readable directory of m_sites, opened once at start.
  std::unordered_map<const CVirtualDirectory*, std::unique_ptr<CStaticDirectory>> m_staticDirs;
  // The small files of each of them kept in memory, by I/O loop (each loop
  // only touches its own).
  std::vector<std::unordered_map<const CVirtualDirectory*, std::unique_ptr<CStaticFileCache>>> m_fileCaches;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_HTTP_SERVER_CORE_H_
