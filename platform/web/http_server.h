// The HTTP/1.1 server of webhost.
//
// Network I/O runs on a few threads, each with an event loop and listening
// sockets of its own that keep the connections it accepted; each loop runs
// on one thread for its whole life. Extension calls run on worker pools
// (worker_pool.h), one per extension, since they may block; the short calls
// of delivery and counting run on a fiber of the loop that read the request
// (extension_loader.h says which and why), where waiting for the service
// suspends the fiber and never blocks the loop; a request's service calls
// end by its serviceCallDeadline. A call on an I/O thread gathers its whole
// answer, which the loop then writes without waiting, so a browser that does
// not read never holds the loop; a loop's ready connections are served in turn, one request each,
// and the answers of the calls in one turn leave together after it.
// A connection carries any number of requests (keep-alive), one at a time,
// and is not read while one waits for a worker. Limits on what a browser may
// send: a header of at most 16 KiB (else 431, or 414 when the request line
// alone is longer) and a body of at most 1 MiB (else 413); a head that has
// not come whole within the I/O timeout gets 408, and a connection that
// sends nothing for that long is closed.
//
// A request whose framing cannot be trusted is refused and the connection
// closed: a Transfer-Encoding other than one final "chunked" (or any in an
// HTTP/1.0 request) leaves the end of the body unknown, and guessing it
// would let the rest be read as another request (400; 501 when "chunked"
// is last behind a coding this host does not decode). An HTTP/1.1 request
// without exactly one Host field gets 400 too, as does a target of no form
// the host serves (request_target.h), and a version other than 1.x gets
// 505; a later 1.x is read as 1.1. A method the host does not know gets
// 501, one a file does not allow 405. Every answer has an HTTP/1.1 status
// line, whatever the request's version, and a Date field; the host's own
// error pages are never kept by a cache.
//
// Connections are capped, so that no client can take every descriptor the
// host has: one client address may hold at most maxConnectionsPerAddress
// open at once (further ones are closed as soon as they are accepted, at
// the same small cost however many the address holds; a connection counts
// until its loop has seen it close), and all clients together at most
// maxConnections. At that cap a new connection takes the place of the one
// that has waited longest for its next request on the same I/O loop; when
// every connection of that loop is busy with a request, the new one is
// closed instead. Loopback counts like any address.
//
// Stopping (Stop(), or SIGTERM/SIGINT after HandleSignals()): the listeners
// close at once, idle connections are closed, requests already being served
// run to their end, then every loaded extension gets TerminateExtension and
// Run() returns.
//
// The parts, each in a file of its own: http_server_core.h (listeners,
// threads, admission, stopping), io_loop.h (one loop and what it alone
// owns), connection_host.h (what the connections share, as they see it),
// http_connection.h (one connection's requests), http_framing.h (what a
// request's header is trusted for), request_target.h (the forms of its
// target), request_router.h (where a path leads), http_answers.h (the
// answers the host makes itself), extension_call.h (an extension call
// between loop and workers), io_loop_fibers.h (the loops' fibers and hooks)
// and connection_slots.h (the connection caps).
#ifndef VELMORA_PLATFORM_WEB_HTTP_SERVER_H_
#define VELMORA_PLATFORM_WEB_HTTP_SERVER_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/extension_loader.h"
#include "platform/web/head_budget.h"
#include "platform/web/request_head.h"
#include "platform/web/site_config.h"
#include "platform/web/static_file_cache.h"

namespace velmora {

inline constexpr size_t kMaxRequestBodyBytes = 1024 * 1024;
// What all connections together may hold for heads that have not arrived
// whole, beyond each one's own few bytes (head_budget.h): 512 heads of the
// largest size at once. Most browsers' heads fit in the connection's own.
inline constexpr size_t kDefaultHeadBudgetBytes = 512 * (kMaxRequestHeadBytes - CHeadBudget::kOwnBytes);
inline constexpr size_t kDefaultMaxConnectionsPerAddress = 256;
// A working service answers a banner or a count in well under a millisecond
// and, even behind a crowd's queue, in tens of them; a second is far beyond
// that, yet short enough that a page's banner slot, or a click on its way
// to the advertiser, is not held long by a service that stopped answering
// (and that a loop's fibers and their connections do not pile up meanwhile).
inline constexpr std::chrono::milliseconds kDefaultServiceCallDeadline{1000};

// The pool of each extension as kExtensionLibraries sizes it.
constexpr std::array<WorkerPoolSize, kExtensionCount> DefaultExtensionPools() {
  std::array<WorkerPoolSize, kExtensionCount> pools{};
  for (size_t i = 0; i < kExtensionCount; ++i) pools[i] = kExtensionLibraries[i].pool;
  return pools;
}

struct WebServerOptions {
  // I/O threads; 0: one for each core the process may run on.
  size_t ioThreads = 0;
  // The workers of each extension, by its index in kExtensionLibraries.
  std::array<WorkerPoolSize, kExtensionCount> extensionPools = DefaultExtensionPools();
  std::string libDir;                // folder of the extension libraries
  std::string accessLogDir;          // where the hourly access logs go; empty: none
  // Idle keep-alive, a whole head (answered 408 when it has begun), and
  // each other read or write.
  std::chrono::seconds ioTimeout{30};
  // Connections one client address may hold open at once; 0: no cap.
  size_t maxConnectionsPerAddress = kDefaultMaxConnectionsPerAddress;
  // Connections open at once; 0: ConnectionCapForDescriptorLimit
  // (connection_slots.h) of the process's descriptor limit.
  size_t maxConnections = 0;
  WallClock fileClock;  // what the kept static files' times are compared with; empty: the system's
  // How long the service calls of one extension request may wait in all,
  // retries and their pauses included, before the request gets the answer
  // of a service that cannot be reached. Each request has its own, counted
  // from when its call starts, and carries it to the service, which then
  // neither serves nor counts what it takes up after it.
  std::chrono::milliseconds serviceCallDeadline = kDefaultServiceCallDeadline;
  // Bytes for unfinished heads beyond each connection's own, shared out by
  // source (head_budget.h): a head that needs more than is left takes it
  // from the slowest head of a source that holds more, which is answered
  // 408, or is answered 503 itself, and its connection closed.
  size_t headBudgetBytes = kDefaultHeadBudgetBytes;
};

class CWebServer {
 public:
  // Serves the running sites among `sites`.
  CWebServer(std::vector<CWebSite> sites, WebServerOptions options);
  CWebServer(const CWebServer&) = delete;
  CWebServer& operator=(const CWebServer&) = delete;
  ~CWebServer();

  // Opens a listener for each address and port of the sites: one socket per
  // I/O thread (SO_REUSEPORT), so the kernel spreads the connections over
  // the threads. False with *error set when one cannot be opened (the port
  // is taken) or no site is running.
  bool Listen(std::string* error);
  // "address:port" of each listener, the port as bound (after Listen).
  std::vector<std::string> ListeningEndpoints() const;
  // The bound port of the first listener (after Listen); 0 when none.
  uint16_t FirstPort() const;

  // Makes SIGHUP reopen the access log (after a log rotation moved it) and,
  // with `stopSignals`, SIGTERM and SIGINT call Stop(). A service leaves the
  // stop signals to its dispatcher, which turns them into its stop control.
  // Call before Run().
  void HandleSignals(bool stopSignals = true);

  // Serves until stopped; returns after the extensions were terminated.
  void Run();
  // Starts the stop described above; returns at once. Thread-safe.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_HTTP_SERVER_H_
