// The hourly log writer and the clock readings shared by the service, the
// administration extension, the import tool and setup.
//
// Each program fills the log configuration from its settings at start-up.
// Lines go to "<LogDir>/adYYMMDDHH.log" (local time), each one
// "YYYYMMDD HH:MM:SS <text>"; the writer adds nothing after the text, so
// callers end their texts with "\r\n". A line's stamp and file are those of
// the moment it was taken. Lines go whole into O_APPEND writes (several
// into one where they wait together), so threads and processes writing
// into the same hourly file never interleave. The writer never reports a
// failure.
//
// A line is written by the thread that takes it, unless the program runs
// the background writer (background_log_writer.h): then every line is only
// taken by its thread and written, in the order taken, within the writer's
// period, and the lines of WriteLogLater are formatted there too.
#ifndef VELMORA_SHARED_LOG_LOG_WRITER_H_
#define VELMORA_SHARED_LOG_LOG_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "shared/log/clock.h"
#include "shared/log/date_time.h"
#include "shared/log/log_text.h"

namespace velmora {

// Levels: errors are always written, trace lines only when logging is on.
inline constexpr int16_t LOG_ERROR = 1;
inline constexpr int16_t LOG_TRACE = 4;

// The two inputs the writer reads. Thread-safe.
// Until a directory is set (or when it is set empty) no line is written.
void SetLogDir(const std::string& logDir);
std::string GetLogDir();
void SetLogEnabled(bool enabled);
bool IsLogEnabled();

// Makes the platform layers' error lines (platform/log/platform_log.h) lines
// of this log. A program whose platform layers write them (the service, the
// web host) calls it first thing in main().
void SendPlatformLinesToLog();

// Opens the log file `name` in the log folder open as `folderFd` for
// appending, as every line is written. The folder may be the service
// account's, and the programs that log as root (setup, the import tool)
// never write there through a link or a second name another account put
// there (platform/files/regular_file_open.h); a file they make in it goes
// to the folder's owner, so the account's programs append to it too. -1
// when it cannot be opened. Async-signal-safe: setup's fault handler
// writes its last line through it.
int OpenLogFileAt(int folderFd, const char* name);

// Formats like printf into at most 4095 characters and appends one line.
// Plain texts (error descriptions, statements) go through "%s", never as the
// format. A level-4 call with logging off returns before formatting.
void WriteLog(int16_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Takes one line whose text `format` makes: a callable `void(CLogText&)`
// that holds copies of the values it shows (captured by value; a pointer
// only to a text that lives as long as the program, such as a literal).
// Under the background writer the calling thread keeps the copy with the
// time and the writer's thread makes and writes the text; otherwise it is
// written at once, as WriteLog writes. A level-4 line with logging off is
// neither taken nor made.
template <typename Format>
void WriteLogLater(int16_t level, const Format& format);

// Writes every line taken before the call; nothing to do unless the
// background writer runs. A stop calls it first, so a kill later in the
// stop loses none of the lines before it.
void FlushLog();

// The current local date and time in whole seconds, from GetClock().
CDateTime GetNow();
// Today at 00:00:00.
CDateTime GetToday();
// The current time of day on the zero date.
CDateTime GetTimeOfDay();

// ---- Implementation details of WriteLogLater ----

// Makes a line's text from the copy of its formatter at `formatter`.
using LogTextMaker = void (*)(const void* formatter, CLogText& text);

// Takes the line the formatter of `size` bytes at `formatter` makes: with
// the current time into the background writer, else made and written now.
void TakeLogLine(LogTextMaker make, const void* formatter, size_t size);

template <typename Format>
void MakeLogText(const void* formatter, CLogText& text) {
  // The copy may lie anywhere in the bytes of a thread's lines.
  alignas(Format) unsigned char copy[sizeof(Format)];
  std::memcpy(copy, formatter, sizeof(Format));
  (*std::launder(reinterpret_cast<const Format*>(copy)))(text);
}

template <typename Format>
void WriteLogLater(int16_t level, const Format& format) {
  static_assert(std::is_invocable_v<const Format&, CLogText&>,
                "a line's formatter is called with the line's CLogText");
  static_assert(std::is_trivially_copyable_v<Format>,
                "a line's formatter is copied as bytes: it may hold values, never owners");
  static_assert(sizeof(Format) <= 256, "a line's formatter holds a few values");
  if (level != LOG_ERROR && !IsLogEnabled()) return;
  TakeLogLine(&MakeLogText<Format>, &format, sizeof(Format));
}

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_LOG_WRITER_H_
