#include "tools/setup/database_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/files/regular_file_open.h"
#include "tools/setup/installation_account.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The files SQLite keeps beside a database while it is in use.
constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

// One connection, closed with the object.
class CSqliteFile {
 public:
  CSqliteFile() = default;
  ~CSqliteFile() { sqlite3_close_v2(m_db); }
  CSqliteFile(const CSqliteFile&) = delete;
  CSqliteFile& operator=(const CSqliteFile&) = delete;

  // An existing file only: a missing one is never created empty.
  bool Open(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    sqlite3_busy_timeout(m_db, kDatabaseLockWaitMs);
    return true;
  }
  sqlite3* Get() const { return m_db; }

 private:
  sqlite3* m_db = nullptr;
};

enum class CCopyResult { kCopied, kBusy, kFailed };

// Copies every page of `from` into `to` in one step: one read transaction on
// `from`, one write transaction on `to`. A lock another connection holds
// is waited for, within kDatabaseLockWaitMs.
CCopyResult CopyPages(sqlite3* from, sqlite3* to) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (backup == nullptr) return CCopyResult::kFailed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDatabaseLockWaitMs);
  int rc;
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    sqlite3_sleep(50);
  }
  const int finished = sqlite3_backup_finish(backup);
  if (rc == SQLITE_DONE && finished == SQLITE_OK) return CCopyResult::kCopied;
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? CCopyResult::kBusy : CCopyResult::kFailed;
}

std::string TempBeside(const std::string& path) {
  const fs::path target(path);
  return (target.parent_path() / ("." + target.filename().string() + ".new")).string();
}

// `path` and what the system's `error` means, in English words that need
// no locale: the account's child may not take the locale's lock.
std::string ErrorOf(const std::string& path, int error = errno) {
  const char* text = strerrordesc_np(error);
  return path + ": " + (text != nullptr ? text : "error " + std::to_string(error));
}

void RemoveJournals(const std::string& path) {
  for (const char* suffix : kJournalSuffixes) unlink((path + suffix).c_str());
}

void RemoveWithJournal(const std::string& path) {
  unlink(path.c_str());
  RemoveJournals(path);
}

// A new, empty file of `mode` (SQLite would make it 0644), open for
// writing. Whatever stood under the name is removed first, never followed.
// -1 when it cannot be made.
int CreatePrivateFile(const std::string& path, mode_t mode = 0600) {
  RemoveWithJournal(path);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0 && fchmod(fd, mode) != 0) {
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  return fd;
}

// The bytes of `from`, from where it stands to its end, appended to `to`
// and synced to the disk.
bool CopyContents(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return fsync(to) == 0;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = write(to, buffer.data() + put, static_cast<size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      put += n;
    }
  }
}

// The bytes of the regular file of one name at `path` appended to `to`.
bool CopyFileInto(const std::string& path, int to) {
  const int from = OpenRegularFileAt(AT_FDCWD, path.c_str(), O_RDONLY, 0);
  if (from < 0) return false;
  const bool copied = CopyContents(from, to);
  close(from);
  return copied;
}

// Run as the account: the database at `live` as last committed, written to
// `to`. SQLite copies it into a file beside it first, which then gives its
// bytes.
bool CopyDatabaseInto(const std::string& live, int to, std::string* why) {
  const std::string copy = TempBeside(live);
  const int fd = CreatePrivateFile(copy);
  if (fd < 0) {
    *why = ErrorOf(copy);
    return false;
  }
  close(fd);
  bool copied = false;
  {
    CSqliteFile from;
    CSqliteFile into;
    copied = from.Open(live) && into.Open(copy) && CopyPages(from.Get(), into.Get()) == CCopyResult::kCopied;
    if (!copied) {
      // The engine's own words: "file is not a database", "database disk image is malformed".
      const char* reason = from.Get() != nullptr && sqlite3_errcode(from.Get()) != SQLITE_OK ? sqlite3_errmsg(from.Get())
                           : into.Get() != nullptr                                          ? sqlite3_errmsg(into.Get())
                                                                                            : "cannot be opened";
      *why = live + ": " + reason;
    }
  }
  if (copied && !CopyFileInto(copy, to)) {
    *why = ErrorOf(copy);
    copied = false;
  }
  RemoveWithJournal(copy);
  return copied;
}

