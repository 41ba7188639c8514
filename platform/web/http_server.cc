#include "platform/web/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/file_posix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <boost/intrusive/list.hpp>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <malloc.h>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>

#include "platform/log/platform_log.h"
#include "platform/text/ascii_text.h"
#include "platform/web/access_log.h"
#include "platform/web/extension_loader.h"
#include "platform/web/host_control_block.h"
#include "platform/web/http_date.h"
#include "platform/web/loop_fiber.h"
#include "platform/web/request_router.h"
#include "platform/web/sandbox_policy.h"
#include "platform/web/static_file_cache.h"
#include "platform/web/static_files.h"
#include "platform/web/worker_pool.h"

namespace velmora {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Request = CHostControlBlock::Request;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// How long a connection refused for its size may go on sending before it is
// closed; reading that data lets the browser see the refusal instead of a reset.
constexpr std::chrono::seconds kLingerTime{2};
// Pause before accepting again after the system refused a connection (for
// example when it is out of file descriptors).
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
// Connections taken in one go by a loop that found one waiting.
constexpr size_t kAcceptBatch = 256;
// So many connections open at once make a crowd: once most of them have
// closed, the memory they held is handed back to the system.
constexpr size_t kCrowdConnections = 512;
constexpr std::chrono::seconds kCrowdTrimDelay{1};

// Whether the client has closed its side of the connection on `fd`: the
// end of its stream waits there to be read (or the connection was reset).
// Only looks, so that it may be asked of another loop's connection: should
// that loop have closed the descriptor meanwhile, the answer is "closed",
// which that connection is; should the number already belong to a new
// connection, that one is open and counts, as a connection would anyway.
bool ClientHasClosed(int fd) {
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// How many of the connections on `fds` the client still holds open,
// counting no further than `enough`.
size_t CountOpenConnections(const std::vector<int>& fds, size_t enough) {
  size_t open = 0;
  for (size_t i = 0; i < fds.size() && open < enough; ++i) {
    if (!ClientHasClosed(fds[i])) ++open;
  }
  return open;
}

// What the request's transfer codings make of its body.
enum class BodyFraming {
  kKnown,        // no Transfer-Encoding, or exactly one coding, "chunked"
  kUnknownEnd,   // "chunked" not last (or twice, or no coding at all): 400
  kUnknownCoding,  // ends with "chunked" behind a coding this host does not decode: 501
};

// Any list other than one "chunked" is refused, whatever Content-Length
// says: guessing where such a body ends would let the rest of it be read
// as another request.
BodyFraming FramingOf(const http::fields& fields) {
  bool present = false;
  size_t codings = 0;
  size_t chunkedCodings = 0;
  bool chunkedLast = false;
  for (const auto& field : fields) {
    if (field.name() != http::field::transfer_encoding) continue;
    present = true;
    std::string_view list = field.value();
    while (!list.empty()) {
      const size_t comma = list.find(',');
      std::string_view coding = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      coding = TrimBlanks(coding);
      if (coding.empty()) continue;  // a list may hold empty elements
      ++codings;
      chunkedLast = beast::iequals(coding, "chunked");
      if (chunkedLast) ++chunkedCodings;
    }
  }
  if (!present) return BodyFraming::kKnown;
  if (!chunkedLast || chunkedCodings != 1) return BodyFraming::kUnknownEnd;
  return codings == 1 ? BodyFraming::kKnown : BodyFraming::kUnknownCoding;
}

// Whether the request names its host as HTTP asks: an HTTP/1.1 request
// carries exactly one Host field, any request at most one.
bool HasValidHost(const Request::header_type& header) {
  const auto hosts = header.equal_range(http::field::host);
  const auto count = std::distance(hosts.first, hosts.second);
  return count == 1 || (count == 0 && header.version() < 11);
}

// The fields every answer of this host carries besides its own: its date,
// and whether the connection stays open. Answers say HTTP/1.1 whatever the
// request's version; an HTTP/1.0 browser keeps its connection only when
// told so.
template <class Response>
void SetAnswerFields(Response* response, unsigned requestVersion, bool keepAlive) {
  response->version(11);
  response->set(http::field::date, HttpDateNow());
  if (!keepAlive) {
    response->set(http::field::connection, "close");
  } else if (requestVersion < 11) {
    response->set(http::field::connection, "keep-alive");
  }
}

// The header fields of a file served from a site. The site serves the
// administration too, so nothing of its own directories may run with its
// origin: a page there that writes banners by script would run their
// markup where it can act on the administration with the operator's
// cookies. Under the sandbox policy such a page runs in an origin of its own.
template <class Response>
void SetStaticFileFields(Response* response, const char* contentType) {
  response->set(http::field::content_type, contentType);
  response->set("Content-Security-Policy", kSandboxPolicy);
}

class Session;

// The connections of one I/O loop that wait for their next request, the
// longest waiting first. Only that loop's thread touches it.
using IdleHook = boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;
using IdleList =
    boost::intrusive::list<Session, boost::intrusive::base_hook<IdleHook>, boost::intrusive::constant_time_size<false>>;

// One listening socket of an address and port; each I/O thread has one of
// its own for every address and port, on its own loop.
struct Listener {
  Listener(net::io_context& ioc, size_t loop) : acceptor(ioc), retryTimer(ioc), loop(loop) {}
  tcp::acceptor acceptor;
  net::steady_timer retryTimer;
  const size_t loop;                   // index of the loop it accepts on
  std::vector<const CWebSite*> sites;  // the sites that answer on it
  std::string address;
  uint16_t port = 0;
};

using ReusePort = net::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

// The fibers of one loop, and its watches of the service connections its
// calls wait on. Touched only by the thread that runs the loop, the one
// thread of its life: a fiber is resumed by the thread that started it.
struct LoopFibers {
  static constexpr size_t kStackBytes = 256 * 1024;
  // Idle fibers beyond what the loop has needed at once lately are unmapped
  // at each trim, so that a crowd (or a stalled service), which needs a
  // fiber for each request that waits, leaves no memory behind; never while
  // calls come and go, which would map a stack for each.
  static constexpr size_t kKeptFibers = 64;
  static constexpr std::chrono::seconds kTrimPeriod{1};

  explicit LoopFibers(net::io_context& context) : io(&context), trimTimer(context) {}
  ~LoopFibers();

  net::io_context* io;
  std::vector<std::unique_ptr<CLoopFiber>> all;
  std::vector<CLoopFiber*> idle;
  size_t peakInUse = 0;  // since the last trim
  net::steady_timer trimTimer;
  bool trimArmed = false;
  std::map<int, std::unique_ptr<net::posix::stream_descriptor>> watches;

  CLoopFiber* Take() {
    CLoopFiber* fiber = nullptr;
    if (idle.empty()) {
      all.push_back(std::make_unique<CLoopFiber>(kStackBytes));
      fiber = all.back().get();
      if (all.size() > kKeptFibers) ArmTrim();
    } else {
      fiber = idle.back();
      idle.pop_back();
    }
    peakInUse = std::max(peakInUse, all.size() - idle.size());
    return fiber;
  }
  void GiveBackIfEnded(CLoopFiber* fiber) {
    if (fiber->Ended()) idle.push_back(fiber);
  }

 private:
  void ArmTrim() {
    if (trimArmed) return;
    trimArmed = true;
    trimTimer.expires_after(kTrimPeriod);
    trimTimer.async_wait([this](const beast::error_code& ec) {
      trimArmed = false;
      if (!ec) Trim();
    });
  }
  void Trim() {
    const size_t keep = std::max(kKeptFibers, peakInUse);
    peakInUse = all.size() - idle.size();
    if (all.size() > keep) {
      std::set<CLoopFiber*> dropped;
      for (size_t drop = std::min(all.size() - keep, idle.size()); drop > 0; --drop) {
        dropped.insert(idle.back());
        idle.pop_back();
      }
      std::erase_if(all, [&](const auto& fiber) { return dropped.count(fiber.get()) != 0; });
    }
    // Until the loop is down to what it keeps, the next trim follows.
    if (all.size() > kKeptFibers) ArmTrim();
  }
};

namespace loop_hooks {

thread_local LoopFibers* t_loop = nullptr;  // the loop whose fiber runs now

// Runs `fiber` (started or resumed by `go`) as a fiber of `loop`, on the
// loop's thread, until it suspends or ends.
// What a fiber's body lets out is logged and goes no further: the handler
// that ran it may have other fibers to resume.
template <typename Go>
void RunAs(LoopFibers* loop, CLoopFiber* fiber, Go&& go) {
  LoopFibers* const outer = std::exchange(t_loop, loop);
  try {
    go();
  } catch (const std::exception& failure) {
    PlatformLogError("webhost: a fiber of an I/O loop failed: %s\r\n", failure.what());
  } catch (...) {
    PlatformLogError("webhost: a fiber of an I/O loop failed\r\n");
  }
  t_loop = outer;
  loop->GiveBackIfEnded(fiber);
}

void* CurrentLoop() { return CLoopFiber::Current() != nullptr ? t_loop : nullptr; }
void* CurrentFiber() { return CLoopFiber::Current(); }
void Suspend() { CLoopFiber::Suspend(); }
void Resume(void* loop, void* fiber) {
  auto* f = static_cast<CLoopFiber*>(fiber);
  RunAs(static_cast<LoopFibers*>(loop), f, [f] { f->Resume(); });
}
void AtTurnEnd(void* loop, void (*fn)(void*), void* arg) {
  net::post(*static_cast<LoopFibers*>(loop)->io, [fn, arg] { fn(arg); });
}
void WhenReady(void* loop, int fd, net::posix::descriptor_base::wait_type what, void (*fn)(void*), void* arg) {
  auto* fibers = static_cast<LoopFibers*>(loop);
  std::unique_ptr<net::posix::stream_descriptor>& watch = fibers->watches[fd];
  if (watch == nullptr) watch = std::make_unique<net::posix::stream_descriptor>(*fibers->io, fd);
  watch->async_wait(what, [fn, arg](const beast::error_code& ec) {
    if (ec != net::error::operation_aborted) fn(arg);
  });
}
void WhenReadable(void* loop, int fd, void (*fn)(void*), void* arg) {
  WhenReady(loop, fd, net::posix::descriptor_base::wait_read, fn, arg);
}
void WhenWritable(void* loop, int fd, void (*fn)(void*), void* arg) {
  WhenReady(loop, fd, net::posix::descriptor_base::wait_write, fn, arg);
}
void After(void* loop, int milliseconds, void (*fn)(void*), void* arg) {
  auto* fibers = static_cast<LoopFibers*>(loop);
  auto timer = std::make_shared<net::steady_timer>(*fibers->io, std::chrono::milliseconds(milliseconds));
  timer->async_wait([fn, arg, timer](const beast::error_code&) { fn(arg); });
}
// The extensions' calls of the service, of the whole process: set by the
// server as it starts.
std::atomic<int> g_callDeadlineMilliseconds{static_cast<int>(kDefaultServiceCallDeadline.count())};
int CallDeadlineMilliseconds() { return g_callDeadlineMilliseconds.load(std::memory_order_relaxed); }
void Forget(void* loop, int fd) {
  auto* fibers = static_cast<LoopFibers*>(loop);
  const auto it = fibers->watches.find(fd);
  if (it == fibers->watches.end()) return;
  beast::error_code ec;
  it->second->cancel(ec);
  it->second->release();  // the client closes the descriptor itself
  fibers->watches.erase(it);
}

const RpcLoopHooks kHooks{&CurrentLoop,  &CurrentFiber, &Suspend, &Resume, &AtTurnEnd,
                          &WhenReadable, &WhenWritable, &Forget,  &After,  &CallDeadlineMilliseconds};

}  // namespace loop_hooks

LoopFibers::~LoopFibers() {
  // A fiber still suspended is unwound as a fiber of this loop, so that its
  // calls withdraw at once instead of waiting on a plain thread.
  LoopFibers* const outer = std::exchange(loop_hooks::t_loop, this);
  all.clear();
  loop_hooks::t_loop = outer;
}

// Everything the connections share. Lives as long as the CWebServer.
struct ServerCore {
  ServerCore(std::vector<CWebSite> sites, WebServerOptions options)
      : m_sites(std::move(sites)),
        m_options(std::move(options)),
        m_contexts(MakeContexts(m_options.ioThreads)),
        m_idleByLoop(m_contexts.size()),
        m_maxConnections(m_options.maxConnections != 0 ? m_options.maxConnections : DescriptorConnectionCap()),
        m_control(net::make_strand(*m_contexts.front())),
        m_signals(m_control),
        m_trimTimer(m_control),
        m_loader(m_options.libDir),
        m_accessLog(m_options.accessLogDir) {
    for (size_t i = 0; i < kExtensionCount; ++i) {
      const WorkerPoolSize& size = m_options.extensionPools[i];
      m_pools[i] = std::make_unique<CWorkerPool>(size.threads);
    }
    for (const CWebSite& site : m_sites) {
      for (const CVirtualDirectory& dir : site.m_dirs) {
        if (dir.m_accessRead) m_staticDirs.emplace(&dir, std::make_unique<CStaticDirectory>(dir.m_physicalPath));
      }
    }
    for (size_t i = 0; i < m_contexts.size(); ++i) {
      m_loopFibers.push_back(std::make_unique<LoopFibers>(*m_contexts[i]));
    }
    loop_hooks::g_callDeadlineMilliseconds = static_cast<int>(m_options.serviceCallDeadline.count());
    m_loader.SetLoopHooks(&loop_hooks::kHooks);
    m_fileCaches.resize(m_contexts.size());
    for (auto& caches : m_fileCaches) {
      for (const auto& [dir, opened] : m_staticDirs) caches.emplace(dir, std::make_unique<CStaticFileCache>(*opened, m_options.fileClock));
    }
  }

  // One event loop for each I/O thread: a connection stays on the loop that
  // accepted it, so its handlers need no lock and its socket wakes one thread.
  static std::vector<std::unique_ptr<net::io_context>> MakeContexts(size_t ioThreads);
  static size_t DescriptorConnectionCap();
  // The cores this process may run on.
  static size_t UsableCores();

  bool Listen(std::string* error);
  bool OpenListeners(const std::string& address, uint16_t port, const std::vector<const CWebSite*>& sites,
                     std::string* error);
  void Accept(Listener* listener);
  // Takes at once (up to kAcceptBatch) the connections that wait on
  // `listener`, so that a crowd that arrives together is let in together
  // rather than one connection per turn of a loop that is busy serving.
  void AcceptWaiting(Listener* listener);
  // Takes the accepted `socket` on as a connection when the caps allow it,
  // else refuses it.
  void Admit(Listener* listener, tcp::socket socket);
  static void Refuse(tcp::socket* socket);
  // Counts the connection on `fd` from `address` when the address's cap
  // allows one more; *full tells whether the connections are then over the
  // total cap.
  bool ReserveSlot(const std::string& address, int fd, bool* full);
  void ReleaseSlot(const std::string& address, int fd);
  const CWebSite* SiteFor(const Listener& listener, const tcp::socket& socket) const;
  void Run();
  // Runs `io` on the calling thread until it runs out of work.
  static void RunLoop(net::io_context& io);
  void Stop();
  void WaitForSignal();
  uint32_t NextConnId();
  void Register(const std::shared_ptr<Session>& session);
  void Unregister(Session* session);

  const std::vector<CWebSite> m_sites;
  const WebServerOptions m_options;
  std::vector<std::unique_ptr<net::io_context>> m_contexts;
  std::vector<std::unique_ptr<LoopFibers>> m_loopFibers;
  std::vector<IdleList> m_idleByLoop;
  const size_t m_maxConnections;
  // Keep each loop running while it may still accept a connection; each is
  // let go on its own loop once its listeners are closed.
  std::vector<net::any_io_executor> m_keepRunning;
  net::strand<net::io_context::executor_type> m_control;  // stop and signals
  net::signal_set m_signals;
  net::steady_timer m_trimTimer;  // on m_control: hands a crowd's memory back
  std::vector<std::unique_ptr<Listener>> m_listeners;
  std::vector<std::string> m_endpoints;  // "address:port" of each address and port listened on
  std::array<std::unique_ptr<CWorkerPool>, kExtensionCount> m_pools;  // by extension index
  CExtensionLoader m_loader;
  CAccessLog m_accessLog;
  std::atomic<bool> m_stopping{false};
  std::atomic<uint32_t> m_lastConnId{0};
  std::mutex m_sessionsMutex;  // guards m_sessions, m_sessionsPeak and the slots below
  std::unordered_map<Session*, std::weak_ptr<Session>> m_sessions;
  // Connections holding a slot: all of them, and the descriptors of those
  // of each client address.
  size_t m_slots = 0;
  std::unordered_map<std::string, std::vector<int>> m_slotsByAddress;
  // The most connections open at once since memory was last handed back.
  size_t m_sessionsPeak = 0;
  // Every readable directory of m_sites, opened once at start.
  std::unordered_map<const CVirtualDirectory*, std::unique_ptr<CStaticDirectory>> m_staticDirs;
  // The small files of each of them kept in memory, by I/O loop (each loop
  // only touches its own).
  std::vector<std::unordered_map<const CVirtualDirectory*, std::unique_ptr<CStaticFileCache>>> m_fileCaches;
};

// What a finished extension call leaves for its connection to do.
struct ExtensionOutcome {
  bool keepAlive = false;
  int status = 0;
  uint64_t bodyBytes = 0;        // the whole body, the unsent part included
  uint64_t unsentBodyBytes = 0;  // body bytes among those still to write
};

// One connection. Its handlers run on the one thread of its event loop; a
// worker thread (or the thread that ends a deferred call) only touches it
// through WriteAndWait and CompleteExtension. While an extension call runs
// the loop leaves the socket alone (it is neither read nor timed), so the
// worker writes the answer to it directly instead of handing each piece to
// the loop and waiting for it there.
// While it waits for a request the connection is in its loop's idle list
// (IdleHook), from which a new connection may evict it at the total cap.
class Session : public std::enable_shared_from_this<Session>, public IResponseChannel, public IdleHook {
 public:
  // `loop`: the index of the I/O loop the connection lives on. The
  // connection takes over the slot reserved for `remoteAddress`.
  Session(ServerCore& server, size_t loop, tcp::socket socket, std::string remoteAddress, const CWebSite* site);
  ~Session() override;

  void Start();
  // The server is stopping: close the connection when it waits for a request.
  void OnServerStop();
  // A new connection needs this one's slot: close it while it waits for a
  // request. On the connection's loop.
  void Evict();

  // From a worker thread, while this session waits for the extension call:
  // writes all of `bytes`, waiting at most the I/O timeout for the browser
  // to take them.
  bool WriteAndWait(std::string bytes) override;
  // From the thread that ends the call, with `unsent`, the end of the
  // answer: WriteExtensionAnswer. `onLoop`: that thread runs the
  // connection's loop, where the answer is written once the loop's turn
  // has served the other requests it had at hand.
  void CompleteExtension(std::string unsent, ExtensionOutcome outcome, bool onLoop);
  // On the connection's loop, when the call failed before its answer was
  // handed over: answers 500 and closes the connection.
  void FailExtension();

  const Request& request() const { return m_request; }
  net::any_io_executor executor() { return m_socket.get_executor(); }

 private:
  void ReadRequest();
  void OnHeader(beast::error_code ec);
  void ReadBody();
  void OnRequest(beast::error_code ec);
  void OnReadError(beast::error_code ec);
  void Dispatch();
  void ServeStatic(const Route& route);
  void SendCachedFile(CachedStaticFile file);
  void StartExtension(const Route& route);
  // Writes what the socket takes at once of `unsent`; the loop writes the
  // rest (a slow reader holds no worker) in FinishExtensionAnswer, at once
  // when this runs on it (`onLoop`), else posted to it.
  void WriteExtensionAnswer(std::string unsent, const ExtensionOutcome& outcome, bool onLoop);
  // Writes `unsent`, what the socket did not take, then logs the request
  // and goes on with the connection; `failed`: writing to it failed.
  void FinishExtensionAnswer(std::string unsent, const ExtensionOutcome& outcome, bool failed);
  // A short HTML answer with `status`.
  void SendSimple(http::status status, bool close, bool linger, const char* allow = nullptr);
  template <class Message>
  void Write(std::shared_ptr<Message> message, int status, uint64_t bodyBytes, bool linger);
  void AfterResponse(bool keepAlive, bool linger);
  void LogRequest(int status, uint64_t bodyBytes);
  void Close();
  void LeaveIdle();
  void ReleaseSlot();
  void LingeringClose();
  void DrainInput();
  // The I/O that starts next must end by now + `timeout`, else the
  // connection is closed; Unbounded() lifts the limit while the connection
  // waits on an extension rather than on the client.
  void Bound(std::chrono::steady_clock::duration timeout);
  // Writes from the front of `*bytes` what the socket takes without waiting
  // and drops it from `*bytes`; false when the connection failed.
  bool SendWithoutWaiting(std::string_view* bytes);
  void Unbounded();
  void WaitForDeadline();
  void OnDeadlineTimer();

  ServerCore& m_server;
  const size_t m_loop;
  tcp::socket m_socket;
  // One timer per connection, moved only when the deadline comes closer
  // than where it is set: a request that moves the deadline later costs a
  // clock read, and the timer, once it fires, sets itself to the deadline
  // of that moment.
  net::steady_timer m_timer;
  std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
  std::chrono::steady_clock::time_point m_timerAt = std::chrono::steady_clock::time_point::max();
  beast::flat_buffer m_buffer;
  std::optional<http::request_parser<http::string_body>> m_parser;
  Request m_request;
  bool m_haveRequest = false;  // m_request holds the current request (read whole)
  const CWebSite* const m_site;
  const std::string m_remoteAddress;
  uint16_t m_localPort = 0;
  bool m_holdsSlot = true;  // counted in the server's slots until released
  const int m_slotFd;       // the descriptor the slot was reserved for
  // What the access log shows of the current request.
  std::string m_logMethod;
  std::string m_logTarget;
  unsigned m_logVersion = 11;
  std::string m_answerTail;  // what CompleteExtension is writing
  // Where a lingering close reads to; made only then, so the connections
  // of a crowd do not each carry it.
  std::unique_ptr<std::array<char, 4096>> m_drain;
};

// An extension call in flight: runs on a worker or on the connection's
// loop, answers through the session.
struct ExtensionCall {
  std::shared_ptr<Session> session;
  // Keeps the event loop running while the call has no I/O of its own.
  net::any_io_executor work;
  HostRequestInfo info;
  int extension = -1;
  uint32_t connId = 0;
  std::optional<CHostControlBlock> block;  // made by the thread that runs the call
  // A deferred call keeps itself until its end: the extension holds only
  // the block.
  std::shared_ptr<ExtensionCall> self;
  bool answered = false;  // the answer went to the session, or will from the deferred end
};

// `onLoop`: this thread still runs the connection's loop.
void EndExtensionCall(ExtensionCall& call, uint32_t status, bool onLoop) {
  call.answered = true;
  CHostControlBlock& block = *call.block;
  block.Finish(status);
  call.session->CompleteExtension(
      block.TakeUnsent(),
      ExtensionOutcome{block.CanKeepAlive(), block.StatusCode(), block.BodyBytes(), block.UnsentBodyBytes()},
      onLoop);
}

// The deferred end of a call (CHostControlBlock::DeferredEnd), on whichever
// thread came second; the call, and its block, go with it.
void EndDeferredCall(void* context, uint32_t status) {
  const std::shared_ptr<ExtensionCall> call = std::move(static_cast<ExtensionCall*>(context)->self);
  EndExtensionCall(*call, status, false);
}

// `loop`: the index of the I/O loop whose thread runs the call, or
// kOnWorker. A call on a loop gathers its whole answer: the loop never waits
// for a browser.
constexpr size_t kOnWorker = SIZE_MAX;

void RunExtensionCallBody(ServerCore& server, const std::shared_ptr<ExtensionCall>& call, size_t loop);

// An exception that left a call on a loop outside the extension's own code
// (an allocation that failed, say) fails that request alone: 500, logged,
// while the loop and its other calls go on.
void FailExtensionCall(ExtensionCall& call, const char* what) {
  PlatformLogError("webhost: a call of %s failed: %s\r\n", kExtensionLibraries[call.extension].urlName, what);
  if (!std::exchange(call.answered, true)) call.session->FailExtension();
}

// A call on a loop runs on a fiber of it, so that waiting for the service
// suspends the call and not the loop (rpc_loop_hooks.h). False when no
// stack can be had for it: the caller hands it to the workers instead.
bool RunExtensionCallOnLoop(ServerCore& server, const std::shared_ptr<ExtensionCall>& call, size_t loop) {
  LoopFibers* fibers = server.m_loopFibers[loop].get();
  CLoopFiber* fiber = nullptr;
  try {
    fiber = fibers->Take();
  } catch (const std::bad_alloc&) {
    return false;
  }
  loop_hooks::RunAs(fibers, fiber, [&] {
    fiber->Start([&server, call, loop] {
      try {
        RunExtensionCallBody(server, call, loop);
      } catch (const CLoopFiber::Unwind&) {
        throw;
      } catch (const std::exception& failure) {
        FailExtensionCall(*call, failure.what());
      } catch (...) {
        FailExtensionCall(*call, "not a standard exception");
      }
    });
  });
  return true;
}

void RunExtensionCallBody(ServerCore& server, const std::shared_ptr<ExtensionCall>& call, size_t loop) {
  CHostControlBlock& block =
      call->block.emplace(call->connId, call->session->request(), std::move(call->info), call->session.get());
  block.SetDeferredEnd(EndDeferredCall, call.get());
  if (loop != kOnWorker) block.GatherWholeAnswer();
  uint32_t status = HSE_STATUS_ERROR;
  if (const CLoadedExtension* extension = server.m_loader.Get(call->extension)) {
    try {
      status = extension->m_httpExtensionProc(&block);
    } catch (...) {
      status = HSE_STATUS_ERROR;
    }
  }
  if (block.Deferred()) {
    // Whatever it returned, a deferred call ends with DoneWithSession.
    call->answered = true;
    call->self = call;
    block.ExtensionReturned();
    return;
  }
  EndExtensionCall(*call, status == HSE_STATUS_PENDING ? HSE_STATUS_ERROR : status, loop != kOnWorker);
}

// ---------------------------------------------------------------------------
// Session

Session::Session(ServerCore& server, size_t loop, tcp::socket socket, std::string remoteAddress,
                 const CWebSite* site)
    : m_server(server),
      m_loop(loop),
      m_socket(std::move(socket)),
      m_timer(m_socket.get_executor()),
      m_site(site),
      m_remoteAddress(std::move(remoteAddress)),
      m_slotFd(m_socket.native_handle()) {
  beast::error_code ec;
  const tcp::endpoint local = m_socket.local_endpoint(ec);
  if (!ec) m_localPort = local.port();
  // Streamed pieces must leave at once, not wait for the previous one's ACK.
  m_socket.set_option(tcp::no_delay(true), ec);
}

Session::~Session() {
  ReleaseSlot();
  m_server.Unregister(this);
}

void Session::Start() {
  net::dispatch(m_socket.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
}

void Session::OnServerStop() {
  beast::error_code ec;
  if (is_linked()) m_socket.cancel(ec);  // waiting for a request
}

void Session::Evict() {
  LeaveIdle();
  // The slot goes to the new connection now, not when this one's handler
  // has run: the descriptor is closed here.
  ReleaseSlot();
  beast::error_code ec;
  m_socket.close(ec);  // the read under way ends as aborted and closes the connection
}

void Session::LeaveIdle() {
  if (is_linked()) unlink();
}

void Session::ReleaseSlot() {
  if (std::exchange(m_holdsSlot, false)) m_server.ReleaseSlot(m_remoteAddress, m_slotFd);
}

void Session::ReadRequest() {
  if (m_server.m_stopping) return Close();
  m_parser.emplace();
  m_parser->header_limit(kMaxRequestHeaderBytes);
  m_parser->body_limit(kMaxRequestBodyBytes);
  m_haveRequest = false;
  m_logMethod.clear();
  m_logTarget.clear();
  m_server.m_idleByLoop[m_loop].push_back(*this);
  Bound(m_server.m_options.ioTimeout);
  http::async_read_header(m_socket, m_buffer, *m_parser,
                          [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
}

void Session::OnHeader(beast::error_code ec) {
  LeaveIdle();
  if (ec) return OnReadError(ec);
  const auto& header = m_parser->get();
  m_logMethod.assign(header.method_string());
  m_logTarget.assign(header.target());
  m_logVersion = header.version() >= 11 ? 11 : 10;
  switch (FramingOf(header)) {
    case BodyFraming::kKnown:
      break;
    case BodyFraming::kUnknownEnd:
      return SendSimple(http::status::bad_request, true, true);
    case BodyFraming::kUnknownCoding:
      return SendSimple(http::status::not_implemented, true, true);
  }
  if (!HasValidHost(header)) return SendSimple(http::status::bad_request, true, true);
  if (header.version() >= 11 && beast::iequals(header[http::field::expect], "100-continue") &&
      !m_parser->is_done()) {
    Bound(m_server.m_options.ioTimeout);
    net::async_write(m_socket, net::buffer(kContinue.data(), kContinue.size()),
                     [self = shared_from_this()](beast::error_code writeError, size_t) {
                       if (writeError) return self->Close();
                       self->ReadBody();
                     });
    return;
  }
  ReadBody();
}

void Session::ReadBody() {
  Bound(m_server.m_options.ioTimeout);
  http::async_read(m_socket, m_buffer, *m_parser,
                   [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRequest(ec); });
}

void Session::OnRequest(beast::error_code ec) {
  if (ec) return OnReadError(ec);
  m_request = m_parser->release();
  m_haveRequest = true;
  Dispatch();
}

void Session::OnReadError(beast::error_code ec) {
  if (ec == http::error::header_limit) {
    // The header is read whole before it is parsed: without a line end in
    // what came, the request line alone is too long.
    const auto received = m_buffer.cdata();
    const std::string_view text(static_cast<const char*>(received.data()), received.size());
    return SendSimple(text.find('\n') == std::string_view::npos ? http::status::uri_too_long
                                                                : http::status::request_header_fields_too_large,
                      true, true);
  }
  if (ec == http::error::body_limit) return SendSimple(http::status::payload_too_large, true, true);
  const bool clientLeft = ec == http::error::end_of_stream || ec == http::error::partial_message ||
                          ec == beast::error::timeout || ec == net::error::operation_aborted ||
                          ec == net::error::eof || ec == net::error::connection_reset;
  if (!clientLeft && ec.category() == beast::http::make_error_code(http::error::bad_target).category()) {
    return SendSimple(http::status::bad_request, true, true);
  }
  Close();
}

void Session::Dispatch() {
  const std::string_view target = m_request.target();
  if (target.empty() || target.front() != '/') return SendSimple(http::status::bad_request, true, false);
  std::string path;
  // A malformed escape and a path that climbs out of the site are refused
  // alike, without telling which.
  if (!NormalizeUrlPath(target.substr(0, target.find('?')), &path)) {
    return SendSimple(http::status::not_found, false, false);
  }
  const Route route = RouteRequest(*m_site, path);
  switch (route.kind) {
    case RouteKind::kExtension:
      return StartExtension(route);
    case RouteKind::kStatic:
      return ServeStatic(route);
    case RouteKind::kForbidden:
      return SendSimple(http::status::forbidden, false, false);
    case RouteKind::kNotFound:
      break;
  }
  SendSimple(http::status::not_found, false, false);
}

void Session::ServeStatic(const Route& route) {
  const http::verb method = m_request.method();
  if (method != http::verb::get && method != http::verb::head) {
    return SendSimple(http::status::method_not_allowed, false, false, "GET, HEAD");
  }
  const auto& caches = m_server.m_fileCaches[m_loop];
  const auto cache = caches.find(route.dir);
  CachedStaticFile cached;
  if (method == http::verb::get && cache != caches.end() && cache->second->Find(route.relativePath, &cached)) {
    return SendCachedFile(std::move(cached));
  }
  const auto dir = m_server.m_staticDirs.find(route.dir);
  OpenStaticFile file;
  if (dir == m_server.m_staticDirs.end() ||
      !dir->second->Open(route.relativePath, route.dir->m_enableDefaultDoc, route.dir->m_defaultDocs, &file)) {
    return SendSimple(http::status::not_found, false, false);
  }
  if (method == http::verb::head) {
    auto response = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
    SetAnswerFields(response.get(), m_request.version(), m_request.keep_alive());
    SetStaticFileFields(response.get(), file.contentType);
    response->content_length(file.sizeBytes);
    return Write(std::move(response), 200, 0, false);
  }
  if (cache != caches.end() && cache->second->Keep(route.relativePath, file, &cached)) {
    return SendCachedFile(std::move(cached));
  }
  beast::file_posix opened;
  opened.native_handle(file.Release());
  http::file_body::value_type body;
  beast::error_code ec;
  body.reset(std::move(opened), ec);
  if (ec) return SendSimple(http::status::not_found, false, false);
  const uint64_t size = body.size();  // what the body will send, should the file have changed
  auto response = std::make_shared<http::response<http::file_body>>(
      std::piecewise_construct, std::make_tuple(std::move(body)),
      std::make_tuple(http::status::ok, 11));
  SetAnswerFields(response.get(), m_request.version(), m_request.keep_alive());
  SetStaticFileFields(response.get(), file.contentType);
  response->content_length(size);
  Write(std::move(response), 200, size, false);
}

// An answer whose body is a kept file, holding the content while it is written.
struct CachedFileResponse : http::response<http::span_body<const char>> {
  std::shared_ptr<const std::string> content;
};

void Session::SendCachedFile(CachedStaticFile file) {
  auto response = std::make_shared<CachedFileResponse>();
  response->result(http::status::ok);
  SetAnswerFields(response.get(), m_request.version(), m_request.keep_alive());
  SetStaticFileFields(response.get(), file.contentType);
  response->body() = {file.content->data(), file.content->size()};
  response->content_length(file.content->size());
  const uint64_t size = file.content->size();
  response->content = std::move(file.content);
  Write(std::move(response), 200, size, false);
}

void Session::StartExtension(const Route& route) {
  Unbounded();  // no limit while the call waits for a worker or runs: the client waits on us
  auto call = std::make_shared<ExtensionCall>();
  call->session = shared_from_this();
  call->work = net::prefer(m_socket.get_executor(), net::execution::outstanding_work.tracked);
  call->extension = route.extension;
  call->connId = m_server.NextConnId();
  HostRequestInfo& info = call->info;
  info.serverName = m_site->m_serverName;
  info.serverPort = m_localPort;
  info.applPhysicalPath = ApplicationPhysicalPath(*m_site, *route.dir);
  if (info.applPhysicalPath.empty() || info.applPhysicalPath.back() != '/') info.applPhysicalPath += '/';
  info.scriptName = route.scriptName;
  info.pathInfo = route.pathInfo;
  info.remoteAddress = m_remoteAddress;
  ServerCore* server = &m_server;
  const size_t extension = static_cast<size_t>(route.extension);
  // A short call runs here, on a fiber of the loop (on the workers only
  // when no stack can be had for it).
  if (m_server.m_options.extensionPools[extension].onLoop && RunExtensionCallOnLoop(*server, call, m_loop)) {
    return;
  }
  // Until a worker takes the call the connection is not read: a crowd of
  // requests waits in the clients' sockets rather than being refused.
  if (!m_server.m_pools[extension]->Submit([server, call] { RunExtensionCallBody(*server, call, kOnWorker); })) {
    SendSimple(http::status::service_unavailable, false, false);
  }
}

void Session::FailExtension() { SendSimple(http::status::internal_server_error, true, false); }

void Session::SendSimple(http::status status, bool close, bool linger, const char* allow) {
  const int code = static_cast<int>(status);
  const std::string title = std::to_string(code) + " " + std::string(http::obsolete_reason(status));
  // What is known of the request: all of it, its header, or nothing.
  const Request* known = nullptr;
  if (m_haveRequest) {
    known = &m_request;
  } else if (m_parser && m_parser->is_header_done()) {
    known = &m_parser->get();
  }
  const bool keepAlive = !close && known != nullptr && known->keep_alive();
  auto response = std::make_shared<http::response<http::string_body>>(status, 11);
  SetAnswerFields(response.get(), known != nullptr ? known->version() : 11, keepAlive);
  response->set(http::field::content_type, "text/html; charset=utf-8");
  if (allow != nullptr) response->set(http::field::allow, allow);
  if (known == nullptr || known->method() != http::verb::head) {
    response->body() = "<html><head><title>" + title + "</title></head><body><h1>" + title +
                       "</h1></body></html>\r\n";
  }
  response->prepare_payload();
  const uint64_t bodyBytes = response->body().size();
  Write(std::move(response), code, bodyBytes, linger);
}

template <class Message>
void Session::Write(std::shared_ptr<Message> message, int status, uint64_t bodyBytes, bool linger) {
  Bound(m_server.m_options.ioTimeout);
  const bool keepAlive = message->keep_alive();
  auto& ref = *message;
  http::async_write(m_socket, ref,
                    [self = shared_from_this(), message = std::move(message), status, bodyBytes, keepAlive,
                     linger](beast::error_code ec, size_t) {
                      self->LogRequest(status, ec ? 0 : bodyBytes);
                      self->AfterResponse(keepAlive && !ec, linger && !ec);
                    });
}

void Session::AfterResponse(bool keepAlive, bool linger) {
  if (linger) return LingeringClose();
  if (!keepAlive) return Close();
  ReadRequest();
}

bool Session::WriteAndWait(std::string bytes) {
  std::string_view rest(bytes);
  const auto deadline = std::chrono::steady_clock::now() + m_server.m_options.ioTimeout;
  while (true) {
    if (!SendWithoutWaiting(&rest)) return false;
    if (rest.empty()) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;  // the browser stopped reading
    pollfd room{m_socket.native_handle(), POLLOUT, 0};
    if (::poll(&room, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX))) < 0 && errno != EINTR) {
      return false;
    }
  }
}

bool Session::SendWithoutWaiting(std::string_view* bytes) {
  while (!bytes->empty()) {
    const ssize_t sent =
        ::send(m_socket.native_handle(), bytes->data(), bytes->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      bytes->remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

void Session::CompleteExtension(std::string unsent, ExtensionOutcome outcome, bool onLoop) {
  if (!onLoop) return WriteExtensionAnswer(std::move(unsent), outcome, false);
  // The answer waits until the loop has served the requests it already has
  // at hand, and leaves with theirs. An answer sent while the browser's side
  // sleeps has to wake it, while answers sent one right after another find
  // it awake: on a busy loop those wake-ups cost more than the answers. The
  // wait is one turn of the loop; on an idle loop nothing else is queued
  // and the answer leaves at once.
  net::post(m_socket.get_executor(), [self = shared_from_this(), unsent = std::move(unsent), outcome]() mutable {
    self->WriteExtensionAnswer(std::move(unsent), outcome, true);
  });
}

void Session::WriteExtensionAnswer(std::string unsent, const ExtensionOutcome& outcome, bool onLoop) {
  std::string_view rest(unsent);
  const bool failed = !SendWithoutWaiting(&rest);
  if (failed || rest.empty()) {
    unsent.clear();
  } else {
    unsent.erase(0, unsent.size() - rest.size());
  }
  if (onLoop) return FinishExtensionAnswer(std::move(unsent), outcome, failed);
  net::post(m_socket.get_executor(), [self = shared_from_this(), unsent = std::move(unsent), outcome,
                                      failed]() mutable {
    self->FinishExtensionAnswer(std::move(unsent), outcome, failed);
  });
}

void Session::FinishExtensionAnswer(std::string unsent, const ExtensionOutcome& outcome, bool failed) {
  if (failed) {
    LogRequest(outcome.status, outcome.bodyBytes - outcome.unsentBodyBytes);
    return AfterResponse(false, false);
  }
  if (unsent.empty()) {
    LogRequest(outcome.status, outcome.bodyBytes);
    return AfterResponse(outcome.keepAlive, false);
  }
  m_answerTail = std::move(unsent);
  Bound(m_server.m_options.ioTimeout);
  net::async_write(m_socket, net::buffer(m_answerTail),
                   [self = shared_from_this(), outcome](beast::error_code ec, size_t) {
                     self->m_answerTail.clear();
                     self->LogRequest(outcome.status,
                                      ec ? outcome.bodyBytes - outcome.unsentBodyBytes : outcome.bodyBytes);
                     self->AfterResponse(outcome.keepAlive && !ec, false);
                   });
}

void Session::LogRequest(int status, uint64_t bodyBytes) {
  AccessLogEntry entry;
  entry.remoteAddress = m_remoteAddress;
  entry.time = std::time(nullptr);
  entry.method = m_logMethod;
  entry.target = m_logTarget;
  entry.httpVersion = m_logVersion;
  entry.status = status;
  entry.bodyBytes = bodyBytes;
  // The lines of the answers this loop has at hand go out in one write,
  // after them.
  if (m_server.m_accessLog.Append(entry)) {
    net::post(m_socket.get_executor(), [server = &m_server] { server->m_accessLog.Flush(); });
  }
}

void Session::Close() {
  // The slot goes now, not when the last handler lets the connection go,
  // and before the descriptor: its number may come back at once for a new
  // connection, which must not be taken for this one.
  ReleaseSlot();
  beast::error_code ec;
  m_socket.shutdown(tcp::socket::shutdown_send, ec);
  m_socket.close(ec);
  m_timer.cancel();
}

void Session::LingeringClose() {
  beast::error_code ec;
  m_socket.shutdown(tcp::socket::shutdown_send, ec);
  Bound(kLingerTime);
  if (!m_drain) m_drain = std::make_unique<std::array<char, 4096>>();
  DrainInput();
}

void Session::DrainInput() {
  m_socket.async_read_some(net::buffer(*m_drain), [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return self->Close();
    self->DrainInput();
  });
}

void Session::Bound(std::chrono::steady_clock::duration timeout) {
  m_deadline = std::chrono::steady_clock::now() + timeout;
  if (m_deadline >= m_timerAt) return;  // the timer fires sooner and then moves on to it
  m_timerAt = m_deadline;
  m_timer.expires_at(m_timerAt);  // a wait already set ends as aborted
  WaitForDeadline();
}

void Session::Unbounded() { m_deadline = std::chrono::steady_clock::time_point::max(); }

void Session::WaitForDeadline() {
  // A weak reference: a connection that ended goes at once, not at its deadline.
  m_timer.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->OnDeadlineTimer();
  });
}

void Session::OnDeadlineTimer() {
  m_timerAt = std::chrono::steady_clock::time_point::max();
  if (m_deadline == std::chrono::steady_clock::time_point::max()) return;
  if (m_deadline <= std::chrono::steady_clock::now()) {
    // The I/O under way ends as aborted and its handler closes the connection.
    ReleaseSlot();
    beast::error_code ec;
    m_socket.close(ec);
    return;
  }
  m_timerAt = m_deadline;
  m_timer.expires_at(m_timerAt);
  WaitForDeadline();
}

// ---------------------------------------------------------------------------
// ServerCore

std::vector<std::unique_ptr<net::io_context>> ServerCore::MakeContexts(size_t ioThreads) {
  std::vector<std::unique_ptr<net::io_context>> contexts;
  if (ioThreads == 0) ioThreads = UsableCores();
  for (size_t i = 0; i < std::max<size_t>(ioThreads, 1); ++i) {
    contexts.push_back(std::make_unique<net::io_context>(1));
  }
  return contexts;
}

size_t ServerCore::UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<size_t>(CPU_COUNT(&cores));
}

size_t ServerCore::DescriptorConnectionCap() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return ConnectionCapForDescriptorLimit(SIZE_MAX);
  }
  return ConnectionCapForDescriptorLimit(static_cast<size_t>(limit.rlim_cur));
}

bool ServerCore::Listen(std::string* error) {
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

bool ServerCore::OpenListeners(const std::string& address, uint16_t port,
                               const std::vector<const CWebSite*>& sites, std::string* error) {
  beast::error_code ec;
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
  tcp::acceptor claim(*m_contexts.front());
  claim.open(ip.is_v6() ? tcp::v6() : tcp::v4(), ec);
  if (!ec) claim.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) claim.bind(tcp::endpoint(ip, port), ec);
  if (ec) return refuse();
  const tcp::endpoint endpoint(ip, claim.local_endpoint(ec).port());
  if (ec) return refuse();
  for (size_t loop = 0; loop < m_contexts.size(); ++loop) {
    auto listener = std::make_unique<Listener>(*m_contexts[loop], loop);
    listener->acceptor.open(endpoint.protocol(), ec);
    if (!ec) listener->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) listener->acceptor.set_option(ReusePort(true), ec);
    if (!ec) listener->acceptor.bind(endpoint, ec);
    if (!ec) listener->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) listener->acceptor.non_blocking(true, ec);  // AcceptWaiting never waits
    if (ec) return refuse();
    listener->sites = sites;
    listener->address = address;
    listener->port = endpoint.port();
    m_listeners.push_back(std::move(listener));
  }
  m_endpoints.push_back(address + ":" + std::to_string(endpoint.port()));
  return true;
}

