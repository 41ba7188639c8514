// webhost's side of the extension control block: the request as extensions
// see it (fields and server variables) and the framing of what they write.
//
// The extension decides the status and header lines; the host owns the
// framing. With a Content-Length line the body is sent as it is (and cut at
// that length); without one it is sent chunked to HTTP/1.1 browsers and
// delimited by closing the connection for HTTP/1.0 ones. Header lines that
// would change the framing (Transfer-Encoding, Connection, Keep-Alive) are
// dropped, and header text is split at every line break, so an extension
// cannot inject a header or a second response.
#ifndef VELMORA_PLATFORM_WEB_HOST_CONTROL_BLOCK_H_
#define VELMORA_PLATFORM_WEB_HOST_CONTROL_BLOCK_H_

#include <boost/beast/http.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/extension.h"

namespace velmora {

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
  bool SendRedirect(std::string_view url) override;
  bool WriteClient(std::string_view data) override;

  // Ends the response after HttpExtensionProc returned `procStatus`: sends
  // "500 Internal Server Error" for HSE_STATUS_ERROR, or "200 OK" with an
  // empty body, when nothing was sent; otherwise ends the chunked body.
  void Finish(uint32_t procStatus);

  // After Finish: whether the connection may carry the next request.
  bool CanKeepAlive() const { return m_canKeepAlive; }
  int StatusCode() const { return m_statusCode; }
  uint64_t BodyBytes() const { return m_bodyBytes; }

 private:
  enum class Framing { kLength, kChunked, kClose, kNone };

  // Sends bytes; remembers a failure so later writes fail at once.
  bool Send(std::string bytes);

  const Request& m_request;
  const HostRequestInfo m_info;
  IResponseChannel* const m_channel;

  bool m_headerSent = false;
  bool m_failed = false;         // a write failed, or the body overran its length
  Framing m_framing = Framing::kNone;
  bool m_keepAliveHeader = false;  // what the header promised the browser
  std::optional<uint64_t> m_declaredLength;
  int m_statusCode = 0;
  uint64_t m_bodyBytes = 0;
  bool m_canKeepAlive = false;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_HOST_CONTROL_BLOCK_H_
