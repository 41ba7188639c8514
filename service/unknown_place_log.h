// Which lines about unknown places a banner request may still write. The
// names come from anonymous requests, so each line is written at most once
// a minute, and at most kMaxLinesPerMinute different lines are remembered
// (and so written) in any minute: a request with a new name each time can
// neither flood the log nor grow this table without end.
//
// Thread-safe.
#ifndef VELMORA_SERVICE_UNKNOWN_PLACE_LOG_H_
#define VELMORA_SERVICE_UNKNOWN_PLACE_LOG_H_

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace velmora {

class CUnknownPlaceLog {
 public:
  static constexpr long long kPeriodSeconds = 60;
  static constexpr size_t kMaxLinesPerMinute = 1024;

  // True when `line` may be written at `nowSeconds` (any clock that counts
  // seconds): it was not written in the last minute and the table has room.
  // A clock that went back forgets what it remembered.
  bool Admit(std::string_view line, long long nowSeconds);

 private:
  // Forgets the lines written a minute or more before `nowSeconds`.
  void Expire(long long nowSeconds);

  std::mutex m_mutex;  // guards the two below
  std::deque<std::pair<long long, std::string>> m_written;  // (second, line), oldest first
  // Views of m_written's lines: a deque keeps its elements in place as it
  // grows at the back and shrinks at the front.
  std::unordered_set<std::string_view> m_recent;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_UNKNOWN_PLACE_LOG_H_
