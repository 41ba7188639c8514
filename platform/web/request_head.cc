#include "platform/web/request_head.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace velmora {

CRequestHeadScanner::Result CRequestHeadScanner::Scan(std::string_view received) {
  assert(received.size() >= m_scanned);
  // Nothing beyond the largest head is ever looked at: a head that has not
  // ended there is too large, whatever follows.
  const size_t end = std::min(received.size(), kMaxRequestHeadBytes);
  while (m_scanned < end) {
    const void* found = std::memchr(received.data() + m_scanned, '\n', end - m_scanned);
    const size_t stop = found != nullptr ? static_cast<const char*>(found) - received.data() + 1 : end;
    m_examined += stop - m_scanned;
    m_scanned = stop;
    if (found == nullptr) break;
    // A line has ended; a blank one ("\r\n", or "\n", which the parser
    // refuses) ends the head.
    const size_t lineBytes = m_scanned - m_lineStart;
    const bool blank = lineBytes == 1 || (lineBytes == 2 && received[m_lineStart] == '\r');
    if (!blank && !m_inRequestLine && (received[m_lineStart] == ' ' || received[m_lineStart] == '\t')) {
      m_folded = true;
    }
    m_lineStart = m_scanned;
    if (blank) {
      m_headBytes = m_scanned;
      return Result::kComplete;
    }
    m_inRequestLine = false;
  }
  return m_scanned == kMaxRequestHeadBytes ? Result::kTooLarge : Result::kMore;
}

void CRequestHeadScanner::Reset() {
  m_scanned = 0;
  m_lineStart = 0;
  m_headBytes = 0;
  m_inRequestLine = true;
  m_folded = false;
}

}  // namespace velmora
