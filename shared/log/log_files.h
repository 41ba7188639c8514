// The hourly files behind the log writer (log_writer.h): the log folder, the
// stamp and file name of a second, and the append that puts whole lines at
// a file's end. Both ways a line is written use them: at once by the thread
// that takes it, and later by the background writer
// (background_log_writer.h). Internal to shared/log.
#ifndef VELMORA_SHARED_LOG_LOG_FILES_H_
#define VELMORA_SHARED_LOG_LOG_FILES_H_

#include <cstddef>
#include <cstdint>

#include "shared/log/date_time.h"

namespace velmora {

// The longest text of one line, without the time stamp.
inline constexpr size_t kMaxLogText = 4095;
// Room in front of a text for its time stamp "YYYYMMDD HH:MM:SS ".
inline constexpr size_t kLogStampRoom = 32;
// The longest file name the writer builds (Linux's PATH_MAX).
inline constexpr size_t kMaxLogPath = 4096;

// The stamp "YYYYMMDD HH:MM:SS " of one second and the name of its hour's
// file "<LogDir>/adYYMMDDHH.log".
struct CLogStamp {
  double days = -1;  // the second they are for, as CDateTime::Days()
  uint64_t dirGeneration = 0;
  bool haveFile = false;  // false: no usable file name for this second
  int length = 0;         // of the stamp
  char stamp[kLogStampRoom + 1] = {};
  char path[kMaxLogPath] = {};
};

// The stamp and file name for the valid date `taken`, kept per thread: the
// lines a thread writes within a second share them, so only the first
// formats them. Null when the stamp cannot be made or no file name can be
// built (no log folder set). Valid until the thread's next call.
const CLogStamp* LogStampFor(const CDateTime& taken);

// Appends `length` bytes of whole lines to the file `path` in one O_APPEND
// write, opening the file (as OpenLogFileAt does) in place of the last
// hour's when it is not the one open. False when the lines reached no file.
// Thread-safe.
bool AppendToLogFile(const char* path, const char* lines, size_t length);

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_LOG_FILES_H_
