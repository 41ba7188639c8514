// Log lines held back while a short section runs under a lock.
//
// While a CHeldLogLines lives, the lines its thread writes through WriteLog
// (log_writer.h) are kept, stamped as they are written, and go to the file
// when it ends: all of them in one append of whole lines, so they stay
// together and in order and never interleave with other writers' lines. For
// a section under a lock that must not wait for the file system meanwhile:
// declare it before the lock, so the lines are written after the lock is
// released. Nested ones write at the end of the outermost. Defined in
// log_writer.cc, beside the writer whose lines it holds.
#ifndef VELMORA_SHARED_LOG_HELD_LOG_LINES_H_
#define VELMORA_SHARED_LOG_HELD_LOG_LINES_H_

namespace velmora {

class CHeldLogLines {
 public:
  CHeldLogLines();
  ~CHeldLogLines();
  CHeldLogLines(const CHeldLogLines&) = delete;
  CHeldLogLines& operator=(const CHeldLogLines&) = delete;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_HELD_LOG_LINES_H_
