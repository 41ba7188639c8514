#include "shared/log/log_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/files/regular_file_open.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// The folder lives in plain static storage (constant-initialised and never
// destroyed), so a line written from a static destructor at exit still
// finds it, and reading it allocates nothing.
constinit std::mutex g_logDirMutex;
constinit char g_logDir[kMaxLogPath] = {};
constinit size_t g_logDirLength = 0;
// A directory too long for any file name in it: every write fails.
constinit bool g_logDirTooLong = false;
// Counts the changes of the directory, so a thread knows when the file
// name it keeps (CLogStamp) is out of date.
constinit std::atomic<uint64_t> g_logDirGeneration{0};

// The hourly file stays open while lines go to it: opening and closing it
// for every line cost more than the line itself. Its name and descriptor
// are read under the read lock by every append, so appends run in
// parallel; the write lock is taken only to replace them, so the descriptor
// is never closed while lines are being written through it.
constinit pthread_rwlock_t g_fileLock = PTHREAD_RWLOCK_INITIALIZER;
constinit char g_openPath[kMaxLogPath] = {};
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
  char folder[kMaxLogPath];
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

// One O_APPEND write of whole lines. On a local file system the kernel
// moves to the end and writes under the file's lock, so concurrent lines
// from threads and processes never interleave or overwrite one another. The
// file may be open in any number of writers at once; POSIX has no share
// modes, so a reader never blocks a write. False when the write failed.
bool WriteWholeLines(int fd, const char* lines, size_t length) {
  ssize_t written;
  do {
    written = ::write(fd, lines, length);  // nothing is written when EINTR
  } while (written < 0 && errno == EINTR);
  return written >= 0;
}

// Builds "<LogDir>/adYYMMDDHH.log" into `path`; false when there is no usable
// name (no directory set, or one too long).
bool BuildFileName(const CDateTime& taken, char (&path)[kMaxLogPath]) {
  std::lock_guard<std::mutex> lock(g_logDirMutex);
  if (g_logDirTooLong || g_logDirLength == 0) {
    return false;
  }
  const int n = std::snprintf(path, sizeof path, "%s/ad%02d%02d%02d%02d.log", g_logDir,
                              taken.GetYear() % 100, taken.GetMonth(), taken.GetDay(),
                              taken.GetHour());
  return n > 0 && static_cast<size_t>(n) < sizeof path;
}

}  // namespace

const CLogStamp* LogStampFor(const CDateTime& taken) {
  thread_local CLogStamp t_kept;
  const uint64_t generation = g_logDirGeneration.load(std::memory_order_acquire);
  if (t_kept.days != taken.Days() || t_kept.dirGeneration != generation) {
    t_kept.days = taken.Days();
    t_kept.dirGeneration = generation;
    t_kept.length = std::snprintf(t_kept.stamp, sizeof t_kept.stamp, "%d%02d%02d %02d:%02d:%02d ",
                                  taken.GetYear(), taken.GetMonth(), taken.GetDay(),
                                  taken.GetHour(), taken.GetMinute(), taken.GetSecond());
    t_kept.haveFile = t_kept.length > 0 && static_cast<size_t>(t_kept.length) <= kLogStampRoom &&
                      BuildFileName(taken, t_kept.path);
  }
  return t_kept.haveFile ? &t_kept : nullptr;
}

// A file that fails a write is closed, so the next lines open it afresh.
bool AppendToLogFile(const char* path, const char* lines, size_t length) {
  pthread_rwlock_rdlock(&g_fileLock);
  if (OpenFileServes(path)) {
    const int fd = g_openFd;
    const bool written = WriteWholeLines(fd, lines, length);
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
    written = WriteWholeLines(g_openFd, lines, length);
    if (!written) CloseOpenFile();
  }
  pthread_rwlock_unlock(&g_fileLock);
  return written;
}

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
  // Also a folder refused for its length ends the names threads keep.
  g_logDirGeneration.fetch_add(1, std::memory_order_release);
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

}  // namespace velmora
