// One I/O loop of webhost and what belongs to it alone: its event loop,
// its listening sockets, the fibers of the extension calls it runs, its
// connections that wait for their next request, its own copies of the
// sites' small static files, and where its lingering connections throw
// away what they read.
//
// A loop runs on one thread for its whole life (http_server.h) and what it
// owns is touched only there, so none of it needs a lock; the entry points
// that rely on this assert it in debug builds (a release build pays
// nothing). Anyone else reaches the loop by posting to its context.
#ifndef VELMORA_PLATFORM_WEB_IO_LOOP_H_
#define VELMORA_PLATFORM_WEB_IO_LOOP_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/web/http_connection.h"
#include "platform/web/io_loop_fibers.h"
#include "platform/web/site_config.h"
#include "platform/web/static_file_cache.h"
#include "platform/web/static_files.h"

namespace velmora {

class CIoLoop;

// The opened folder of every readable directory of the sites.
using StaticDirectories = std::unordered_map<const CVirtualDirectory*, std::unique_ptr<CStaticDirectory>>;

// One listening socket of an address and port; each loop has one of its
// own for every address and port (SO_REUSEPORT).
struct HttpListener {
  explicit HttpListener(CIoLoop& owner);
  CIoLoop& loop;  // the loop it accepts on
  boost::asio::ip::tcp::acceptor acceptor;
  boost::asio::steady_timer retryTimer;
  std::vector<const CWebSite*> sites;  // the sites that answer on it
  std::string address;
  uint16_t port = 0;
};

class CIoLoop {
 public:
  // `staticDirs` (which outlive the loop): the folders whose small files
  // the loop keeps in memory; `fileClock`: what their times are compared with;
  // `offLoop` (which outlives the loop, or null): where its calls' offLoop
  // work runs.
  CIoLoop(const StaticDirectories& staticDirs, const WallClock& fileClock, COffLoopWorker* offLoop);
  CIoLoop(const CIoLoop&) = delete;
  CIoLoop& operator=(const CIoLoop&) = delete;
  ~CIoLoop();

  boost::asio::io_context& context() { return m_context; }

  // A new listener of this loop, for the caller to open before Run.
  HttpListener& AddListener();
  const std::vector<std::unique_ptr<HttpListener>>& listeners() const { return m_listeners; }

  // Runs the loop on the calling thread, the loop's from now on, until
  // StopAccepting has run and the last of its connections and calls has
  // ended. A handler that throws fails what it served, never the loop.
  void Run();
  // On the loop: closes its listeners, so that Run returns once the work
  // at hand is done.
  void StopAccepting();
  // On the loop: runs fn(arg) once the loop has served every event and
  // handler at hand, just before it waits for the next.
  void AtTurnEnd(void (*fn)(void*), void* arg);

  // Whether the calling thread runs this loop (none does before Run).
  bool RunsOnThisThread() const { return m_thread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

  // On the loop's thread only.
  IdleList& idle();
  LoopFibers& fibers();
  // Where the loop's lingering connections read what they throw away
  // (http_connection.h): one for all of them, as nobody reads it, large
  // enough that a client's last burst takes one read.
  boost::asio::mutable_buffer DiscardBuffer();
  // The files of `dir` that this loop keeps; nullptr when it keeps none.
  CStaticFileCache* FileCache(const CVirtualDirectory* dir);

 private:
  struct TurnEndTask {
    void (*fn)(void*);
    void* arg;
  };

  // RunTurns until it returns; a handler that throws is logged.
  void RunToEnd();
  // Runs the context turn by turn, with the turn's end tasks between them;
  // returns when no work is left.
  void RunTurns();
  // Runs the tasks queued for the turn's end (and those they queue); false
  // when there were none.
  bool RunTurnEndTasks();

  // Declared first, so that it goes last: whatever the members below hold
  // (sockets, timers, fibers' watches) lives on it.
  boost::asio::io_context m_context{1};
  std::atomic<std::thread::id> m_thread{};
  // Keeps Run going while the loop may still accept a connection.
  boost::asio::any_io_executor m_keepRunning;
  std::vector<std::unique_ptr<HttpListener>> m_listeners;
  LoopFibers m_fibers;
  IdleList m_idle;
  std::unordered_map<const CVirtualDirectory*, std::unique_ptr<CStaticFileCache>> m_fileCaches;
  std::deque<TurnEndTask> m_turnEnd;
  std::unique_ptr<std::array<char, 64 * 1024>> m_discard;  // made when a connection first lingers
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_IO_LOOP_H_
