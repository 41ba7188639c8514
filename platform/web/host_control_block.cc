#include "platform/web/host_control_block.h"

#include <cstdio>
#include <utility>

#include "platform/log/platform_log.h"
#include "platform/text/ascii_text.h"
#include "platform/text/http_token.h"
#include "platform/text/log_text.h"
#include "platform/web/http_date.h"

namespace velmora {

namespace http = boost::beast::http;

namespace {

// "302 Redirect" -> 302, "Redirect". The reason may be left out.
bool ParseStatus(std::string_view status, int* code, std::string* reason) {
  if (status.size() < 3) return false;
  int value = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (status[i] < '0' || status[i] > '9') return false;
    value = value * 10 + (status[i] - '0');
  }
  if (value < 200 || value > 599) return false;
  std::string_view rest = status.substr(3);
  if (!rest.empty() && rest.front() != ' ') return false;
  rest = TrimBlanks(rest);
  for (char c : rest) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  *code = value;
  *reason = rest.empty() ? std::string(http::obsolete_reason(static_cast<http::status>(value)))
                         : std::string(rest);
  return true;
}

bool ParseLength(std::string_view text, uint64_t* length) {
  text = TrimBlanks(text);
  if (text.empty() || text.size() > 18) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *length = value;
  return true;
}

bool HoldsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Whether the header `name` is the one an HTTP_ variable names as
// `variable` ("user-agent" is "USER_AGENT"). A name that holds "_" is no
// variable's: "Sec_Fetch_Site" would read as HTTP_SEC_FETCH_SITE beside the
// browser's own Sec-Fetch-Site, and let any page speak for the browser in
// the checks that read it. Such headers are left out, as proxies drop them.
// Compared in place: the extension asks for a header or two on every
// request, and each question walks all of the request's headers.
bool HeaderIsVariable(std::string_view name, std::string_view variable) {
  if (name.size() != variable.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '_' || (name[i] == '-' ? '_' : UpperAscii(name[i])) != variable[i]) return false;
  }
  return true;
}

// Appends an extension's header lines to `head`. The host owns the framing
// and the date: Content-Length goes to *declaredLength, Transfer-Encoding,
// Connection, Keep-Alive and Date are dropped. Returns why the block cannot
// go out at all, or null. Lines end "\r\n" (the last one may lack it) and
// a blank line ends the block; any other line break, a NUL, a line that is
// no "name: value" field, or text after the blank line would write header
// lines the extension never meant, or a second answer, into the stream.
const char* AppendHeaderFields(std::string_view lines, std::string* head, std::optional<uint64_t>* declaredLength) {
  if (lines.find('\0') != std::string_view::npos) return "a NUL in the header";
  while (!lines.empty()) {
    const size_t end = lines.find_first_of("\r\n");
    const std::string_view line = lines.substr(0, end);
    if (end == std::string_view::npos) {
      lines = {};
    } else if (lines.compare(end, 2, "\r\n") != 0) {
      return "a line break that does not end a header line";
    } else {
      lines.remove_prefix(end + 2);
    }
    if (line.empty()) {
      if (!lines.empty()) return "text after the blank line that ends the header";
      break;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsHttpToken(line.substr(0, colon))) return "a line that is no header field";
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Length")) {
      uint64_t length = 0;
      if (ParseLength(value, &length)) *declaredLength = length;
      continue;
    }
    if (EqualsNoCase(name, "Transfer-Encoding") || EqualsNoCase(name, "Connection") ||
        EqualsNoCase(name, "Keep-Alive") || EqualsNoCase(name, "Date")) {
      continue;
    }
    head->append(name).append(": ").append(value).append("\r\n");
  }
  return nullptr;
}

constexpr std::string_view kErrorPage =
    "<HTML><HEAD><TITLE>500 Internal Server Error</TITLE></HEAD><BODY><H1>Internal Server "
    "Error</H1><P>The extension could not answer the request.</P></BODY></HTML>";

}  // namespace

