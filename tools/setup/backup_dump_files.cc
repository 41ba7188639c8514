#include "tools/setup/backup_dump_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "service/stats/dump_folder.h"
#include "service/stats/stat_dump.h"
#include "shared/db/database_identity.h"
#include "tools/installation/install_manifest.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The count field of `moved` that a file of this name adds to; null for a
// name that is no dump file's.
uint64_t* CountOfName(std::string_view name, CMovedDumpFiles* moved) {
  if (!IsDumpFileName(name)) return nullptr;
  const std::pair<const char*, uint64_t*> kinds[] = {{kStatPageDumpFile, &moved->pageViews},
                                                     {kStatImageDumpFile, &moved->imageLoads},
                                                     {kStatClickDumpFile, &moved->clicks}};
  for (const auto& [base, count] : kinds) {
    if (name.starts_with(base)) return count;
  }
  return nullptr;
}

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The names of the dump files in `dir`, in order.
std::vector<std::string> DumpFileNamesOf(const std::string& dir) {
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (IsDumpFileName(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> DumpFileNamesIn(const std::string& dataDir) {
  std::vector<std::string> names = DumpFileNamesOf(dataDir);
  // The database setup replaces is the file of the data folder.
  const std::string folder =
      fs::path(CDumpFolder(dataDir, DatabaseIdentity({"SQLite", kDatabaseFileName}, dataDir)).Path())
          .filename()
          .string();
  for (const std::string& name : DumpFileNamesOf(dataDir + "/" + folder)) names.push_back(folder + "/" + name);
  return names;
}

CMovedDumpFiles MoveDumpFilesBesideBackup(const std::string& dataDir, const std::string& backup) {
  CMovedDumpFiles moved;
  for (const std::string& relative : DumpFileNamesIn(dataDir)) {
    const std::string name = fs::path(relative).filename().string();
    uint64_t* count = CountOfName(name, &moved);
    const std::string from = dataDir + "/" + relative;
    std::string to = backup + "." + name;
    struct stat info {}, taken {};
    if (lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) continue;
    // A file of events of the data folder and one of the database's folder
    // share a name: the second goes under a new flush's, which a restore
    // takes as well.
    if (lstat(to.c_str(), &taken) == 0) to += "." + NewFlushId();
    // A rename moves the name itself, never what a link leads to; in the
    // backup folder the file is root's, as the backup is.
    if (std::rename(from.c_str(), to.c_str()) != 0) {
      moved.failed = true;
      moved.failure = from + ": " + std::strerror(errno);
      continue;
    }
    if (lchown(to.c_str(), 0, 0) != 0 && geteuid() == 0) {
      moved.failed = true;
      moved.failure = to + ": " + std::strerror(errno);
    }
    *count += static_cast<uint64_t>(info.st_size) / kStatRecordBytes;
    moved.paths.push_back(to);
  }
  return moved;
}

std::vector<std::string> DumpFilesOfBackup(const std::string& backup) {
  std::vector<std::string> files;
  const fs::path path(backup);
  const std::string prefix = path.filename().string() + ".";
  CMovedDumpFiles unused;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(path.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && CountOfName(std::string_view(name).substr(prefix.size()), &unused) != nullptr) {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string MovedDumpFilesNote(const CMovedDumpFiles& moved, const std::string& backup) {
  if (moved.paths.empty()) return {};
  return "The counts taken for the replaced database and not yet written into it (" +
         Plural(moved.pageViews, "page view", "page views") + ", " +
         Plural(moved.imageLoads, "image load", "image loads") + ", " + Plural(moved.clicks, "click", "clicks") +
         ") went with its backup, as " + backup +
         ".AdDump*: to restore the backup, put them back into the data folder without the backup's name before them.";
}

}  // namespace velmora
