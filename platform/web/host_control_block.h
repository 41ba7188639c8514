// webhost's side of the extension control block: the request as extensions
// see it (fields and server variables) and the framing of what they write.
//
// The extension decides the status and header lines; the host owns the
// framing. With a Content-Length line the body is sent as it is (and cut at
// that length); without one it is sent chunked to HTTP/1.1 browsers and
// delimited by closing the connection for HTTP/1.0 ones. Header lines that
// would change the framing (Transfer-Encoding, Connection, Keep-Alive) are
// dropped, and so is Date, which the host writes into every answer.
//
// A header that could carry text the extension never meant as a header of
// its own is refused whole: a CR, LF or NUL in the status or a redirect's
// address, and in the header lines a NUL, a CR or LF that does not end a
// line, a line that is no "name: value" field, or text after the blank line
// that ends them. Such text comes from stored data (an address with a line
// break in it) rather than from the extension's code, so none of it goes
// out: the answer becomes the host's 500 and a line in the log says why.
//
// An answer whose length is known (a Content-Length line, or no body at all)
// is gathered and leaves in one write when the call ends, or once it grows
// past kGatherLimitBytes; the host takes what is still unsent after
// Finish. A chunked or connection-delimited answer streams: each write
// reaches the browser before it returns, the header going out with the
// first piece of the body. A deferred call (BeginDeferred) and a call that
// runs on an I/O thread (GatherWholeAnswer) gather their whole answer,
// whatever its framing: the thread that finishes a deferred call, and an
// I/O thread, must never wait for a browser, so the host writes the answer
// when the call ends, as its loop's other writes, without blocking.
#ifndef VELMORA_PLATFORM_WEB_HOST_CONTROL_BLOCK_H_
#define VELMORA_PLATFORM_WEB_HOST_CONTROL_BLOCK_H_

#include <atomic>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/extension.h"

namespace velmora {

// Most of an answer gathered before it is written out.
inline constexpr size_t kGatherLimitBytes = 64 * 1024;

// Where the bytes of a response go: the connection, from a worker thread.
class IResponseChannel {
 public:
  virtual ~IResponseChannel() = default;
  // Sends `bytes` and returns once they are written; false when the
  // connection failed or the browser stopped reading.
  virtual bool WriteAndWait(std::string bytes) = 0;
};

// What the host knows of a request besides the message itself.
struct HostRequestInfo {
  std::string serverName;        // SERVER_NAME: the site's configured name
  uint16_t serverPort = 0;       // SERVER_PORT: the local port
  std::string applPhysicalPath;  // APPL_PHYSICAL_PATH, ending "/"
  std::string scriptName;        // SCRIPT_NAME: the path through the extension's name
  std::string pathInfo;          // PATH_INFO
  std::string remoteAddress;     // REMOTE_ADDR
  std::string remoteUser;        // REMOTE_USER; empty while no logon layer sets it
};

class CHostControlBlock final : public CExtensionControlBlock {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  // `request` and `channel` must outlive the block.
  CHostControlBlock(uint32_t connId, const Request& request, HostRequestInfo info,
                    IResponseChannel* channel);

  std::optional<std::string> GetServerVariable(std::string_view name) const override;
  bool SendResponseHeader(std::string_view status, std::string_view headerLines) override;
  bool SendRedirect(std::string_view url, std::string_view headerLines) override;
  bool WriteClient(std::string_view data) override;
  bool BeginDeferred() override;
  void DoneWithSession(uint32_t status) override;

  // The end of a deferred call, run once with the status DoneWithSession
  // gave, on the thread that calls DoneWithSession or ExtensionReturned,
  // whichever comes second. It may destroy the block: nothing of the block
  // is touched after it ran.
  using DeferredEnd = void (*)(void* context, uint32_t status);
  void SetDeferredEnd(DeferredEnd end, void* context) {
    m_deferredEnd = end;
    m_deferredEndContext = context;
  }
  bool Deferred() const { return m_deferred; }
  // For a deferred call, after HttpExtensionProc returned: the call ends
  // here (the deferred end runs) when DoneWithSession came already.
  void ExtensionReturned() { EndOneSide(); }

  // Keeps the whole answer for TakeUnsent; call before HttpExtensionProc.
  void GatherWholeAnswer() { m_gatherWhole = true; }

  // Ends the response after HttpExtensionProc returned `procStatus`: answers
  // "500 Internal Server Error" for HSE_STATUS_ERROR, or "200 OK" with an
  // empty body, when nothing was sent; otherwise ends the chunked body. What
  // is left to send stays for TakeUnsent.
  void Finish(uint32_t procStatus);

  // After Finish: the bytes the host still has to write, the end of the
  // answer; empty when everything went out (or the connection failed).
  std::string TakeUnsent() { return std::move(m_unsent); }
  // After Finish: whether the connection may carry the next request once
  // the unsent bytes are written.
  bool CanKeepAlive() const { return m_canKeepAlive; }
  int StatusCode() const { return m_statusCode; }
  // The body bytes of the answer, those still unsent included.
  uint64_t BodyBytes() const { return m_bodyBytes; }
  // The body bytes among the unsent ones: what the access log leaves out
  // when writing them fails.
  uint64_t UnsentBodyBytes() const { return m_unsentBodyBytes; }

 private:
  enum class Framing { kLength, kChunked, kClose, kNone };

  // SendResponseHeader without the check for an earlier refusal, which the
  // host's own 500 must pass.
  bool WriteHeader(std::string_view status, std::string_view headerLines);
  // Refuses the answer's header for `fault`, logging it with `text`; false.
  bool RefuseHeader(const char* fault, std::string_view text);
  // Adds body or framing bytes (`bodyBytes` of them body) to the answer and
  // writes what is gathered when the answer streams or the gathered bytes
  // pass the limit; remembers a failure so later writes fail at once.
  bool Send(std::string_view bytes, uint64_t bodyBytes);
  // Writes the gathered bytes now.
  bool Flush();
  bool Streams() const { return m_framing == Framing::kChunked || m_framing == Framing::kClose; }
  // One of the two events a deferred call waits for (HttpExtensionProc's
  // return, DoneWithSession); the second runs the deferred end.
  void EndOneSide();

  const Request& m_request;
  const HostRequestInfo m_info;
  IResponseChannel* const m_channel;

  bool m_gatherWhole = false;
  bool m_headerSent = false;
  bool m_refused = false;        // a header was refused: nothing more goes out until Finish
  bool m_failed = false;         // a write failed, or the body overran its length
  bool m_channelFailed = false;  // the connection failed: nothing more can be sent
  std::string m_unsent;          // gathered bytes not yet written
  uint64_t m_unsentBodyBytes = 0;
  Framing m_framing = Framing::kNone;
  bool m_keepAliveHeader = false;  // what the header promised the browser
  std::optional<uint64_t> m_declaredLength;
  int m_statusCode = 0;
  uint64_t m_bodyBytes = 0;
  bool m_canKeepAlive = false;

  bool m_deferred = false;                   // set on the worker, before any other thread sees the block
  std::atomic<int> m_sidesToEnd{2};          // of a deferred call: the return and DoneWithSession
  std::atomic<uint32_t> m_doneStatus{HSE_STATUS_ERROR};
  DeferredEnd m_deferredEnd = nullptr;
  void* m_deferredEndContext = nullptr;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_HOST_CONTROL_BLOCK_H_
