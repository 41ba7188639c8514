#include "platform/web/http_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <ctime>
#include <span>
#include <utility>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "platform/web/access_log.h"
#include "platform/web/connection_host.h"
#include "platform/web/http_answers.h"
#include "platform/web/http_framing.h"
#include "platform/web/io_loop.h"
#include "platform/web/request_head.h"
#include "platform/web/request_target.h"
#include "platform/web/site_names.h"

namespace velmora {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// The most of a body read at once.
constexpr size_t kBodyPieceBytes = 64 * 1024;
// How long a connection refused for its size may go on sending before it is
// closed; reading that data lets the browser see the refusal instead of a reset.
constexpr std::chrono::seconds kLingerTime{2};

}  // namespace

CHttpConnection::CHttpConnection(IConnectionHost& host, CIoLoop& loop, tcp::socket socket, std::string remoteAddress,
                                 const CWebSite* site)
    : m_host(host),
      m_loop(loop),
      m_socket(std::move(socket)),
      m_timer(m_socket.get_executor()),
      m_site(site),
      m_remoteAddress(std::move(remoteAddress)) {
  beast::error_code ec;
  const tcp::endpoint local = m_socket.local_endpoint(ec);
  if (!ec) {
    m_localAddress = local.address();
    m_localPort = local.port();
  }
  // Streamed pieces must leave at once, not wait for the previous one's ACK.
  m_socket.set_option(tcp::no_delay(true), ec);
}

CHttpConnection::~CHttpConnection() {
  ChargeHead(0);
  ReleaseSlot();
  m_host.Forget(this);
}

void CHttpConnection::Start() {
  net::dispatch(m_socket.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
}

void CHttpConnection::OnServerStop() {
  assert(m_loop.RunsOnThisThread());
  beast::error_code ec;
  if (is_linked()) m_socket.cancel(ec);  // waiting for a request
}

void CHttpConnection::Evict() {
  assert(m_loop.RunsOnThisThread());
  LeaveIdle();
  // The slot goes to the new connection now, not when this one's handler
  // has run: the descriptor is closed here.
  ReleaseSlot();
  beast::error_code ec;
  m_socket.close(ec);  // the read under way ends as aborted and closes the connection
}

void CHttpConnection::LeaveIdle() {
  if (is_linked()) unlink();
}

void CHttpConnection::ReleaseSlot() {
  if (std::exchange(m_holdsSlot, false)) m_host.ReleaseSlot(m_remoteAddress);
}

void CHttpConnection::ReadRequest() {
  if (m_host.Stopping()) return Close();
  m_headShare.NextHead();
  m_headTimedOut = false;
  m_parser.emplace();
  m_parser->header_limit(kMaxRequestHeadBytes);
  m_parser->body_limit(kMaxRequestBodyBytes);
  m_head.Reset();
  m_haveRequest = false;
  m_logMethod.clear();
  m_logTarget.clear();
  // What a request with a large head or a body left is not kept for the
  // next one, which most likely needs no more than the allowance.
  if (m_buffer.capacity() > CHeadBudget::kOwnBytes) m_buffer.shrink_to_fit();
  m_loop.idle().push_back(*this);
  // One deadline for the whole head, however it is sent: a client that
  // sends it a byte at a time does not keep the connection longer.
  Bound(m_host.options().ioTimeout);
  if (!ChargeHead(m_buffer.capacity())) return RefuseHead(http::status::service_unavailable);
  ScanHead();
}

void CHttpConnection::ScanHead() {
  if (HeadMustEnd()) return RefuseHead(http::status::request_timeout);
  const auto received = m_buffer.data();
  switch (m_head.Scan(std::string_view(static_cast<const char*>(received.data()), received.size()))) {
    case CRequestHeadScanner::Result::kComplete:
      return ParseHead();
    case CRequestHeadScanner::Result::kTooLarge:
      return RefuseHead(m_head.inRequestLine() ? http::status::uri_too_long
                                               : http::status::request_header_fields_too_large);
    case CRequestHeadScanner::Result::kMore:
      break;
  }
  // A connection holds no buffer until its client sends: a crowd of
  // connections that send nothing costs no memory for heads.
  if (m_buffer.capacity() == 0) {
    return m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->OnHeadReadError(ec);
      self->ReadHeadPiece();
    });
  }
  ReadHeadPiece();
}

