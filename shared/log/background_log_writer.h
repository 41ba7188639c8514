// The background log writer: the lines of a busy program are written off
// the threads that take them.
//
// While a CBackgroundLogWriter runs, a thread that logs (WriteLog,
// WriteLogLater in log_writer.h) only appends the line, with the time it
// was taken, to a buffer of its own; WriteLogLater's lines are not even
// formatted. The writer's thread takes every thread's buffer once a period
// (and early when one fills), makes the texts, and writes the lines in the
// order they were taken over all threads, up to 64 KiB of them in one
// write. So a line reaches its file within a period, as a buffered access
// log does; a crash loses at most the last period's lines.
//
// Stop (and the destructor) writes every line taken before it, and from then
// on lines are written by their threads again. FlushLog writes the lines
// taken so far at any time. A thread whose buffer grows past a few
// megabytes (the disk does not keep up) does the writer's work itself before
// it goes on, so memory stays bounded and no line is dropped; only a process
// out of memory may lose the lines a pass holds.
//
// One writer runs at a time in a process; the programs that log seldom
// (the administration, the import tool, setup) run none and write each
// line at once.
#ifndef VELMORA_SHARED_LOG_BACKGROUND_LOG_WRITER_H_
#define VELMORA_SHARED_LOG_BACKGROUND_LOG_WRITER_H_

#include <chrono>
#include <cstddef>

#include "shared/log/date_time.h"
#include "shared/log/log_writer.h"

namespace velmora {

class CBackgroundLogWriter {
 public:
  // Within a second of being taken, a line is in its file.
  static constexpr std::chrono::milliseconds kFlushPeriod{500};

  // Starts the writer's thread; when it cannot start, lines go on being
  // written at once.
  explicit CBackgroundLogWriter(std::chrono::milliseconds flushPeriod = kFlushPeriod);
  ~CBackgroundLogWriter() { Stop(); }
  CBackgroundLogWriter(const CBackgroundLogWriter&) = delete;
  CBackgroundLogWriter& operator=(const CBackgroundLogWriter&) = delete;

  // Ends the writer's thread and writes every line taken. Not concurrently
  // with itself; a second call does nothing.
  void Stop();

 private:
  bool m_bRunning = false;
};

// For the log writer (log_writer.cc): appends the line taken at `taken` to
// the calling thread's buffer, as its text (`make` null: `size` bytes of
// text at `bytes`) or as the formatter `make` runs on the `size` bytes at
// `bytes` when the line is written. False when no background writer runs
// (or the line finds no room): the caller writes the line itself.
bool TakeLineForBackground(const CDateTime& taken, LogTextMaker make, const void* bytes,
                           size_t size);

// Writes every line the background writer holds that was taken before the
// call; nothing when none runs.
void FlushBackgroundLines();

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_BACKGROUND_LOG_WRITER_H_
