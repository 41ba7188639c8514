// The error lines that anonymous banner requests cause: a place that is not
// in the inventory ("Zone not found"), a place with nothing to serve
// ("Banner weight is null"). Anyone can send such requests as fast as the
// web host takes them, so each line is written at most once a minute: the
// first time it comes, and when its minute ends, one more line with the
// number of times it came again within that minute. A line carries its kind
// and its place, so one line text is one kind of line for one place.
//
// At most kMaxLinesPerMinute different lines are remembered (and so written)
// in any minute: requests with a new name each time can neither flood the
// log nor grow this table without end. A line that comes again within its
// minute only counts, without allocating.
//
// The count of a minute is written by the first line that comes after the
// minute ended, and the counts still open by the destructor. Thread-safe;
// nothing is written while the table's lock is held.
#ifndef VELMORA_SERVICE_CORE_REQUEST_LINE_LOG_H_
#define VELMORA_SERVICE_CORE_REQUEST_LINE_LOG_H_

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

class CRequestLineLog {
 public:
  static constexpr long long kPeriodSeconds = 60;
  static constexpr size_t kMaxLinesPerMinute = 1024;

  CRequestLineLog() = default;
  CRequestLineLog(const CRequestLineLog&) = delete;
  CRequestLineLog& operator=(const CRequestLineLog&) = delete;
  ~CRequestLineLog();

  // Writes `line` (a whole line with its "\r\n") at level 1 unless it was
  // written in the last minute, in which case it is counted. `nowSeconds`
  // is any clock that counts seconds; a clock that went back ends every
  // minute at once.
  void Write(std::string_view line, long long nowSeconds);
  // The same at the present time (GetNow).
  void Write(std::string_view line);

 private:
  struct CEntry {
    long long second;  // when the line was written
    std::string line;
    long repeats;  // times it came again since
  };

  // Ends the minutes that are over at `nowSeconds`; the lines about their
  // repeats go to *counts.
  void Expire(long long nowSeconds, std::vector<std::string>* counts);
  // "<line> (n more times within a minute)\r\n"
  static std::string RepeatLine(const CEntry& entry);

  std::mutex m_mutex;  // guards the two below
  std::deque<CEntry> m_written;  // oldest first
  // Views of m_written's lines: a deque keeps its elements in place as it
  // grows at the back and shrinks at the front.
  std::unordered_map<std::string_view, CEntry*> m_recent;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_REQUEST_LINE_LOG_H_
