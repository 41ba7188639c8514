#include "platform/web/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace velmora {

namespace {

void AppendEscaped(std::string* line, std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      line->append(escaped);
    } else {
      line->push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

std::string FormatAccessLogLine(const AccessLogEntry& entry) {
  std::tm local{};
  localtime_r(&entry.time, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "[%d/%b/%Y:%H:%M:%S %z]", &local);

  std::string line;
  AppendEscaped(&line, entry.remoteAddress.empty() ? "-" : entry.remoteAddress);
  line += " - ";
  AppendEscaped(&line, entry.remoteUser.empty() ? "-" : entry.remoteUser);
  line += ' ';
  line += stamp;
  line += " \"";
  AppendEscaped(&line, entry.method);
  line += ' ';
  AppendEscaped(&line, entry.target);
  line += entry.httpVersion == 10 ? " HTTP/1.0\" " : " HTTP/1.1\" ";
  line += std::to_string(entry.status);
  line += ' ';
  line += entry.bodyBytes == 0 ? std::string("-") : std::to_string(entry.bodyBytes);
  line += '\n';
  return line;
}

CAccessLog::CAccessLog(const std::string& path) {
  if (!path.empty()) m_fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

CAccessLog::~CAccessLog() {
  if (m_fd >= 0) close(m_fd);
}

void CAccessLog::Write(const AccessLogEntry& entry) {
  if (m_fd < 0) return;
  const std::string line = FormatAccessLogLine(entry);
  // One write per line keeps lines whole; a short write is not retried,
  // since a second write could land in the middle of another line.
  const ssize_t written = write(m_fd, line.data(), line.size());
  (void)written;
}

}  // namespace velmora
