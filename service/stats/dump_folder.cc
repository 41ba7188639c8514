/*
 * Finds, names and fills the per-database folders of dump files inside the data folder. Each
 * folder's name is a hash of the database's identity. Prepare creates the folder and its naming
 * file, TakeLooseFiles moves unassigned dump files into it, and CountsOfOtherDatabases reports
 * records left in other databases' folders. The naming file is written through a temporary name,
 * fsync and rename, and each directory change is followed by a directory sync.
 */
#include "service/stats/dump_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "service/stats/stat_dump.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

constexpr const char* kFolderPrefix = "AdDump.";
constexpr size_t kFolderDigits = 16;

// FNV-1a: a short, stable name for any identity.
std::string FolderName(const std::string& identity) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : identity) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char digits[kFolderDigits + 1];
  // %016llx zero-pads, so the name always has the 16 lowercase hex digits that IsFolderName
  // requires.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return kFolderPrefix + std::string(digits);
}

bool IsFolderName(const std::string& name) {
  return name.size() == std::char_traits<char>::length(kFolderPrefix) + kFolderDigits &&
         name.starts_with(kFolderPrefix) &&
         name.find_first_not_of("0123456789abcdef", std::char_traits<char>::length(kFolderPrefix)) ==
             std::string::npos;
}

// The names in `dir` of the entries of `type` (S_IFREG, S_IFDIR) that
// `wanted` accepts, in order; a regular file only with one link.
template <typename Wanted>
std::vector<std::string> EntriesOf(const std::string& dir, mode_t type, Wanted wanted) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (!wanted(name)) continue;
    struct stat status;
    // lstat reports a symbolic link as a link, so a link is never taken for a file or a folder.
    if (::lstat((dir + "/" + name).c_str(), &status) != 0 || (status.st_mode & S_IFMT) != type) continue;
    // Skipping files with extra links keeps a name that is hard-linked from elsewhere from being
    // moved or counted.
    if (type == S_IFREG && status.st_nlink != 1) continue;
    names.push_back(name);
  }
  ::closedir(stream);
  std::sort(names.begin(), names.end());
  return names;
}

// Writes `text` as the file `name` of `dir`, whole and on the disk, or not
// at all. Returns 0 or the errno of the failure.
int WriteWholeFile(const std::string& dir, const char* name, const std::string& text) {
  // The temporary name starts with a dot and lies in the same folder, so rename replaces the final
  // name in one step.
  std::string temp = dir + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return errno;
  int error = 0;
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
    // A short write may leave errno at 0, hence EIO.
    error = errno != 0 ? errno : EIO;
  }
  ::close(fd);
  // The rename happens only after fsync succeeded, so the final name never shows a partial file;
  // on any failure the temporary file is removed.
  if (error == 0 && ::rename(temp.c_str(), (dir + "/" + name).c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return error;
  }
  CStatDumpFiles::SyncDirectory(dir);
  return 0;
}

std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line.empty() ? "a database it does not name" : line;
}

size_t RecordsIn(const std::string& folder) {
  size_t records = 0;
  for (const std::string& name : EntriesOf(folder, S_IFREG, IsDumpFileName)) {
    records += CStatDumpFiles::RecordCount(folder + "/" + name);
  }
  return records;
}

}  // namespace

CDumpFolder::CDumpFolder(const std::string& dataDir, const std::string& identity)
    : m_strDataDir(dataDir),
      m_strIdentity(identity),
      m_strPath(dataDir + "/" + FolderName(identity)) {}

int CDumpFolder::Prepare() const {
  struct stat status;
  // A naming file that is already present means the folder is prepared, and nothing is rewritten.
  if (::stat((m_strPath + "/" + kDumpFolderDatabaseFile).c_str(), &status) == 0) return 0;
  if (::mkdir(m_strPath.c_str(), 0700) != 0) {
    if (errno != EEXIST) return errno;
  } else {
    // A new folder's entry is synced into the data folder. EEXIST means the folder was there
    // without its naming file, which is then written.
    CStatDumpFiles::SyncDirectory(m_strDataDir);
  }
  return WriteWholeFile(m_strPath, kDumpFolderDatabaseFile, m_strIdentity + "\n");
}

size_t CDumpFolder::TakeLooseFiles() const {
  const std::vector<std::string> names = EntriesOf(m_strDataDir, S_IFREG, IsDumpFileName);
  if (names.empty()) return 0;
  if (const int error = Prepare(); error != 0) {
    WriteLog(LOG_ERROR, "Cannot make the dump folder %s (%s): the dump files in %s wait\r\n",
             m_strPath.c_str(), strerror(error), m_strDataDir.c_str());
    return 0;
  }
  size_t moved = 0;
  for (const std::string& name : names) {
    // Example: "AdDump1.dat" has one dot and gets "." plus a new flush id; a name with more dots
    // already carries a flush id and keeps it.
    const bool events = name.find('.') == name.rfind('.');  // "AdDump1.dat": no flush id
    const std::string from = m_strDataDir + "/" + name;
    const std::string to = m_strPath + "/" + name + (events ? "." + NewFlushId() : "");
    // RENAME_NOREPLACE fails rather than overwrite a file of the same name; that file stays in the
    // data folder and the rest are still moved.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      WriteLog(LOG_ERROR, "Cannot move the dump file %s to %s (%s)\r\n", from.c_str(), to.c_str(),
               strerror(errno));
      continue;
    }
    ++moved;
  }
  CStatDumpFiles::SyncDirectory(m_strPath);
  CStatDumpFiles::SyncDirectory(m_strDataDir);
  return moved;
}

std::vector<CWaitingCounts> CDumpFolder::CountsOfOtherDatabases() const {
  std::vector<CWaitingCounts> waiting;
  for (const std::string& name : EntriesOf(m_strDataDir, S_IFDIR, IsFolderName)) {
    const std::string folder = m_strDataDir + "/" + name;
    if (folder == m_strPath) continue;
    const size_t records = RecordsIn(folder);
    if (records == 0) continue;
    waiting.push_back({folder, FirstLineOf(folder + "/" + kDumpFolderDatabaseFile), records});
  }
  return waiting;
}

}  // namespace velmora
