// The hourly log writer and the clock readings shared by the service, the
// administration extension, the import tool and setup.
//
// Each program fills the log configuration from its settings at start-up.
// Lines go to "<LogDir>/adYYMMDDHH.log" (local time), each one
// "YYYYMMDD HH:MM:SS <text>"; the writer adds nothing after the text, so
// callers end their texts with "\r\n". Every line goes whole into one
// O_APPEND write (held lines, held_log_lines.h, several into one), so
// threads and processes writing into the same hourly file never interleave.
// The writer never reports a failure.
#ifndef VELMORA_SHARED_LOG_LOG_WRITER_H_
#define VELMORA_SHARED_LOG_LOG_WRITER_H_

#include <cstdint>
#include <string>

#include "shared/log/clock.h"
#include "shared/log/date_time.h"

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

// The current local date and time in whole seconds, from GetClock().
CDateTime GetNow();
// Today at 00:00:00.
CDateTime GetToday();
// The current time of day on the zero date.
CDateTime GetTimeOfDay();

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_LOG_WRITER_H_
