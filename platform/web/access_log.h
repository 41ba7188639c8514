// The access log of webhost: one line per answered request in the common log
// format,
//
//   127.0.0.1 - - [10/Oct/2024:13:55:36 +0200] "GET /tessik.dll?GetBanner HTTP/1.1" 200 1043
//
// (client address, "-", the logged-on user or "-", local time, the request
// line, the status, the body bytes sent or "-"). Request lines come from
// outside, so quotes, backslashes and control bytes in them are written as
// \xHH and no request can forge a line. Each line is one O_APPEND write, so
// lines of concurrent requests never interleave. Thread-safe; a log that
// cannot be opened or written loses lines silently.
#ifndef VELMORA_PLATFORM_WEB_ACCESS_LOG_H_
#define VELMORA_PLATFORM_WEB_ACCESS_LOG_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace velmora {

struct AccessLogEntry {
  std::string_view remoteAddress;
  std::string_view remoteUser;   // empty: "-"
  std::time_t time = 0;
  std::string_view method;
  std::string_view target;       // as sent
  unsigned httpVersion = 11;     // 10 or 11
  int status = 0;
  uint64_t bodyBytes = 0;
};

// The line for `entry`, ending "\n".
std::string FormatAccessLogLine(const AccessLogEntry& entry);

class CAccessLog {
 public:
  // Opens (creating, mode 0640) the file at `path`; an empty path logs nothing.
  explicit CAccessLog(const std::string& path);
  CAccessLog(const CAccessLog&) = delete;
  CAccessLog& operator=(const CAccessLog&) = delete;
  ~CAccessLog();

  void Write(const AccessLogEntry& entry);

 private:
  int m_fd = -1;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_ACCESS_LOG_H_