CHostControlBlock::CHostControlBlock(uint32_t connId, const Request& request, HostRequestInfo info,
                                     IResponseChannel* channel)
    : m_request(request), m_info(std::move(info)), m_channel(channel) {
  m_connId = connId;
  m_method = std::string(request.method_string());
  const std::string_view target = request.target();
  const size_t question = target.find('?');
  if (question != std::string_view::npos) m_queryString = std::string(target.substr(question + 1));
  m_pathInfo = m_info.pathInfo;
  m_contentType = std::string(request[http::field::content_type]);
  m_body = request.body();
}

std::optional<std::string> CHostControlBlock::GetServerVariable(std::string_view name) const {
  const std::string upper = ToUpperAscii(name);
  if (upper.size() > 5 && upper.compare(0, 5, "HTTP_") == 0) {
    const std::string_view header = std::string_view(upper).substr(5);
    const char* separator = header == "COOKIE" ? "; " : ", ";
    std::optional<std::string> value;
    for (const auto& field : m_request) {
      if (!HeaderIsVariable(field.name_string(), header)) continue;
      if (value.has_value()) {
        value->append(separator);
      } else {
        value.emplace();
      }
      value->append(field.value());
    }
    return value;
  }
  if (upper == "REQUEST_METHOD") return m_method;
  if (upper == "QUERY_STRING") return m_queryString;
  if (upper == "PATH_INFO") return m_info.pathInfo;
  if (upper == "SCRIPT_NAME") return m_info.scriptName;
  if (upper == "SERVER_NAME") return m_info.serverName;
  if (upper == "SERVER_PORT") return std::to_string(m_info.serverPort);
  if (upper == "APPL_PHYSICAL_PATH") return m_info.applPhysicalPath;
  if (upper == "REMOTE_ADDR") return m_info.remoteAddress;
  if (upper == "REMOTE_USER") return m_info.remoteUser;
  if (upper == "CONTENT_TYPE") return m_contentType;
  if (upper == "CONTENT_LENGTH") return std::to_string(m_body.size());
  return std::nullopt;
}

bool CHostControlBlock::SendResponseHeader(std::string_view status, std::string_view headerLines) {
  if (m_refused) return false;
  return WriteHeader(status, headerLines);
}

bool CHostControlBlock::WriteHeader(std::string_view status, std::string_view headerLines) {
  if (m_headerSent || m_failed) return false;
  if (HoldsLineBreakOrNul(status)) return RefuseHeader("a line break or NUL in the status", status);
  int code = 0;
  std::string reason;
  if (!ParseStatus(status, &code, &reason)) return false;
  // Every answer says HTTP/1.1, the version this host speaks; an HTTP/1.0
  // browser still gets the framing it knows.
  const bool http11 = m_request.version() >= 11;
  std::string head = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n";
  head.append("Date: ").append(HttpDateNow()).append("\r\n");
  std::optional<uint64_t> declaredLength;
  if (const char* fault = AppendHeaderFields(headerLines, &head, &declaredLength)) {
    return RefuseHeader(fault, headerLines);
  }
  m_statusCode = code;
  m_declaredLength = declaredLength;

  const bool bodyAllowed = m_request.method() != http::verb::head && code != 204 && code != 304;
  if (!bodyAllowed) {
    m_framing = Framing::kNone;
  } else if (m_declaredLength.has_value()) {
    m_framing = Framing::kLength;
  } else {
    m_framing = http11 ? Framing::kChunked : Framing::kClose;
  }
  if (m_declaredLength.has_value() && code != 204 && code != 304) {
    head += "Content-Length: " + std::to_string(*m_declaredLength) + "\r\n";
  }
  if (m_framing == Framing::kChunked) head += "Transfer-Encoding: chunked\r\n";
  m_keepAliveHeader = m_request.keep_alive() && m_framing != Framing::kClose;
  if (!m_keepAliveHeader) {
    head += "Connection: close\r\n";
  } else if (!http11) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  m_headerSent = true;
  // The header waits for the first piece of the body, or the call's end.
  m_unsent.append(head);
  return true;
}

