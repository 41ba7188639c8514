// Copies of the log lines one thread writes, for a program that must show
// what it logged where no log folder takes the lines.
//
// While a CLogLineCopies lives, the text of every line its thread writes
// through WriteLog (log_writer.h) is also kept in it, as formatted, without
// the time stamp and without the line end, whether or not a log file takes
// the line. Nested ones: the innermost takes the lines. Defined in
// log_writer.cc, beside the writer whose lines it copies.
#ifndef VELMORA_SHARED_LOG_LOG_LINE_COPIES_H_
#define VELMORA_SHARED_LOG_LOG_LINE_COPIES_H_

#include <string>
#include <vector>

namespace velmora {

class CLogLineCopies {
 public:
  CLogLineCopies();
  ~CLogLineCopies();
  CLogLineCopies(const CLogLineCopies&) = delete;
  CLogLineCopies& operator=(const CLogLineCopies&) = delete;

  const std::vector<std::string>& Lines() const { return m_lines; }
  // False once a line its thread wrote while it lived, also one an inner
  // one took, was meant for a log file that did not take it: the hour's
  // file could not be opened (a link another account put there, say) or
  // written. A line written while no log folder is set is meant for none;
  // lines the background writer takes count as appended.
  bool AllAppended() const { return m_allAppended; }

 private:
  friend void CopyLogLine(const char* text, size_t length);
  friend void MarkLineNotAppended();
  std::vector<std::string> m_lines;
  bool m_allAppended = true;
  CLogLineCopies* m_pOuter;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_LOG_LINE_COPIES_H_