void ServerCore::Accept(Listener* listener) {
  listener->acceptor.async_accept(
      [this, listener](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !listener->acceptor.is_open()) return;
        if (ec) {
          listener->retryTimer.expires_after(kAcceptRetryDelay);
          listener->retryTimer.async_wait([this, listener](beast::error_code timerError) {
            if (!timerError) Accept(listener);
          });
          return;
        }
        Admit(listener, std::move(socket));
        AcceptWaiting(listener);
        Accept(listener);
      });
}

void ServerCore::AcceptWaiting(Listener* listener) {
  for (size_t i = 0; i < kAcceptBatch; ++i) {
    beast::error_code ec;
    tcp::socket socket(listener->acceptor.get_executor());
    listener->acceptor.accept(socket, ec);
    // None waiting (or a failure, which the next asynchronous accept meets).
    if (ec) return;
    Admit(listener, std::move(socket));
  }
}

void ServerCore::Admit(Listener* listener, tcp::socket socket) {
  beast::error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;  // the client has gone already
  std::string address = remote.address().to_string();
  bool full = false;
  if (!ReserveSlot(address, socket.native_handle(), &full)) return Refuse(&socket);
  if (full) {
    IdleList& idle = m_idleByLoop[listener->loop];
    if (idle.empty()) {
      ReleaseSlot(address, socket.native_handle());
      return Refuse(&socket);
    }
    idle.front().Evict();
  }
  const CWebSite* site = SiteFor(*listener, socket);
  auto session = std::make_shared<Session>(*this, listener->loop, std::move(socket), std::move(address), site);
  Register(session);
  session->Start();
}