bool CHostControlBlock::RefuseHeader(const char* fault, std::string_view text) {
  // Nothing of it goes out: the answer becomes the host's 500 when the call ends.
  m_refused = true;
  PlatformLogError("webhost: refused the header of the answer to %s %s: %s: %s\r\n",
                   LogText(m_method).c_str(), LogText(m_request.target()).c_str(), fault, LogText(text).c_str());
  return false;
}

bool CHostControlBlock::SendRedirect(std::string_view url, std::string_view headerLines) {
  if (m_refused) return false;
  if (HoldsLineBreakOrNul(url)) return RefuseHeader("a line break or NUL in the redirect address", url);
  return SendResponseHeader("302 Redirect", std::string(headerLines) + "Location: " + std::string(url) + "\r\n");
}

bool CHostControlBlock::WriteClient(std::string_view data) {
  if (m_failed || m_refused) return false;
  if (!m_headerSent && !SendResponseHeader("200 OK", {})) return false;
  if (data.empty()) return true;
  switch (m_framing) {
    case Framing::kNone:
      return true;
    case Framing::kLength: {
      const uint64_t room = *m_declaredLength - m_bodyBytes;
      if (data.size() <= room) break;
      // More than the header announced: the browser would read the rest as
      // the next response, so it is cut and the connection closed after.
      if (room > 0) Send(data.substr(0, room), room);
      m_failed = true;
      return false;
    }
    case Framing::kChunked: {
      char size[20];
      std::snprintf(size, sizeof size, "%zx\r\n", data.size());
      m_unsent.append(size).append(data).append("\r\n");
      return Send({}, data.size());
    }
    case Framing::kClose:
      break;
  }
  return Send(data, data.size());
}

void CHostControlBlock::Finish(uint32_t procStatus) {
  // A refused header fails the call whatever it returned.
  const bool refused = std::exchange(m_refused, false);
  const bool failedCall = refused || procStatus == HSE_STATUS_ERROR;
  if (!m_headerSent) {
    if (failedCall) {
      WriteHeader("500 Internal Server Error",
                         "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             std::to_string(kErrorPage.size()) + "\r\n");
      WriteClient(kErrorPage);
    } else {
      WriteHeader("200 OK", "Content-Length: 0\r\n");
    }
  } else if (failedCall) {
    // Part of the answer is out: no closing chunk, so the browser can tell.
    m_failed = true;
  } else if (m_framing == Framing::kChunked && !m_failed) {
    // The last chunk goes out with the rest the host writes.
    m_unsent.append("0\r\n\r\n");
  }
  const bool complete = m_framing != Framing::kLength || m_bodyBytes == *m_declaredLength;
  m_canKeepAlive = !m_failed && m_keepAliveHeader && complete;
}

bool CHostControlBlock::BeginDeferred() {
  if (m_headerSent || m_deferred) return false;
  m_deferred = true;
  m_gatherWhole = true;
  return true;
}

void CHostControlBlock::DoneWithSession(uint32_t status) {
  if (!m_deferred) return;
  m_doneStatus.store(status, std::memory_order_relaxed);
  EndOneSide();
}

void CHostControlBlock::EndOneSide() {
  // acq_rel: the side that ends the call sees everything the other wrote.
  if (m_sidesToEnd.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  m_deferredEnd(m_deferredEndContext, m_doneStatus.load(std::memory_order_relaxed));
}

bool CHostControlBlock::Send(std::string_view bytes, uint64_t bodyBytes) {
  if (m_failed) return false;
  m_unsent.append(bytes);
  m_bodyBytes += bodyBytes;
  m_unsentBodyBytes += bodyBytes;
  if (!m_gatherWhole && (Streams() || m_unsent.size() >= kGatherLimitBytes)) return Flush();
  return true;
}

bool CHostControlBlock::Flush() {
  if (m_channelFailed) return false;
  const uint64_t bodyBytes = std::exchange(m_unsentBodyBytes, 0);
  if (!m_channel->WriteAndWait(std::exchange(m_unsent, {}))) {
    m_channelFailed = true;
    m_failed = true;
    m_bodyBytes -= bodyBytes;  // never reached the browser
    return false;
  }
  return true;
}

}  // namespace velmora
