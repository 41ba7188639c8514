/*
 * Admits a line only when it is not among the lines remembered and fewer than kMaxLinesPerMinute
 * are held. Each call first expires old entries under the mutex, then records the line with its
 * second.
 */
#include "service/unknown_place_log.h"

namespace velmora {

bool CUnknownPlaceLog::Admit(std::string_view line, long long nowSeconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Expire(nowSeconds);
  if (m_recent.count(line) != 0 || m_written.size() >= kMaxLinesPerMinute) return false;
  m_written.emplace_back(nowSeconds, std::string(line));
  m_recent.insert(m_written.back().second);
  return true;
}

void CUnknownPlaceLog::Expire(long long nowSeconds) {
  if (!m_written.empty() && m_written.back().first > nowSeconds) {
    m_recent.clear();
    m_written.clear();
    return;
  }
  // Entries leave oldest first, so the loop stops at the first one still young. A line written at
  // 100 is forgotten at 160, since 100 + 60 <= 160.
  while (!m_written.empty() && m_written.front().first + kPeriodSeconds <= nowSeconds) {
    m_recent.erase(m_written.front().second);
    m_written.pop_front();
  }
}

}  // namespace velmora