void ServerCore::Refuse(tcp::socket* socket) {
  // A reset: no closing handshake and no lingering state for a client that
  // may come back at once, again and again.
  beast::error_code ec;
  socket->set_option(net::socket_base::linger(true, 0), ec);
  socket->close(ec);
}

bool ServerCore::ReserveSlot(const std::string& address, int fd, bool* full) {
  const size_t perAddress = m_options.maxConnectionsPerAddress;
  std::unique_lock<std::mutex> lock(m_sessionsMutex);
  const auto found = m_slotsByAddress.find(address);
  if (perAddress != 0 && found != m_slotsByAddress.end() && found->second.size() >= perAddress) {
    // The loops see a client's close on their next turn, and a client that
    // opens a connection for each request is back before that: the ones it
    // closed meanwhile are no longer counted. Looked at without the lock,
    // which other loops need meanwhile.
    const std::vector<int> held = found->second;
    lock.unlock();
    const size_t open = CountOpenConnections(held, perAddress);
    lock.lock();
    const auto now = m_slotsByAddress.find(address);
    const size_t added = now == m_slotsByAddress.end() || now->second.size() <= held.size()
                             ? 0
                             : now->second.size() - held.size();
    if (open + added >= perAddress) return false;
  }
  if (perAddress != 0) m_slotsByAddress[address].push_back(fd);
  *full = ++m_slots > m_maxConnections;
  return true;
}

