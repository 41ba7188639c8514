#include "service/core/request_line_log.h"

#include "shared/log/log_writer.h"

namespace velmora {

namespace {

void WriteLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) WriteLog(LOG_ERROR, "%s", line.c_str());
}

}  // namespace

CRequestLineLog::~CRequestLineLog() {
  std::vector<std::string> counts;
  for (const CEntry& entry : m_written) {
    if (entry.repeats > 0) counts.push_back(RepeatLine(entry));
  }
  WriteLines(counts);
}

void CRequestLineLog::Write(std::string_view line) {
  Write(line, GetNow().SecondsSince(CDateTime::FromDays(0)));
}

void CRequestLineLog::Write(std::string_view line, long long nowSeconds) {
  std::vector<std::string> counts;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Expire(nowSeconds, &counts);
    const auto recent = m_recent.find(line);
    if (recent != m_recent.end()) {
      ++recent->second->repeats;
    } else if (m_written.size() < kMaxLinesPerMinute) {
      m_written.push_back({nowSeconds, std::string(line), 0});
      m_recent.emplace(m_written.back().line, &m_written.back());
      fresh = true;
    }
  }
  WriteLines(counts);
  if (fresh) WriteLog(LOG_ERROR, "%.*s", static_cast<int>(line.size()), line.data());
}

void CRequestLineLog::Expire(long long nowSeconds, std::vector<std::string>* counts) {
  const bool wentBack = !m_written.empty() && m_written.back().second > nowSeconds;
  while (!m_written.empty() &&
         (wentBack || m_written.front().second + kPeriodSeconds <= nowSeconds)) {
    const CEntry& entry = m_written.front();
    if (entry.repeats > 0) counts->push_back(RepeatLine(entry));
    m_recent.erase(entry.line);
    m_written.pop_front();
  }
}

std::string CRequestLineLog::RepeatLine(const CEntry& entry) {
  std::string_view text = entry.line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string line(text);
  line += " (" + std::to_string(entry.repeats) + " more times within a minute)\r\n";
  return line;
}

}  // namespace velmora