void CHttpConnection::ReadHeadPiece() {
  // The next piece goes where the buffer has room; a full buffer grows, by
  // doubling, on the budget for heads beyond the connection's own bytes.
  // Nothing beyond the largest head is read: what follows a head (its body,
  // or the next request) waits in the socket until the head is parsed.
  const size_t held = m_buffer.size();
  if (m_buffer.capacity() == held) {
    const size_t grown = std::max(2 * held, CHeadBudget::kOwnBytes);
    if (!ChargeHead(grown)) {
      return RefuseHead(m_headShare.closedForOthers() ? http::status::request_timeout
                                                      : http::status::service_unavailable);
    }
    m_buffer.reserve(grown);  // exactly: the buffer doubles at least
    assert(m_buffer.capacity() == grown);
  }
  const size_t room = std::min(m_buffer.capacity(), kMaxRequestHeadBytes) - held;
  m_socket.async_read_some(m_buffer.prepare(room), [self = shared_from_this()](beast::error_code ec, size_t bytes) {
    if (ec) return self->OnHeadReadError(ec);
    self->m_buffer.commit(bytes);
    self->ScanHead();
  });
}

void CHttpConnection::OnHeadReadError(beast::error_code ec) {
  if (HeadMustEnd()) return RefuseHead(http::status::request_timeout);
  LeaveIdle();
  OnReadError(ec);
}

bool CHttpConnection::ChargeHead(size_t capacity) {
  const size_t charge = capacity > CHeadBudget::kOwnBytes ? capacity - CHeadBudget::kOwnBytes : 0;
  // A connection that asked for nothing holds nothing: a head within its
  // own bytes never takes the budget's lock.
  if (charge == m_headCharge) return true;
  if (!m_host.headBudget().Hold(&m_headShare, charge)) return false;
  m_headCharge = charge;
  return true;
}

void CHttpConnection::HeadClosedForOthers() {
  net::post(m_loop.context(), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->StopReadingClosedHead();
  });
}

void CHttpConnection::StopReadingClosedHead() {
  // The read under way ends as aborted, and its handler answers 408.
  beast::error_code ec;
  if (is_linked() && m_headShare.closedForOthers()) m_socket.cancel(ec);
}

void CHttpConnection::RefuseHead(http::status status) {
  LeaveIdle();
  DropInput();
  SendSimple(status, true, true);
}

void CHttpConnection::DropInput() {
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  ChargeHead(0);
}

void CHttpConnection::ParseHead() {
  LeaveIdle();
  beast::error_code ec;
  const size_t used = m_parser->put(net::buffer(m_buffer.data().data(), m_head.headBytes()), ec);
  if (!ec && !m_parser->is_header_done()) ec = http::error::partial_message;
  if (ec) return OnReadError(ec);
  m_buffer.consume(used);
  // The head is whole: what it held beyond the connection's own bytes goes
  // back, to the budget and to the system, before the request goes on.
  if (m_headCharge > 0) m_buffer.shrink_to_fit();
  ChargeHead(0);
  OnHeader();
}

void CHttpConnection::OnHeader() {
  auto& header = m_parser->get();
  m_logMethod.assign(header.method_string());
  m_logTarget.assign(header.target());
  m_logVersion = header.version() >= 11 ? 11 : 10;
  if (m_head.folded()) return SendSimple(http::status::bad_request, true, true);
  switch (FramingOf(header)) {
    case BodyFraming::kKnown:
      break;
    case BodyFraming::kUnknownEnd:
      return SendSimple(http::status::bad_request, true, true);
    case BodyFraming::kUnknownCoding:
      return SendSimple(http::status::not_implemented, true, true);
  }
  if (!HasValidHost(header)) return SendSimple(http::status::bad_request, true, true);
  if (ExpectsContinue(header) && !m_parser->is_done()) {
    // The browser sends the body only once told to: a request that its
    // header refuses already (a Host this site does not answer to) is
    // answered now, and its body never asked for.
    const HeaderVerdict verdict = JudgeHeader(&header);
    if (verdict.kind == HeaderVerdict::Kind::kRefuse) return SendSimple(verdict.refusal, true, true);
    Bound(m_host.options().ioTimeout);
    net::async_write(m_socket, net::buffer(kContinue.data(), kContinue.size()),
                     [self = shared_from_this()](beast::error_code writeError, size_t) {
                       if (writeError) return self->Close();
                       self->ReadBody();
                     });
    return;
  }
  ReadBody();
}