// Run as the account: the staged database, read from `staged`, made the
// database at `live`. It is written beside `live` first, the account's own
// file, and its pages copied into `live` from there; or it takes the
// name of `live` whole.
bool PutDatabaseInPlace(int staged, const std::string& live) {
  struct stat old {};
  const bool isFile = lstat(live.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_nlink == 1;
  const std::string temp = TempBeside(live);
  const int fd = CreatePrivateFile(temp, isFile ? old.st_mode & 0777 : 0600);
  if (fd < 0) return false;
  const bool written = CopyContents(staged, fd);
  close(fd);
  if (!written) {
    RemoveWithJournal(temp);
    return false;
  }
  if (isFile) {
    CCopyResult result = CCopyResult::kFailed;
    {
      CSqliteFile from;
      CSqliteFile to;
      if (from.Open(temp) && to.Open(live)) result = CopyPages(from.Get(), to.Get());
    }
    // Still in use: replacing the file under a writer would lose its writes.
    if (result != CCopyResult::kFailed) {
      RemoveWithJournal(temp);
      return result == CCopyResult::kCopied;
    }
  }
  // Whole. The journal files are removed just before: left beside the new
  // file they would be replayed into it. A link under the name is replaced
  // itself.
  RemoveJournals(temp);
  RemoveJournals(live);
  if (std::rename(temp.c_str(), live.c_str()) != 0) {
    RemoveWithJournal(temp);
    return false;
  }
  return true;
}

// Writes `backup` in setup's own folder through a temporary file beside it,
// which `fill` fills as the account.
bool WriteBackup(const std::string& backup, const std::function<bool(int to, std::string* why)>& fill,
                 std::string* why) {
  const std::string temp = TempBeside(backup);
  const int fd = CreatePrivateFile(temp);
  if (fd < 0) {
    *why = ErrorOf(temp);
    return false;
  }
  bool written = RunAsInstallationAccount({fd}, [&](std::string* told) { return fill(fd, told); }, why);
  close(fd);
  if (written && std::rename(temp.c_str(), backup.c_str()) != 0) {
    *why = ErrorOf(backup);
    written = false;
  }
  if (!written) unlink(temp.c_str());
  return written;
}

}  // namespace

bool HoldsDatabaseFile(const std::string& live, std::string* found) {
  found->clear();
  struct stat info {};
  if (lstat(live.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode) && info.st_nlink == 1) return true;
  const std::string what = S_ISLNK(info.st_mode)   ? "a symbolic link"
                           : S_ISDIR(info.st_mode) ? "a folder"
                           : S_ISREG(info.st_mode) ? "a file of " + std::to_string(info.st_nlink) + " names"
                                                   : "neither a file nor a folder";
  *found = live + " is " + what;
  return false;
}

bool BackupDatabaseFile(const std::string& live, const std::string& backup, std::string* why) {
  std::string reason;
  const bool written = WriteBackup(
      backup, [&](int to, std::string* told) { return CopyDatabaseInto(live, to, told); }, &reason);
  if (!written && why != nullptr) *why = reason;
  return written;
}

bool CopyDatabaseFileAsItIs(const std::string& live, const std::string& backup) {
  std::string ignored;
  return WriteBackup(
      backup, [&](int to, std::string*) { return CopyFileInto(live, to); }, &ignored);
}

bool ReplaceDatabaseFile(const std::string& staged, const std::string& live) {
  const int fd = open(staged.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool replaced = RunAsInstallationAccount({fd}, [&](std::string*) { return PutDatabaseInPlace(fd, live); });
  close(fd);
  return replaced;
}

}  // namespace velmora
