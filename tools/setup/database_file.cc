#include "tools/setup/database_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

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

void RemoveWithJournal(const std::string& path) {
  unlink(path.c_str());
  for (const char* suffix : kJournalSuffixes) unlink((path + suffix).c_str());
}

// A new, empty file of mode 0600 (SQLite would make it 0644).
bool CreatePrivateFile(const std::string& path) {
  RemoveWithJournal(path);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The whole file put in place of `live`, with the owner and mode `live` had.
// Its journal files are removed just before: left beside the new file they
// would be replayed into it.
bool ReplaceWholeFile(const std::string& staged, const std::string& live) {
  const std::string temp = TempBeside(live);
  std::error_code error;
  if (!fs::copy_file(staged, temp, fs::copy_options::overwrite_existing, error)) return false;
  struct stat old {};
  const bool existed = stat(live.c_str(), &old) == 0;
  const bool prepared = existed ? chown(temp.c_str(), old.st_uid, old.st_gid) == 0 &&
                                      chmod(temp.c_str(), old.st_mode & 07777) == 0
                                : chmod(temp.c_str(), 0600) == 0;
  if (!prepared) {
    unlink(temp.c_str());
    return false;
  }
  for (const char* suffix : kJournalSuffixes) unlink((live + suffix).c_str());
  if (std::rename(temp.c_str(), live.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool BackupDatabaseFile(const std::string& live, const std::string& backup, std::string* why) {
  const auto fail = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  const std::string temp = TempBeside(backup);
  if (!CreatePrivateFile(temp)) return fail(temp + ": " + std::strerror(errno));
  bool copied = false;
  {
    CSqliteFile from;
    CSqliteFile to;
    copied = from.Open(live) && to.Open(temp) && CopyPages(from.Get(), to.Get()) == CCopyResult::kCopied;
    if (!copied) {
      // The engine's own words: "file is not a database", "database disk image is malformed".
      const char* reason = from.Get() != nullptr && sqlite3_errcode(from.Get()) != SQLITE_OK ? sqlite3_errmsg(from.Get())
                           : to.Get() != nullptr                                           ? sqlite3_errmsg(to.Get())
                                                                                           : "cannot be opened";
      if (why != nullptr) *why = live + ": " + reason;
    }
  }
  if (!copied) {
    RemoveWithJournal(temp);
    return false;
  }
  if (std::rename(temp.c_str(), backup.c_str()) != 0) {
    const std::string reason = backup + ": " + std::strerror(errno);
    RemoveWithJournal(temp);
    return fail(reason);
  }
  return true;
}

bool CopyDatabaseFileAsItIs(const std::string& live, const std::string& backup) {
  const std::string temp = TempBeside(backup);
  std::error_code error;
  if (!CreatePrivateFile(temp) || !fs::copy_file(live, temp, fs::copy_options::overwrite_existing, error) ||
      std::rename(temp.c_str(), backup.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool ReplaceDatabaseFile(const std::string& staged, const std::string& live) {
  struct stat info {};
  if (stat(live.c_str(), &info) == 0) {
    CSqliteFile from;
    CSqliteFile to;
    const CCopyResult result = from.Open(staged) && to.Open(live) ? CopyPages(from.Get(), to.Get())
                                                                   : CCopyResult::kFailed;
    if (result == CCopyResult::kCopied) return true;
    // Still in use: replacing the file under a writer would lose its writes.
    if (result == CCopyResult::kBusy) return false;
  }
  return ReplaceWholeFile(staged, live);
}

}  // namespace velmora