void ServerCore::ReleaseSlot(const std::string& address, int fd) {
  std::lock_guard<std::mutex> lock(m_sessionsMutex);
  --m_slots;
  const auto found = m_slotsByAddress.find(address);
  if (found == m_slotsByAddress.end()) return;
  std::vector<int>& fds = found->second;
  const auto slot = std::find(fds.begin(), fds.end(), fd);
  if (slot != fds.end()) {
    *slot = fds.back();
    fds.pop_back();
  }
  if (fds.empty()) m_slotsByAddress.erase(found);
}

const CWebSite* ServerCore::SiteFor(const Listener& listener, const tcp::socket& socket) const {
  if (listener.sites.size() == 1) return listener.sites.front();
  beast::error_code ec;
  const std::string local = socket.local_endpoint(ec).address().to_string();
  const CWebSite* anyAddressSite = nullptr;
  for (const CWebSite* site : listener.sites) {
    if (!ec && site->m_bindingAddress == local) return site;
    if (site->m_bindingAddress.empty() && anyAddressSite == nullptr) anyAddressSite = site;
  }
  return anyAddressSite != nullptr ? anyAddressSite : listener.sites.front();
}

void ServerCore::Run() {
  for (const auto& context : m_contexts) {
    m_keepRunning.push_back(net::prefer(context->get_executor(), net::execution::outstanding_work.tracked));
  }
  for (const auto& listener : m_listeners) {
    net::dispatch(listener->acceptor.get_executor(), [this, raw = listener.get()] { Accept(raw); });
  }
  // Each loop on one thread for its life: its connections, and the fibers
  // of their calls, never meet another thread.
  std::vector<std::thread> threads;
  for (const auto& context : m_contexts) threads.emplace_back([io = context.get()] { RunLoop(*io); });
  for (std::thread& thread : threads) thread.join();
  // Every connection has ended, so no extension call is running any more.
  for (const auto& pool : m_pools) pool->Shutdown();
  m_loader.TerminateAll();
}

