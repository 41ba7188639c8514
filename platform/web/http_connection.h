// One connection of webhost: reads its requests one at a time (keep-alive),
// refuses those whose framing cannot be trusted, routes each to a file of
// the site or to an extension, writes the answer, and closes when the
// client leaves, the I/O timeout passes or the server stops.
//
// A request's head is read piece by piece into a buffer of the connection's
// own few bytes, which grows, when a head needs more, on the host's budget
// for unfinished heads (head_budget.h); each byte is looked at once to find
// the head's end, and only the whole head goes to the parser. A head that
// has not come whole by its time limit, or whose share of the budget went
// to another source, is answered 408 Request Timeout.
//
// Its handlers run on the one thread of its event loop; a worker thread (or
// the thread that ends a deferred call) only touches it through
// WriteAndWait and CompleteExtension. While an extension call runs the loop
// leaves the socket alone (it is neither read nor timed), so the worker
// writes the answer to it directly instead of handing each piece to the
// loop and waiting for it there.
// While it waits for a request the connection is in its loop's idle list
// (IdleHook), from which a new connection may evict it at the total cap.
#ifndef VELMORA_PLATFORM_WEB_HTTP_CONNECTION_H_
#define VELMORA_PLATFORM_WEB_HTTP_CONNECTION_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/intrusive/list.hpp>

#include "platform/web/extension_call.h"
#include "platform/web/head_budget.h"
#include "platform/web/host_control_block.h"
#include "platform/web/request_head.h"
#include "platform/web/request_router.h"
#include "platform/web/site_config.h"
#include "platform/web/static_file_cache.h"

namespace velmora {

class CHttpConnection;
class CIoLoop;
class IConnectionHost;

// The connections of one I/O loop that wait for their next request, the
// longest waiting first. Only that loop's thread touches it.
using IdleHook = boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;
using IdleList = boost::intrusive::list<CHttpConnection, boost::intrusive::base_hook<IdleHook>,
                                        boost::intrusive::constant_time_size<false>>;

class CHttpConnection : public std::enable_shared_from_this<CHttpConnection>,
                        public IResponseChannel,
                        public IdleHook,
                        private CHeadShare::IOwner {
 public:
  using Request = CHostControlBlock::Request;

  // `loop`: the I/O loop the connection lives on, whose context `socket`
  // is on; `host` and `loop` outlive it. The connection takes over the slot
  // reserved for `remoteAddress`.
  CHttpConnection(IConnectionHost& host, CIoLoop& loop, boost::asio::ip::tcp::socket socket,
                  std::string remoteAddress, const CWebSite* site);
  ~CHttpConnection() override;

  void Start();
  // The server is stopping: close the connection when it waits for a request.
  void OnServerStop();
  // A new connection needs this one's slot: close it while it waits for a
  // request. On the connection's loop.
  void Evict();

  // From a worker thread, while this connection waits for the extension
  // call: writes all of `bytes`, waiting at most the I/O timeout for the
  // browser to take them.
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
  boost::asio::any_io_executor executor() { return m_socket.get_executor(); }

 private:
  void ReadRequest();
  // Looks at what came of the head; parses it once it is whole, else reads
  // the next piece.
  void ScanHead();
  void ReadHeadPiece();
  // Holds the budget's share of a buffer of `capacity` for the head: the
  // bytes beyond the connection's own (head_budget.h). False when the
  // budget will not give that many.
  bool ChargeHead(size_t capacity);
  // CHeadShare::IOwner: from any thread.
  void HeadClosedForOthers() override;
  // On the loop, after HeadClosedForOthers: ends the read of the head, which
  // then answers 408, unless the head has come whole meanwhile.
  void StopReadingClosedHead();
  // The head is to be answered 408: its time is up, or its share of the
  // budget went to another source.
  bool HeadMustEnd() const { return m_headTimedOut || m_headShare.closedForOthers(); }
  // The read of a head ended with `ec`.
  void OnHeadReadError(boost::beast::error_code ec);
  // Answers a head that cannot be read with `status` and closes.
  void RefuseHead(boost::beast::http::status status);
  // Lets go of what was read and not used, and of the budget it held: the
  // connection answers a refusal and closes.
  void DropInput();
  void ParseHead();
  void OnHeader();
  void ReadBody();
  // Parses what was read of the body, then reads on until the request is
  // whole. A chunked body whose framing cannot end (a line ended by a bare
  // line feed, or longer than a head may be) is refused (400) at once.
  void ParseBody();
  void OnRequest(boost::beast::error_code ec);
  void OnReadError(boost::beast::error_code ec);
  // What the request's header alone decides: where its target leads, or
  // the answer it gets whatever its body.
  struct HeaderVerdict {
    enum class Kind {
      kRoute,          // served by `route`
      kServerOptions,  // OPTIONS "*": the server's own methods
      kRefuse,         // answered `refusal`, the connection closed after it when `close`
    };
    Kind kind = Kind::kRoute;
    boost::beast::http::status refusal = boost::beast::http::status::ok;
    bool close = false;
    Route route;
  };
  // Reads the method, target and Host of `header` (an absolute target is
  // brought to origin form there, its authority standing for Host) and
  // where its path leads in the site.
  HeaderVerdict JudgeHeader(boost::beast::http::request_header<>* header) const;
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
  void SendSimple(boost::beast::http::status status, bool close, bool linger, const char* allow = nullptr);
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

  IConnectionHost& m_host;
  CIoLoop& m_loop;
  boost::asio::ip::tcp::socket m_socket;
  // One timer per connection, moved only when the deadline comes closer
  // than where it is set: a request that moves the deadline later costs a
  // clock read, and the timer, once it fires, sets itself to the deadline
  // of that moment.
  boost::asio::steady_timer m_timer;
  std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
  std::chrono::steady_clock::time_point m_timerAt = std::chrono::steady_clock::time_point::max();
  boost::beast::flat_buffer m_buffer;
  CRequestHeadScanner m_head;  // where the head in m_buffer ends
  size_t m_headCharge = 0;     // bytes of the host's head budget asked for last (held unless closed for others)
  bool m_headTimedOut = false;  // the head's time ran out before it came whole
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
  Request m_request;
  bool m_haveRequest = false;  // m_request holds the current request (read whole)
  const CWebSite* const m_site;
  const std::string m_remoteAddress;
  CHeadShare m_headShare{m_remoteAddress, this};  // the head's share of the host's budget
  boost::asio::ip::address m_localAddress;  // the address the client connected to
  uint16_t m_localPort = 0;
  bool m_holdsSlot = true;  // counted in the server's slots until released
  // What the access log shows of the current request.
  std::string m_logMethod;
  std::string m_logTarget;
  unsigned m_logVersion = 11;
  std::string m_answerTail;  // what CompleteExtension is writing
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_HTTP_CONNECTION_H_
