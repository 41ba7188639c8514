#include "shared/log/log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/log/platform_log.h"

namespace velmora {

namespace {

// The longest text of one line, without the time stamp.
constexpr size_t kMaxText = 4095;
// Room in front of the text for the time stamp "YYYYMMDD HH:MM:SS ".
constexpr size_t kStampRoom = 32;
// The longest file name the writer builds (Linux's PATH_MAX).
constexpr size_t kMaxPath = 4096;

// The configuration lives in plain static storage (constant-initialised and
// never destroyed), so a line written from a static destructor at exit still
// finds it, and reading it allocates nothing.
constinit std::atomic<bool> g_logEnabled{false};
constinit std::mutex g_logDirMutex;
constinit char g_logDir[kMaxPath] = {};
constinit size_t g_logDirLength = 0;
// A directory too long for any file name in it: every write fails.
constinit bool g_logDirTooLong = false;

// Builds "<LogDir>/adYYMMDDHH.log" into `path`; false when there is no usable
// name (no directory set, or one too long).
bool BuildFileName(const CDateTime& now, char (&path)[kMaxPath]) {
  std::lock_guard<std::mutex> lock(g_logDirMutex);
  if (g_logDirTooLong || g_logDirLength == 0) {
    return false;
  }
  const int n = std::snprintf(path, sizeof path, "%s/ad%02d%02d%02d%02d.log", g_logDir,
                              now.GetYear() % 100, now.GetMonth(), now.GetDay(), now.GetHour());
  return n > 0 && static_cast<size_t>(n) < sizeof path;
}

void WritePlatformLine(const char* line) { WriteLog(LOG_ERROR, "%s", line); }

void SetPlatformNamedDir(const char* dir) { SetLogDir(dir); }

// The platform layers' error lines go into this log in every program that
// links the writer, and a platform program names its folder.
const bool g_platformLinesHere = (SetPlatformLogSink(&WritePlatformLine),
                                  SetPlatformLogDirReceiver(&SetPlatformNamedDir), true);

}  // namespace

void SetLogDir(const std::string& logDir) {
  std::lock_guard<std::mutex> lock(g_logDirMutex);
  // Room is left for "/adYYMMDDHH.log" and the terminating zero.
  if (logDir.size() + 16 >= sizeof g_logDir) {
    g_logDirTooLong = true;
    g_logDir[0] = '\0';
    g_logDirLength = 0;
    return;
  }
  g_logDirTooLong = false;
  std::memcpy(g_logDir, logDir.data(), logDir.size());
  g_logDir[logDir.size()] = '\0';
  g_logDirLength = logDir.size();
}

std::string GetLogDir() {
  std::lock_guard<std::mutex> lock(g_logDirMutex);
  return std::string(g_logDir, g_logDirLength);
}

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

  // The text goes behind room for the stamp, so the whole line ends
  // up contiguous without copying the text.
  char line[kStampRoom + kMaxText + 1];
  va_list args;
  va_start(args, format);
  const int formatted = std::vsnprintf(line + kStampRoom, kMaxText + 1, format, args);
  va_end(args);
  if (formatted < 0) {  // an encoding error: no text to write
    errno = savedErrno;
    return;
  }
  const size_t textLength =
      static_cast<size_t>(formatted) < kMaxText ? static_cast<size_t>(formatted) : kMaxText;

  // One reading of the clock for both the file name and the line.
  const CDateTime now = GetNow();
  if (!now.IsValid()) {
    errno = savedErrno;
    return;
  }
  char stamp[kStampRoom + 1];
  const int stampLength =
      std::snprintf(stamp, sizeof stamp, "%d%02d%02d %02d:%02d:%02d ", now.GetYear(),
                    now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond());
  char path[kMaxPath];
  if (stampLength <= 0 || static_cast<size_t>(stampLength) > kStampRoom ||
      !BuildFileName(now, path)) {
    errno = savedErrno;
    return;
  }
  char* const lineStart = line + kStampRoom - stampLength;
  std::memcpy(lineStart, stamp, static_cast<size_t>(stampLength));
  const size_t lineLength = static_cast<size_t>(stampLength) + textLength;

  // Each line is its own open, one O_APPEND write of the whole
  // line and close. On a local file system the kernel moves to the end and
  // writes under the file's lock, so concurrent lines from threads and
  // processes never interleave or overwrite one another. The file may be
  // opened by any number of writers at once; POSIX has no share modes, so a
  // reader never blocks a write.
  // The lines hold request text, so only the service's user and group read
  // them.
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    errno = savedErrno;
    return;
  }
  ssize_t written;
  do {
    written = ::write(fd, lineStart, lineLength);  // nothing is written when EINTR
  } while (written < 0 && errno == EINTR);
  ::close(fd);
  errno = savedErrno;
}

CDateTime GetNow() { return GetClock().Now(); }

CDateTime GetToday() { return GetNow().DatePart(); }

CDateTime GetTimeOfDay() { return GetNow().TimePart(); }

}  // namespace velmora