void ServerCore::RunLoop(net::io_context& io) {
  for (;;) {
    // A handler that throws fails what it served, never the loop: the loop
    // goes on with the rest.
    try {
      io.run();
      return;
    } catch (const std::exception& failure) {
      PlatformLogError("webhost: an I/O loop's handler failed: %s\r\n", failure.what());
    } catch (...) {
      PlatformLogError("webhost: an I/O loop's handler failed\r\n");
    }
  }
}

void ServerCore::Stop() {
  net::dispatch(m_control, [this] {
    if (m_stopping.exchange(true)) return;
    beast::error_code ec;
    m_signals.cancel(ec);
    m_trimTimer.cancel();
    // Each loop closes its own listeners: once this ran there, no
    // connection can come to that loop any more.
    for (size_t loop = 0; loop < m_contexts.size(); ++loop) {
      net::post(*m_contexts[loop], [this, loop] {
        for (const auto& listener : m_listeners) {
          if (listener->loop != loop) continue;
          beast::error_code closeError;
          listener->acceptor.close(closeError);
          listener->retryTimer.cancel();
        }
        m_keepRunning[loop] = net::any_io_executor();
      });
    }
    std::vector<std::shared_ptr<Session>> sessions;
    {
      std::lock_guard<std::mutex> lock(m_sessionsMutex);
      for (const auto& [raw, weak] : m_sessions) {
        if (auto session = weak.lock()) sessions.push_back(std::move(session));
      }
    }
    for (const auto& session : sessions) {
      net::post(session->executor(), [session] { session->OnServerStop(); });
    }
  });
}

