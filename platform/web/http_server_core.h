// The server of webhost: the listening sockets, accepting and admitting
// connections under their caps, the I/O loops (io_loop.h) and their
// threads, stopping, signals, and what every connection shares (the
// extensions' loader and pools, the access log, the caps), which a
// connection sees through IConnectionHost. Lives as long as the CWebServer
// (http_server.h), whose description of threads, caps and stopping this
// carries out.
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
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "platform/web/access_log.h"
#include "platform/web/connection_host.h"
#include "platform/web/connection_slots.h"
#include "platform/web/extension_loader.h"
#include "platform/web/http_connection.h"
#include "platform/web/http_server.h"
#include "platform/web/io_loop.h"
#include "platform/web/off_loop_worker.h"
#include "platform/web/worker_pool.h"

namespace velmora {

class HttpServerCore : private IConnectionHost {
 public:
  HttpServerCore(std::vector<CWebSite> sites, WebServerOptions options);
  HttpServerCore(const HttpServerCore&) = delete;
  HttpServerCore& operator=(const HttpServerCore&) = delete;
  ~HttpServerCore() override;

  // As CWebServer's of the same names.
  bool Listen(std::string* error);
  const std::vector<std::string>& ListeningEndpoints() const { return m_endpoints; }
  uint16_t FirstPort() const;
  void HandleSignals(bool stopSignals);
  void Run();
  void Stop();

  // The cores this process may run on.
  static size_t UsableCores();

 private:
  // IConnectionHost.
  const WebServerOptions& options() const override { return m_options; }
  CExtensionLoader& loader() override { return m_loader; }
  CWorkerPool& pool(size_t extension) override { return *m_pools[extension]; }
  CAccessLog& accessLog() override { return m_accessLog; }
  CHeadBudget& headBudget() override { return m_headBudget; }
  const CStaticDirectory* StaticDirectory(const CVirtualDirectory* dir) const override;
  bool Stopping() const override { return m_stopping; }
  uint32_t NextConnId() override;
  void ReleaseSlot(const std::string& address) override { m_slots.Release(address); }
  void Forget(CHttpConnection* connection) override;

  // One loop for each I/O thread: a connection stays on the loop that
  // accepted it, so its handlers need no lock and its socket wakes one thread.
  static std::vector<std::unique_ptr<CIoLoop>> MakeLoops(size_t ioThreads, const StaticDirectories& staticDirs,
                                                         const WallClock& fileClock, COffLoopWorker* offLoop);
  bool OpenListeners(const std::string& address, uint16_t port, const std::vector<const CWebSite*>& sites,
                     std::string* error);
  void Accept(HttpListener* listener);
  // Takes at once (up to kAcceptBatch) the connections that wait on
  // `listener`, so that a crowd that arrives together is let in together
  // rather than one connection per turn of a loop that is busy serving.
  void AcceptWaiting(HttpListener* listener);
  // On the listener's loop: takes the accepted `socket` on as a connection
  // when the caps allow it, else refuses it.
  void Admit(HttpListener* listener, boost::asio::ip::tcp::socket socket);
  static void Refuse(boost::asio::ip::tcp::socket* socket);
  static const CWebSite* SiteFor(const HttpListener& listener, const boost::asio::ip::tcp::socket& socket);
  void WaitForSignal();
  void Register(const std::shared_ptr<CHttpConnection>& connection);

  const std::vector<CWebSite> m_sites;
  const WebServerOptions m_options;
  // Declared before the loops, whose connections give their share back
  // when they go.
  CHeadBudget m_headBudget;
  // Every readable directory of m_sites, opened once at start.
  const StaticDirectories m_staticDirs;
  // What the extensions' calls hand off their loop (the hooks' offLoop):
  // the service client's lookups of bindings and host names. Declared
  // before the loops, which hand work to it.
  COffLoopWorker m_offLoopWorker;
  std::vector<std::unique_ptr<CIoLoop>> m_loops;  // one for each I/O thread
  CConnectionSlots m_slots;
  boost::asio::strand<boost::asio::io_context::executor_type> m_control;  // stop and signals
  boost::asio::signal_set m_signals;
  boost::asio::steady_timer m_trimTimer;  // on m_control: hands a crowd's memory back
  std::vector<std::string> m_endpoints;  // "address:port" of each address and port listened on
  std::array<std::unique_ptr<CWorkerPool>, kExtensionCount> m_pools;  // by extension index
  CExtensionLoader m_loader;
  CAccessLog m_accessLog;
  std::atomic<bool> m_stopping{false};
  std::atomic<uint32_t> m_lastConnId{0};
  std::mutex m_connectionsMutex;  // guards m_connections and m_connectionsPeak
  std::unordered_map<CHttpConnection*, std::weak_ptr<CHttpConnection>> m_connections;
  // The most connections open at once since memory was last handed back.
  size_t m_connectionsPeak = 0;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_HTTP_SERVER_CORE_H_
