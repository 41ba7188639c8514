// The interface between the web host (webhost) and its extensions.
//
// An extension is a shared library that exports three C entry points:
//
//   bool     GetExtensionVersion(velmora::CExtensionVersion* pVersion);
//   uint32_t HttpExtensionProc(velmora::CExtensionControlBlock* pECB);
//   bool     TerminateExtension(uint32_t dwFlags);
//
// The host loads the library on the first request for it and calls
// GetExtensionVersion once; a library that answers false is not used. Every
// request for the extension then becomes one HttpExtensionProc call with the
// request's control block; calls run any number at once, on the host's
// worker threads, where they may block (the administration's talk to the
// database), or, for the extensions whose calls only wait for the service's
// answer from memory (delivery and counting), on the I/O thread that read
// the request. When the host stops it lets running calls finish, deferred
// ones until they are done, calls TerminateExtension once and unloads the
// library.
//
// Host and extensions are built by the same compiler from this tree, so the
// control block is a C++ interface rather than a C struct: the request fields
// are plain members, the operations virtual functions that the host (or a
// test double) implements.
#ifndef VELMORA_PLATFORM_WEB_EXTENSION_H_
#define VELMORA_PLATFORM_WEB_EXTENSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Version of this interface, reported by every extension.
inline constexpr uint32_t HSE_VERSION_MAJOR = 4;
inline constexpr uint32_t HSE_VERSION_MINOR = 0;
inline constexpr uint32_t HSE_VERSION = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;

// Results of HttpExtensionProc. The host keeps the connection open after
// either success when the response allows it; after HSE_STATUS_ERROR it sends
// "500 Internal Server Error" if nothing was sent yet, otherwise it closes the
// connection so the browser sees a cut answer rather than a complete one.
inline constexpr uint32_t HSE_STATUS_SUCCESS = 1;
inline constexpr uint32_t HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2;
inline constexpr uint32_t HSE_STATUS_PENDING = 3;  // answered later: BeginDeferred
inline constexpr uint32_t HSE_STATUS_ERROR = 4;

// Flag of TerminateExtension: the host unloads the library whatever it answers.
inline constexpr uint32_t HSE_TERM_MUST_UNLOAD = 1;

// Longest description, terminating zero included.
inline constexpr size_t kExtensionDescriptionSize = 256;

struct CExtensionVersion {
  uint32_t m_dwExtensionVersion = 0;                  // HSE_VERSION
  char m_szDescription[kExtensionDescriptionSize] = {};  // zero-terminated
};

// One request as an extension sees it. Owned by the host; valid only during
// the HttpExtensionProc call it is passed to. Used by one thread at a time.
class CExtensionControlBlock {
 public:
  CExtensionControlBlock() = default;
  CExtensionControlBlock(const CExtensionControlBlock&) = delete;
  CExtensionControlBlock& operator=(const CExtensionControlBlock&) = delete;
  virtual ~CExtensionControlBlock() = default;

  // Request fields, filled by the host before the call.
  uint32_t m_connId = 0;       // unique among the requests running at a time, never 0
  std::string m_method;        // "GET", "POST", ...
  std::string m_queryString;   // text after the first "?" of the address, not decoded
  std::string m_pathInfo;      // decoded path after the extension's name, often empty
  std::string m_contentType;   // the request's Content-Type, empty when none
  std::string m_body;          // the whole request body (the host bounds its size)

  // The value of a server variable: REQUEST_METHOD, QUERY_STRING, PATH_INFO,
  // SCRIPT_NAME, SERVER_NAME, SERVER_PORT, APPL_PHYSICAL_PATH, REMOTE_ADDR,
  // REMOTE_USER, CONTENT_TYPE, CONTENT_LENGTH, or HTTP_<HEADER> for any request
  // header (upper case, "-" as "_"; a header whose name holds "_" has no
  // variable). nullopt when the variable does not exist (for example a
  // header the request did not carry).
  virtual std::optional<std::string> GetServerVariable(std::string_view name) const = 0;

  // Sends the status line and header block at once. `status` is "200 OK",
  // "302 Redirect" and the like; `headerLines` holds lines ending "\r\n"
  // ("Pragma: No-cache\r\n..."); an empty line ends them. Without a
  // Content-Length line the body that follows is sent chunked. False when a
  // header was already sent, the status is malformed or the browser is gone.
  // A CR, LF or NUL anywhere but at the end of a header line also answers
  // false, and the request then gets 500 whatever the extension does next.
  virtual bool SendResponseHeader(std::string_view status, std::string_view headerLines) = 0;

  // Sends "302 Redirect" with `headerLines` (as SendResponseHeader takes
  // them) and a Location line for `url`; a body may follow with WriteClient.
  // False when a header was already sent; an address with a CR, LF or NUL in
  // it is refused as a header line would be (500).
  virtual bool SendRedirect(std::string_view url, std::string_view headerLines) = 0;

  // Writes body bytes to the browser before returning (sending "200 OK" with
  // no header lines first when no header was sent). False once the browser is
  // gone or stops reading; later writes then fail too.
  virtual bool WriteClient(std::string_view data) = 0;

  // Answering later, from another thread, so that a call that waits for
  // something slow holds no worker: the extension calls BeginDeferred before
  // another thread may touch the block, HttpExtensionProc returns
  // HSE_STATUS_PENDING, and that thread answers and calls DoneWithSession.
  // From BeginDeferred on, writes are gathered and leave when the session is
  // done, written by the host, so the answering thread never waits for the
  // browser. False, and nothing changes, when the header was sent already
  // or the host cannot defer.
  virtual bool BeginDeferred() { return false; }
  // Ends a deferred call, once, from any thread, with HSE_STATUS_SUCCESS or
  // HSE_STATUS_ERROR (as HttpExtensionProc would have returned it). The
  // block may be gone when it returns.
  virtual void DoneWithSession(uint32_t /*status*/) {}
};

// Entry points, as the host looks them up with dlsym.
using GetExtensionVersionFn = bool (*)(CExtensionVersion* pVersion);
using HttpExtensionProcFn = uint32_t (*)(CExtensionControlBlock* pECB);
using TerminateExtensionFn = bool (*)(uint32_t dwFlags);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_EXTENSION_H_