void ServerCore::WaitForSignal() {
  m_signals.async_wait([this](beast::error_code ec, int signal) {
    if (ec) return;
    if (signal != SIGHUP) return Stop();
    m_accessLog.Reopen();
    WaitForSignal();
  });
}

uint32_t ServerCore::NextConnId() {
  uint32_t id = ++m_lastConnId;
  if (id == 0) id = ++m_lastConnId;  // 0 means "no request"
  return id;
}

void ServerCore::Register(const std::shared_ptr<Session>& session) {
  std::lock_guard<std::mutex> lock(m_sessionsMutex);
  m_sessions[session.get()] = session;
  m_sessionsPeak = std::max(m_sessionsPeak, m_sessions.size());
}

void ServerCore::Unregister(Session* session) {
  bool crowdLeft = false;
  {
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    m_sessions.erase(session);
    crowdLeft = m_sessionsPeak >= kCrowdConnections && m_sessions.size() <= m_sessionsPeak / 4;
    if (crowdLeft) m_sessionsPeak = m_sessions.size();
  }
  if (!crowdLeft || m_stopping) return;
  // The freed memory of a crowd's connections lies between blocks still in
  // use, where the allocator keeps it; its pages are handed back to the
  // system once, off the path of any request, when the crowd's last
  // connections (which close about together) have gone as well.
  net::post(m_control, [this] {
    m_trimTimer.expires_after(kCrowdTrimDelay);
    m_trimTimer.async_wait([](beast::error_code ec) {
      if (!ec) malloc_trim(0);
    });
  });
}

}  // namespace