void CHttpConnection::ReadBody() {
  Bound(m_host.options().ioTimeout);
  // What came is parsed as far as it goes, so that what is left unparsed is
  // only a line of a chunked body's framing that has not ended.
  m_parser->eager(true);
  ParseBody();
}

void CHttpConnection::ParseBody() {
  if (m_buffer.size() > 0 && !m_parser->is_done()) {
    beast::error_code ec;
    m_buffer.consume(m_parser->put(m_buffer.data(), ec));
    if (ec && ec != http::error::need_more) return OnRequest(ec);
  }
  if (m_parser->is_done()) return OnRequest({});
  const auto unparsed = m_buffer.data();
  if (m_parser->chunked() &&
      !IsChunkFramingSoFar(std::string_view(static_cast<const char*>(unparsed.data()), unparsed.size()))) {
    DropInput();
    return SendSimple(http::status::bad_request, true, true);
  }
  m_socket.async_read_some(m_buffer.prepare(beast::read_size(m_buffer, kBodyPieceBytes)),
                           [self = shared_from_this()](beast::error_code ec, size_t bytes) {
                             if (ec) return self->OnRequest(ec);
                             self->m_buffer.commit(bytes);
                             self->ParseBody();
                           });
}

void CHttpConnection::OnRequest(beast::error_code ec) {
  if (ec) return OnReadError(ec);
  m_request = m_parser->release();
  m_haveRequest = true;
  Dispatch();
}

void CHttpConnection::OnReadError(beast::error_code ec) {
  const auto received = m_buffer.data();
  const std::span<char> unread(static_cast<char*>(received.data()), received.size());
  if (ReadLaterMinorVersionAs11(ec, unread)) return ReadRequest();
  const std::optional<http::status> refusal =
      RefusalOfReadError(ec, std::string_view(unread.data(), unread.size()));
  if (!refusal) return Close();
  DropInput();
  SendSimple(*refusal, true, true);
}

CHttpConnection::HeaderVerdict CHttpConnection::JudgeHeader(http::request_header<>* header) const {
  const auto refuse = [](http::status status, bool close) {
    HeaderVerdict verdict;
    verdict.kind = HeaderVerdict::Kind::kRefuse;
    verdict.refusal = status;
    verdict.close = close;
    return verdict;
  };
  // Beast knows the registered methods, in their exact case.
  if (header->method() == http::verb::unknown) return refuse(http::status::not_implemented, false);
  switch (TakeOriginForm(header)) {
    case TargetForm::kPath:
      break;
    case TargetForm::kServer: {
      HeaderVerdict verdict;
      verdict.kind = HeaderVerdict::Kind::kServerOptions;
      return verdict;
    }
    case TargetForm::kInvalid:
      return refuse(http::status::bad_request, true);
  }
  // An empty Host names no host (RFC 9112 3.2); anything else must be a
  // host and a port, whatever the parser let through ("a b", "a@b").
  const std::string_view host = (*header)[http::field::host];
  if (!host.empty() && !IsValidAuthority(host)) return refuse(http::status::bad_request, true);
  const std::string_view target = header->target();
  std::string path;
  // A malformed escape and a path that climbs out of the site are refused
  // alike, without telling which.
  if (!NormalizeUrlPath(target.substr(0, target.find('?')), &path)) return refuse(http::status::not_found, false);
  HeaderVerdict verdict;
  verdict.route = RouteRequest(*m_site, path);
  const Route& route = verdict.route;
  const bool anyNameRoute = route.kind != RouteKind::kExtension || kExtensionLibraries[route.extension].anyName;
  if (!ServesHost(*m_site, host, m_localAddress, anyNameRoute)) return refuse(http::status::misdirected_request, false);
  return verdict;
}

