#include "platform/web/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "platform/text/log_text.h"
#include "platform/web/query_decoder.h"

namespace velmora {

namespace {

constexpr std::string_view kMaskedValue = "***";

// Every field comes from outside: it is cut, stays ASCII and never holds
// the quote that closes the request line.
void AppendEscaped(std::string* line, std::string_view text) {
  AppendLogText(line, text, LogTextEscapes::kQuotedAscii);
}

bool NamesPassword(std::string_view rawName) {
  // Decoded first, so "Pass%77ord" is caught too.
  std::string name = UrlDecode(rawName);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name.find("password") != std::string::npos;
}

int32_t HourKey(const std::tm& local) {
  return (((local.tm_year % 100) * 100 + local.tm_mon + 1) * 100 + local.tm_mday) * 100 + local.tm_hour;
}

// The local time of `time` with its stamp as the log shows it. Each thread
// keeps the last second it converted: a busy log converts once a second
// instead of once a line (localtime_r takes the C library's time zone lock).
struct LocalTime {
  std::time_t time = -1;
  std::tm local{};
  char stamp[40] = {};
};

const LocalTime& LocalTimeOf(std::time_t time) {
  thread_local LocalTime last;
  if (last.time != time) {
    localtime_r(&time, &last.local);
    std::strftime(last.stamp, sizeof last.stamp, "[%d/%b/%Y:%H:%M:%S %z]", &last.local);
    last.time = time;
  }
  return last;
}

std::string FormatLine(const AccessLogEntry& entry, const char* stamp) {
  std::string line;
  AppendEscaped(&line, entry.remoteAddress.empty() ? "-" : entry.remoteAddress);
  line += " - ";
  AppendEscaped(&line, entry.remoteUser.empty() ? "-" : entry.remoteUser);
  line += ' ';
  line += stamp;
  line += " \"";
  AppendEscaped(&line, entry.method);
  line += ' ';
  AppendEscaped(&line, MaskPasswordArguments(entry.target));
  line += entry.httpVersion == 10 ? " HTTP/1.0\" " : " HTTP/1.1\" ";
  line += std::to_string(entry.status);
  line += ' ';
  line += entry.bodyBytes == 0 ? std::string("-") : std::to_string(entry.bodyBytes);
  line += '\n';
  return line;
}

}  // namespace

std::string MaskPasswordArguments(std::string_view target) {
  const size_t query = target.find('?');
  if (query == std::string_view::npos) return std::string(target);
  std::string masked(target.substr(0, query + 1));
  // Arguments follow the command after "?" or "&" (admin.dll?Logon?Password=x).
  size_t start = query + 1;
  while (start <= target.size()) {
    size_t end = target.find_first_of("?&", start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view piece = target.substr(start, end - start);
    const size_t equals = piece.find('=');
    if (equals != std::string_view::npos && NamesPassword(piece.substr(0, equals))) {
      masked.append(piece.substr(0, equals + 1)).append(kMaskedValue);
    } else {
      masked.append(piece);
    }
    if (end < target.size()) masked.push_back(target[end]);
    start = end + 1;
  }
  return masked;
}

std::string FormatAccessLogLine(const AccessLogEntry& entry) {
  return FormatLine(entry, LocalTimeOf(entry.time).stamp);
}

CAccessLog::CAccessLog(std::string dir) : m_dir(std::move(dir)) {}

CAccessLog::~CAccessLog() {
  if (m_fd >= 0) close(m_fd);
}

void CAccessLog::Write(const AccessLogEntry& entry) {
  if (m_dir.empty()) return;
  const LocalTime& time = LocalTimeOf(entry.time);
  WriteLines(FormatLine(entry, time.stamp), HourKey(time.local), time.local);
}

namespace {

// The lines one thread gathered, all of one hour. Past kGatherBytes they are
// written at once.
struct GatheredLines {
  CAccessLog* log = nullptr;
  std::string lines;
  int32_t hour = -1;
  std::tm local{};
};
constexpr size_t kGatherBytes = 32 * 1024;
thread_local GatheredLines g_gathered;

}  // namespace

bool CAccessLog::Append(const AccessLogEntry& entry) {
  if (m_dir.empty()) return false;
  const LocalTime& time = LocalTimeOf(entry.time);
  const int32_t hour = HourKey(time.local);
  GatheredLines& gathered = g_gathered;
  if (!gathered.lines.empty() && (gathered.hour != hour || gathered.log != this)) Flush();
  const bool wasEmpty = gathered.lines.empty();
  gathered.log = this;
  gathered.hour = hour;
  gathered.local = time.local;
  gathered.lines += FormatLine(entry, time.stamp);
  if (gathered.lines.size() >= kGatherBytes) {
    Flush();
    return false;
  }
  return wasEmpty;
}

void CAccessLog::Flush() {
  GatheredLines& gathered = g_gathered;
  if (gathered.lines.empty()) return;
  gathered.log->WriteLines(gathered.lines, gathered.hour, gathered.local);
  gathered.lines.clear();
}

void CAccessLog::WriteLines(std::string_view lines, int32_t hour, const std::tm& local) {
  {
    std::shared_lock<std::shared_mutex> shared(m_mutex);
    if (m_hour == hour) {
      // One write keeps the lines whole; a short write is not retried,
      // since a second write could land in the middle of another line.
      if (m_fd >= 0) (void)!write(m_fd, lines.data(), lines.size());
      return;
    }
  }
  std::lock_guard<std::shared_mutex> exclusive(m_mutex);
  if (m_hour != hour) {
    if (m_fd >= 0) close(m_fd);
    char name[32];
    std::strftime(name, sizeof name, "/access%y%m%d%H.log", &local);
    // A file that cannot be opened is tried again at the next hour or Reopen.
    m_fd = open((m_dir + name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    m_hour = hour;
  }
  if (m_fd >= 0) (void)!write(m_fd, lines.data(), lines.size());
}

void CAccessLog::Reopen() {
  std::lock_guard<std::shared_mutex> exclusive(m_mutex);
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_hour = -1;
}

}  // namespace velmora