size_t ConnectionCapForDescriptorLimit(size_t descriptorLimit) {
  constexpr size_t kLeastReserve = 64;
  const size_t reserve = std::max(descriptorLimit / 4, kLeastReserve);
  return descriptorLimit > reserve ? descriptorLimit - reserve : 1;
}

// ---------------------------------------------------------------------------
// CWebServer

struct CWebServer::Impl : ServerCore {
  using ServerCore::ServerCore;
};

CWebServer::CWebServer(std::vector<CWebSite> sites, WebServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(sites), std::move(options))) {}

CWebServer::~CWebServer() = default;

bool CWebServer::Listen(std::string* error) { return m_impl->Listen(error); }

std::vector<std::string> CWebServer::ListeningEndpoints() const {
  return m_impl->m_endpoints;
}

uint16_t CWebServer::FirstPort() const {
  return m_impl->m_listeners.empty() ? 0 : m_impl->m_listeners.front()->port;
}

void CWebServer::HandleSignals(bool stopSignals) {
  if (stopSignals) {
    m_impl->m_signals.add(SIGTERM);
    m_impl->m_signals.add(SIGINT);
  }
  m_impl->m_signals.add(SIGHUP);
  m_impl->WaitForSignal();
}

void CWebServer::Run() { m_impl->Run(); }

void CWebServer::Stop() { m_impl->Stop(); }

}  // namespace velmora
