/*
 * Copies a database file, and whichever of its journals hold something, into a new folder that
 * mkdtemp makes under the temporary directory, and the destructor removes that folder with all it
 * holds. Make records the folder before it copies anything, so a copy that fails partway still has
 * its folder removed with the object. Each failure becomes a CDbError with SQLITE_CANTOPEN and the
 * errno text.
 */
#include "shared/db/sqlite_private_copy.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The journals a reader needs beside the file: the write-ahead log, and the
// rollback journal of a write a crash left half done.
constexpr const char* kJournalSuffixes[] = {"-wal", "-journal"};

// A missing journal and an empty one count alike: neither holds rows to read.
bool HoldsSomething(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

// Copies `from` to the new file `to` (mode 0600); errno tells a failure.
bool CopyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL requires a new target, so a name already in the folder fails the copy.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool copied = out >= 0;
  char buffer[65536];
  while (copied) {
    const ssize_t read = ::read(in, buffer, sizeof buffer);
    if (read == 0) break;
    // A short write counts as a failure; it is not retried.
    copied = read > 0 && ::write(out, buffer, static_cast<size_t>(read)) == read;
  }
  // Saved before the close calls, which may change errno, so CopyError reports the open, read or
  // write failure.
  const int error = errno;
  if (out >= 0) ::close(out);
  ::close(in);
  errno = error;
  return copied;
}

CDbError CopyError(const std::string& path, int error) {
  CDbError copyError;
  copyError.source = "SQLite";
  copyError.code = SQLITE_CANTOPEN;
  copyError.message = sqlite3_errstr(SQLITE_CANTOPEN);
  copyError.description = path + " cannot be copied to be read with its journal (" + std::strerror(error) +
                          "): the rows the journal holds cannot be read";
  return copyError;
}

}  // namespace

CSqlitePrivateCopy::~CSqlitePrivateCopy() {
  if (m_folder.empty()) return;
  std::error_code ignored;
  fs::remove_all(m_folder, ignored);
}

bool CSqlitePrivateCopy::HasJournal(const std::string& path) {
  for (const char* suffix : kJournalSuffixes) {
    if (HoldsSomething(path + suffix)) return true;
  }
  return false;
}

bool CSqlitePrivateCopy::Make(const std::string& path, CDbError* error) {
  std::error_code ignored;
  std::string pattern = (fs::temp_directory_path(ignored) / "velmora-read-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = CopyError(path, errno);
    return false;
  }
  // Kept before the copies so that the destructor removes the folder even when one of them fails.
  m_folder = pattern;
  const std::string copy = m_folder + "/" + fs::path(path).filename().string();
  if (!CopyFile(path, copy)) {
    *error = CopyError(path, errno);
    return false;
  }
  for (const char* suffix : kJournalSuffixes) {
    if (!HoldsSomething(path + suffix)) continue;
    if (!CopyFile(path + suffix, copy + suffix)) {
      *error = CopyError(path + suffix, errno);
      return false;
    }
  }
  // Set only after every copy succeeded, so Path() stays empty after any failure.
  m_path = copy;
  return true;
}

}  // namespace velmora
