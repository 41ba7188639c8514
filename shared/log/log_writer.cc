#include "shared/log/log_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/log/platform_log.h"
#include "shared/log/background_log_writer.h"
#include "shared/log/log_files.h"
#include "shared/log/log_line_copies.h"

namespace velmora {

void CopyLogLine(const char* text, size_t length);
void MarkLineNotAppended();

namespace {

constinit std::atomic<bool> g_logEnabled{false};

// The thread's innermost CLogLineCopies, if any.
constinit thread_local CLogLineCopies* t_lineCopies = nullptr;

// Room for one line: its stamp in front of its text, so the whole line ends
// up contiguous without copying the text.
struct CLineRoom {
  char bytes[kLogStampRoom + kMaxLogText + 1];
  char* Text() { return bytes + kLogStampRoom; }
};

// Stamps the text in `room` with the time it was taken and appends it to
// that hour's file.
void WriteLineNow(const CDateTime& taken, CLineRoom& room, size_t textLength) {
  const CLogStamp* const stamp = LogStampFor(taken);
  if (stamp == nullptr) return;
  const size_t stampLength = static_cast<size_t>(stamp->length);
  char* const lineStart = room.Text() - stampLength;
  std::memcpy(lineStart, stamp->stamp, stampLength);
  if (!AppendToLogFile(stamp->path, lineStart, stampLength + textLength) &&
      t_lineCopies != nullptr) {
    MarkLineNotAppended();
  }
}

// Takes the text made in `room`: copied for the thread's CLogLineCopies,
// then stamped now and handed to the background writer or written.
void TakeText(CLineRoom& room, size_t textLength) {
  if (t_lineCopies != nullptr) CopyLogLine(room.Text(), textLength);
  // One reading of the clock for both the file name and the line.
  const CDateTime now = GetNow();
  if (!now.IsValid()) return;
  if (TakeLineForBackground(now, nullptr, room.Text(), textLength)) return;
  WriteLineNow(now, room, textLength);
}

void WritePlatformLine(const char* line) { WriteLog(LOG_ERROR, "%s", line); }

}  // namespace

// Keeps a copy of the line with the thread's innermost CLogLineCopies.
void CopyLogLine(const char* text, size_t length) {
  std::string copy(text, length);
  while (!copy.empty() && (copy.back() == '\n' || copy.back() == '\r')) copy.pop_back();
  t_lineCopies->m_lines.push_back(std::move(copy));
}

// Tells the thread's CLogLineCopies, the outer ones too, that the log file
// did not take a line.
void MarkLineNotAppended() {
  for (CLogLineCopies* copies = t_lineCopies; copies != nullptr; copies = copies->m_pOuter) {
    copies->m_allAppended = false;
  }
}

void SendPlatformLinesToLog() { SetPlatformLogSink(&WritePlatformLine); }

void SetLogEnabled(bool enabled) { g_logEnabled.store(enabled, std::memory_order_relaxed); }

bool IsLogEnabled() { return g_logEnabled.load(std::memory_order_relaxed); }

void WriteLog(int16_t level, const char* format, ...) {
  // Only errors pass when the trace switch is off, before any work.
  if (level != LOG_ERROR && !IsLogEnabled()) {
    return;
  }
  if (format == nullptr) {
    return;
  }
  // The writer leaves errno as the caller had it, so a caller may log a
  // failure and then still examine errno.
  const int savedErrno = errno;
  CLineRoom room;
  va_list args;
  va_start(args, format);
  const int formatted = std::vsnprintf(room.Text(), kMaxLogText + 1, format, args);
  va_end(args);
  if (formatted >= 0) {  // else an encoding error: no text to write
    TakeText(room, std::min(static_cast<size_t>(formatted), kMaxLogText));
  }
  errno = savedErrno;
}

void TakeLogLine(LogTextMaker make, const void* formatter, size_t size) {
  const int savedErrno = errno;
  // A thread whose lines are copied makes them now, for the copy.
  if (t_lineCopies == nullptr) {
    const CDateTime now = GetNow();
    if (!now.IsValid() || TakeLineForBackground(now, make, formatter, size)) {
      errno = savedErrno;
      return;
    }
  }
  CLineRoom room;
  CLogText text(room.Text(), kMaxLogText);
  make(formatter, text);
  TakeText(room, text.Length());
  errno = savedErrno;
}

void FlushLog() { FlushBackgroundLines(); }

CLogLineCopies::CLogLineCopies() : m_pOuter(std::exchange(t_lineCopies, this)) {}

CLogLineCopies::~CLogLineCopies() { t_lineCopies = m_pOuter; }

CDateTime GetNow() { return GetClock().Now(); }

CDateTime GetToday() { return GetNow().DatePart(); }

CDateTime GetTimeOfDay() { return GetNow().TimePart(); }

}  // namespace velmora
