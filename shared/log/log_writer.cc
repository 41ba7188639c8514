#include "shared/log/log_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/files/regular_file_open.h"
#include "platform/log/platform_log.h"
#include "shared/log/held_log_lines.h"
#include "shared/log/log_line_copies.h"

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
// Counts the changes of the directory, so a thread knows when the file
// name it keeps (StampAndFile) is out of date.
constinit std::atomic<uint64_t> g_logDirGeneration{0};

// The hourly file stays open while lines go to it: opening and closing it
// for every line cost more than the line itself. Its name and descriptor
// are read under the read lock by every line, so lines are written in
// parallel; the write lock is taken only to replace them, so the descriptor
// is never closed while a line is being written through it.
constinit pthread_rwlock_t g_fileLock = PTHREAD_RWLOCK_INITIALIZER;
constinit char g_openPath[kMaxPath] = {};
constinit int g_openFd = -1;

// True when the open file is the one for `path` and still has a name: a
// file removed under the writer would swallow every further line.
bool OpenFileServes(const char* path) {
  if (g_openFd < 0 || std::strcmp(path, g_openPath) != 0) return false;
  struct stat info {};
  return ::fstat(g_openFd, &info) == 0 && info.st_nlink > 0;
}

// Under the write lock: closes the open file, if any.
void CloseOpenFile() {
  if (g_openFd >= 0) ::close(g_openFd);
  g_openFd = -1;
  g_openPath[0] = '\0';
}