void CHttpConnection::Dispatch() {
  const HeaderVerdict verdict = JudgeHeader(&m_request);
  switch (verdict.kind) {
    case HeaderVerdict::Kind::kRoute:
      break;
    case HeaderVerdict::Kind::kServerOptions:
      return Write(MakeServerOptionsAnswer({m_request.version(), m_request.keep_alive(), false}), 200, 0, false);
    case HeaderVerdict::Kind::kRefuse:
      return SendSimple(verdict.refusal, verdict.close, false);
  }
  const Route& route = verdict.route;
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

void CHttpConnection::ServeStatic(const Route& route) {
  const http::verb method = m_request.method();
  if (method != http::verb::get && method != http::verb::head) {
    return SendSimple(http::status::method_not_allowed, false, false, "GET, HEAD");
  }
  CStaticFileCache* const cache = m_loop.FileCache(route.dir);
  CachedStaticFile cached;
  if (method == http::verb::get && cache != nullptr && cache->Find(route.relativePath, &cached)) {
    return SendCachedFile(std::move(cached));
  }
  const CStaticDirectory* const dir = m_host.StaticDirectory(route.dir);
  OpenStaticFile file;
  if (dir == nullptr ||
      !dir->Open(route.relativePath, route.dir->m_enableDefaultDoc, route.dir->m_defaultDocs, &file)) {
    return SendSimple(http::status::not_found, false, false);
  }
  const AnsweredRequest answered{m_request.version(), m_request.keep_alive(), method == http::verb::head};
  if (answered.head) return Write(MakeFileHeadAnswer(file, answered), 200, 0, false);
  if (cache != nullptr && cache->Keep(route.relativePath, file, &cached)) {
    return SendCachedFile(std::move(cached));
  }
  uint64_t size = 0;
  std::shared_ptr<FileAnswer> response = MakeFileAnswer(&file, answered, &size);
  if (response == nullptr) return SendSimple(http::status::not_found, false, false);
  Write(std::move(response), 200, size, false);
}

void CHttpConnection::SendCachedFile(CachedStaticFile file) {
  const uint64_t size = file.content->size();
  Write(MakeCachedFileAnswer(std::move(file), AnsweredRequest{m_request.version(), m_request.keep_alive(), false}),
        200, size, false);
}

void CHttpConnection::StartExtension(const Route& route) {
  Unbounded();  // no limit while the call waits for a worker or runs: the client waits on us
  auto call = std::make_shared<ExtensionCall>();
  call->connection = shared_from_this();
  call->work = net::prefer(m_socket.get_executor(), net::execution::outstanding_work.tracked);
  call->extension = route.extension;
  call->serviceBudget = m_host.options().serviceCallDeadline;
  call->connId = m_host.NextConnId();
  HostRequestInfo& info = call->info;
  info.serverName = m_site->m_serverName;
  info.serverPort = m_localPort;
  info.applPhysicalPath = ApplicationPhysicalPath(*m_site, *route.dir);
  if (info.applPhysicalPath.empty() || info.applPhysicalPath.back() != '/') info.applPhysicalPath += '/';
  info.scriptName = route.scriptName;
  info.pathInfo = route.pathInfo;
  info.remoteAddress = m_remoteAddress;
  const size_t extension = static_cast<size_t>(route.extension);
  // A short call runs here, on a fiber of the loop (on the workers only
  // when no stack can be had for it).
  if (m_host.options().extensionPools[extension].onLoop &&
      RunExtensionCallOnLoop(&m_host.loader(), &m_loop.fibers(), call)) {
    return;
  }
  // Until a worker takes the call the connection is not read: a crowd of
  // requests waits in the clients' sockets rather than being refused.
  if (!SubmitExtensionCall(&m_host.loader(), &m_host.pool(extension), std::move(call))) {
    SendSimple(http::status::service_unavailable, false, false);
  }
}

void CHttpConnection::FailExtension() {
  assert(m_loop.RunsOnThisThread());
  SendSimple(http::status::internal_server_error, true, false);
}

void CHttpConnection::SendSimple(http::status status, bool close, bool linger, const char* allow) {
  // What is known of the request: all of it, its header, or nothing.
  const Request* known = nullptr;
  if (m_haveRequest) {
    known = &m_request;
  } else if (m_parser && m_parser->is_header_done()) {
    known = &m_parser->get();
  }
  AnsweredRequest answered;
  if (known != nullptr) answered = {known->version(), !close && known->keep_alive(), known->method() == http::verb::head};
  std::shared_ptr<SimpleAnswer> response = MakeSimpleAnswer(status, answered, allow);
  const uint64_t bodyBytes = response->body().size();
  Write(std::move(response), static_cast<int>(status), bodyBytes, linger);
}

template <class Message>
void CHttpConnection::Write(std::shared_ptr<Message> message, int status, uint64_t bodyBytes, bool linger) {
  Bound(m_host.options().ioTimeout);
  const bool keepAlive = message->keep_alive();
  auto& ref = *message;
  http::async_write(m_socket, ref,
                    [self = shared_from_this(), message = std::move(message), status, bodyBytes, keepAlive,
                     linger](beast::error_code ec, size_t) {
                      self->LogRequest(status, ec ? 0 : bodyBytes);
                      self->AfterResponse(keepAlive && !ec, linger && !ec);
                    });
}

void CHttpConnection::AfterResponse(bool keepAlive, bool linger) {
  if (linger) return LingeringClose();
  if (!keepAlive) return Close();
  ReadRequest();
}

bool CHttpConnection::WriteAndWait(std::string bytes) {
  std::string_view rest(bytes);
  const auto deadline = std::chrono::steady_clock::now() + m_host.options().ioTimeout;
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

bool CHttpConnection::SendWithoutWaiting(std::string_view* bytes) {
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

void CHttpConnection::CompleteExtension(std::string unsent, ExtensionOutcome outcome, bool onLoop) {
  assert(!onLoop || m_loop.RunsOnThisThread());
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

void CHttpConnection::WriteExtensionAnswer(std::string unsent, const ExtensionOutcome& outcome, bool onLoop) {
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

void CHttpConnection::FinishExtensionAnswer(std::string unsent, const ExtensionOutcome& outcome, bool failed) {
  if (failed) {
    LogRequest(outcome.status, outcome.bodyBytes - outcome.unsentBodyBytes);
    return AfterResponse(false, false);
  }
  if (unsent.empty()) {
    LogRequest(outcome.status, outcome.bodyBytes);
    return AfterResponse(outcome.keepAlive, false);
  }
  m_answerTail = std::move(unsent);
  Bound(m_host.options().ioTimeout);
  net::async_write(m_socket, net::buffer(m_answerTail),
                   [self = shared_from_this(), outcome](beast::error_code ec, size_t) {
                     self->m_answerTail.clear();
                     self->LogRequest(outcome.status,
                                      ec ? outcome.bodyBytes - outcome.unsentBodyBytes : outcome.bodyBytes);
                     self->AfterResponse(outcome.keepAlive && !ec, false);
                   });
}

void CHttpConnection::LogRequest(int status, uint64_t bodyBytes) {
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
  if (m_host.accessLog().Append(entry)) {
    net::post(m_socket.get_executor(), [log = &m_host.accessLog()] { log->Flush(); });
  }
}

void CHttpConnection::Close() {
  // The slot goes now, not when the last handler lets the connection go: a
  // client that comes back at once finds its room.
  ReleaseSlot();
  beast::error_code ec;
  m_socket.shutdown(tcp::socket::shutdown_send, ec);
  m_socket.close(ec);
  m_timer.cancel();
}

void CHttpConnection::LingeringClose() {
  beast::error_code ec;
  m_socket.shutdown(tcp::socket::shutdown_send, ec);
  Bound(kLingerTime);
  DrainInput();
}

void CHttpConnection::DrainInput() {
  m_socket.async_read_some(m_loop.DiscardBuffer(), [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return self->Close();
    self->DrainInput();
  });
}

void CHttpConnection::Bound(std::chrono::steady_clock::duration timeout) {
  m_deadline = std::chrono::steady_clock::now() + timeout;
  if (m_deadline >= m_timerAt) return;  // the timer fires sooner and then moves on to it
  m_timerAt = m_deadline;
  m_timer.expires_at(m_timerAt);  // a wait already set ends as aborted
  WaitForDeadline();
}

void CHttpConnection::Unbounded() { m_deadline = std::chrono::steady_clock::time_point::max(); }

void CHttpConnection::WaitForDeadline() {
  // A weak reference: a connection that ended goes at once, not at its deadline.
  m_timer.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->OnDeadlineTimer();
  });
}

void CHttpConnection::OnDeadlineTimer() {
  m_timerAt = std::chrono::steady_clock::time_point::max();
  if (m_deadline == std::chrono::steady_clock::time_point::max()) return;
  if (m_deadline <= std::chrono::steady_clock::now()) {
    beast::error_code ec;
    if (is_linked() && m_buffer.size() > 0) {
      // A head that has begun and not come whole in its time: the read
      // under way ends as aborted and its handler answers 408. A connection
      // that has sent nothing of its next request is closed without a
      // word: a 408 there would be taken, by a browser that sends its next
      // request just then, for the answer to it.
      m_headTimedOut = true;
      m_socket.cancel(ec);
      return;
    }
    // The I/O under way ends as aborted and its handler closes the connection.
    ReleaseSlot();
    m_socket.close(ec);
    return;
  }
  m_timerAt = m_deadline;
  m_timer.expires_at(m_timerAt);
  WaitForDeadline();
}


}  // namespace velmora
