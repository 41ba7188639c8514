// The access log of webhost: one line per answered request in the common log
// format,
//
//   127.0.0.1 - - [10/Oct/2024:13:55:36 +0200] "GET /tessik.dll?GetBanner HTTP/1.1" 200 1043
//
// (client address, "-", the logged-on user or "-", local time, the request
// line, the status, the body bytes sent or "-"). Request lines come from
// outside, so quotes, backslashes and control bytes in them are written as
// \xHH and no request can forge a line, and each field is cut after 256
// characters with a mark (log_text.h), so no request can flood the log. A query argument whose name holds
// "password" (any case) is written with its value masked: the log must not
// keep a password that a form sent by GET.
//
// Lines go to "<dir>/accessYYMMDDHH.log" by the local hour of the request, a
// file per hour like the hourly logs, so no file grows without end. Each
// write is one O_APPEND write of whole lines, so lines of concurrent
// requests never interleave. Thread-safe; a log that cannot be opened or
// written loses lines silently.
//
// A busy server gathers lines: Append keeps them per thread and Flush, which
// the server runs on that thread once the answers at hand are sent, writes
// them at once, so a burst of answers costs one write instead of one each.
#ifndef VELMORA_PLATFORM_WEB_ACCESS_LOG_H_
#define VELMORA_PLATFORM_WEB_ACCESS_LOG_H_

#include <cstdint>
#include <ctime>
#include <shared_mutex>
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

// What the log shows of a request target: the value of every query argument
// whose decoded name holds "password" (any case) becomes "***".
std::string MaskPasswordArguments(std::string_view target);

// The line for `entry`, ending "\n".
std::string FormatAccessLogLine(const AccessLogEntry& entry);

class CAccessLog {
 public:
  // Logs into the folder `dir` (files created with mode 0640); an empty
  // `dir` logs nothing.
  explicit CAccessLog(std::string dir);
  CAccessLog(const CAccessLog&) = delete;
  CAccessLog& operator=(const CAccessLog&) = delete;
  ~CAccessLog();

  void Write(const AccessLogEntry& entry);

  // Adds the line of `entry` to this thread's gathered lines. True when
  // they were empty before: the caller then runs Flush on this thread soon.
  bool Append(const AccessLogEntry& entry);
  // Writes the lines this thread gathered (for whichever log gathered them:
  // a thread that appended must flush before that log is destroyed).
  void Flush();

  // Closes the file, so the next line opens it again by its name: after a
  // rotation moved it away, lines go to a new file instead of the moved one.
  void Reopen();

 private:
  // Writes `lines` (whole lines of the hour `hour`, `local` a time in it).
  void WriteLines(std::string_view lines, int32_t hour, const std::tm& local);

  const std::string m_dir;
  std::shared_mutex m_mutex;  // shared while writing, exclusive while changing the fields below
  int m_fd = -1;
  int32_t m_hour = -1;        // YYMMDDHH of the file m_fd holds; -1: none open
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_ACCESS_LOG_H_
