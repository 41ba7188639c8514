// Log lines that belong together, such as a banner call's trace line and
// the line of the banner it served.
//
// While a CLogLineGroup lives, the lines its thread takes for the
// background writer (background_log_writer.h) are kept aside, and go into
// the thread's buffer together when it ends: in the file they stand one
// after the other, in order, with no other thread's line between them.
// Each keeps the time it was taken. Nested ones end with the outermost.
// Without a background writer the lines are written as they come. Defined
// in background_log_writer.cc, beside the buffers it fills.
#ifndef VELMORA_SHARED_LOG_LOG_LINE_GROUP_H_
#define VELMORA_SHARED_LOG_LOG_LINE_GROUP_H_

namespace velmora {

class CLogLineGroup {
 public:
  CLogLineGroup();
  ~CLogLineGroup();
  CLogLineGroup(const CLogLineGroup&) = delete;
  CLogLineGroup& operator=(const CLogLineGroup&) = delete;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_LOG_LINE_GROUP_H_