// True for a folder only root can write: no name in it was put there by
// another account.
bool IsRootsAlone(const struct stat& folder) {
  return folder.st_uid == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Under the write lock: makes `path` the open file, creating it when
// missing; false when it cannot be opened.
bool OpenFile(const char* path) {
  CloseOpenFile();
  // BuildFileName puts the folder and the file's name on either side of
  // the last "/".
  const char* const slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  char folder[kMaxPath];
  const size_t folderLength = slash == path ? 1 : static_cast<size_t>(slash - path);
  std::memcpy(folder, path, folderLength);
  folder[folderLength] = '\0';
  const int folderFd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;
  const int fd = OpenLogFileAt(folderFd, slash + 1);
  ::close(folderFd);
  if (fd < 0) return false;
  g_openFd = fd;
  std::snprintf(g_openPath, sizeof g_openPath, "%s", path);
  return true;
}

// One O_APPEND write of the whole line. On a local file system the kernel
// moves to the end and writes under the file's lock, so concurrent lines
// from threads and processes never interleave or overwrite one another. The
// file may be open in any number of writers at once; POSIX has no share
// modes, so a reader never blocks a write. False when the write failed.
bool WriteWholeLine(int fd, const char* line, size_t length) {
  ssize_t written;
  do {
    written = ::write(fd, line, length);  // nothing is written when EINTR
  } while (written < 0 && errno == EINTR);
  return written >= 0;
}

// Appends the line (or several whole lines) to the file `path`: through
// the open file when it is the one, else after opening it in place of the
// last hour's. A file that fails a write is closed, so the next line opens
// it afresh. False when the line reached no file.
bool AppendLine(const char* path, const char* line, size_t length) {
  pthread_rwlock_rdlock(&g_fileLock);
  if (OpenFileServes(path)) {
    const int fd = g_openFd;
    const bool written = WriteWholeLine(fd, line, length);
    pthread_rwlock_unlock(&g_fileLock);
    if (!written) {
      pthread_rwlock_wrlock(&g_fileLock);
      if (g_openFd == fd) CloseOpenFile();
      pthread_rwlock_unlock(&g_fileLock);
    }
    return written;
  }
  pthread_rwlock_unlock(&g_fileLock);

  pthread_rwlock_wrlock(&g_fileLock);
  bool written = false;
  // Another thread may have opened it meanwhile.
  if (OpenFileServes(path) || OpenFile(path)) {
    written = WriteWholeLine(g_openFd, line, length);
    if (!written) CloseOpenFile();
  }
  pthread_rwlock_unlock(&g_fileLock);
  return written;
}

// The lines a thread holds while a CHeldLogLines lives on it: whole lines
// of one file, in the order written. Only threads that hold lines build it.
struct HeldLines {
  std::string path;
  std::string lines;
};

constinit thread_local int t_holdDepth = 0;
// The thread's innermost CLogLineCopies, if any.
constinit thread_local CLogLineCopies* t_lineCopies = nullptr;

HeldLines& ThreadHeldLines() {
  thread_local HeldLines held;
  return held;
}

void WriteHeldLines(HeldLines& held) {
  if (held.lines.empty()) return;
  AppendLine(held.path.c_str(), held.lines.data(), held.lines.size());
  held.lines.clear();
}

void HoldLine(const char* path, const char* line, size_t length) {
  HeldLines& held = ThreadHeldLines();
  // A line for the next hour's file: the earlier ones go to theirs first.
  if (!held.lines.empty() && held.path != path) WriteHeldLines(held);
  try {
    if (held.lines.empty()) held.path = path;
    held.lines.append(line, length);
  } catch (const std::bad_alloc&) {
    // No room to hold it: the line goes out now rather than not at all.
    WriteHeldLines(held);
    AppendLine(path, line, length);
  }
}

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

// The stamp "YYYYMMDD HH:MM:SS " and the file name of one second, kept per
// thread: the lines a thread writes within a second (a banner call writes
// several) share them, so only the first formats them.
struct StampAndFile {
  double days = -1;  // the second they are for, as CDateTime::Days()
  uint64_t dirGeneration = 0;
  bool haveFile = false;  // false: no usable file name for this second
  int stampLength = 0;
  char stamp[kStampRoom + 1] = {};
  char path[kMaxPath] = {};
};

// The stamp and file name for `now`; null when the stamp cannot be made
// or no file name can be built.
const StampAndFile* StampAndFileFor(const CDateTime& now) {
  thread_local StampAndFile t_kept;
  const uint64_t generation = g_logDirGeneration.load(std::memory_order_acquire);
  if (t_kept.days != now.Days() || t_kept.dirGeneration != generation) {
    t_kept.days = now.Days();
    t_kept.dirGeneration = generation;
    t_kept.stampLength =
        std::snprintf(t_kept.stamp, sizeof t_kept.stamp, "%d%02d%02d %02d:%02d:%02d ", now.GetYear(),
                      now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond());
    t_kept.haveFile = t_kept.stampLength > 0 && static_cast<size_t>(t_kept.stampLength) <= kStampRoom &&
                      BuildFileName(now, t_kept.path);
  }
  return t_kept.haveFile ? &t_kept : nullptr;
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

int OpenLogFileAt(int folderFd, const char* name) {
  // The lines hold request text, so only the service's user and group read
  // them.
  constexpr mode_t kMode = 0640;
  struct stat folder {};
  const bool checked = ::geteuid() == 0 && (::fstat(folderFd, &folder) != 0 || !IsRootsAlone(folder));
  if (!checked) {
    // A program writing as itself reaches through a name only what it may
    // write anyway, and a log a backup tool gave a second name stays open.
    int fd;
    do {
      fd = ::openat(folderFd, name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }
  // Only a file made here and now (O_EXCL) is ever given away; another
  // writer may make or remove the file between the two opens.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = OpenRegularFileAt(folderFd, name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, kMode);
    if (fd >= 0) {
      // The account appends to the same hourly file afterwards.
      if (folder.st_uid != 0) (void)!::fchown(fd, folder.st_uid, folder.st_gid);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = OpenRegularFileAt(folderFd, name, O_WRONLY | O_APPEND, 0);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return -1;
}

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
  g_logDirGeneration.fetch_add(1, std::memory_order_release);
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
  if (t_lineCopies != nullptr) CopyLogLine(line + kStampRoom, textLength);

  // One reading of the clock for both the file name and the line.
  const CDateTime now = GetNow();
  if (!now.IsValid()) {
    errno = savedErrno;
    return;
  }
  const StampAndFile* const names = StampAndFileFor(now);
  if (names == nullptr) {
    errno = savedErrno;
    return;
  }
  const size_t stampLength = static_cast<size_t>(names->stampLength);
  char* const lineStart = line + kStampRoom - stampLength;
  std::memcpy(lineStart, names->stamp, stampLength);
  const size_t lineLength = stampLength + textLength;

  if (t_holdDepth > 0) {
    HoldLine(names->path, lineStart, lineLength);
  } else if (!AppendLine(names->path, lineStart, lineLength) && t_lineCopies != nullptr) {
    MarkLineNotAppended();
  }
  errno = savedErrno;
}

CLogLineCopies::CLogLineCopies() : m_pOuter(std::exchange(t_lineCopies, this)) {}

CLogLineCopies::~CLogLineCopies() { t_lineCopies = m_pOuter; }

CHeldLogLines::CHeldLogLines() { ++t_holdDepth; }

CHeldLogLines::~CHeldLogLines() {
  if (--t_holdDepth > 0) return;
  const int savedErrno = errno;
  WriteHeldLines(ThreadHeldLines());
  errno = savedErrno;
}

CDateTime GetNow() { return GetClock().Now(); }

CDateTime GetToday() { return GetNow().DatePart(); }

CDateTime GetTimeOfDay() { return GetNow().TimePart(); }

}  // namespace velmora
