#include "tools/installation/directory_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/root/machine_root.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct CTreeWalk {
  IStatusWindow& status;
  ISetupUi& ui;
  DeleteReporting reporting;
};

struct CEntry {
  std::string name;
  bool isDirectory = false;  // a directory itself, never a link to one
};

// `path` with its links and "." / ".." resolved as far as it exists, and
// without a trailing "/".
fs::path Resolve(const fs::path& path) {
  std::error_code ignored;
  fs::path resolved = fs::weakly_canonical(path, ignored);
  if (resolved.empty()) resolved = path.lexically_normal();
  if (!resolved.has_filename() && resolved != resolved.root_path()) resolved = resolved.parent_path();
  return resolved;
}

// True when `path` is `dir` or lies below it (both resolved).
bool IsAtOrBelow(const fs::path& path, const fs::path& dir) {
  const std::string inner = path.string();
  std::string outer = dir.string();
  if (inner == outer) return true;
  if (outer.empty() || outer.back() != '/') outer += '/';
  return inner.compare(0, outer.size(), outer) == 0;
}

// Where `path` leads: its directory resolved (links, "." and ".."), its last
// name as written, so that a link named by `path` is judged (and removed)
// where it lies, not where it points. Empty for a relative path.
fs::path TargetOf(const std::string& path) {
  fs::path given = fs::path(path).lexically_normal();
  if (!given.is_absolute()) return {};
  if (!given.has_filename()) given = given.parent_path();  // "/a/b/" -> "/a/b"
  if (given == given.root_path()) return given;
  return Resolve(given.parent_path()) / given.filename();
}

// The message that refuses to delete `target` (the TargetOf `path`), or
// empty when it may be deleted.
std::string RefusalOf(const std::string& path, const fs::path& target,
                      const std::vector<std::string>& installationDirs) {
  const fs::path machineRoot = Resolve(GetMachineRoot());
  if (!target.empty() && IsAtOrBelow(machineRoot, target)) {
    return "The directory '" + path + "' holds the machine root and is not deleted.";
  }
  for (const std::string& dir : installationDirs) {
    if (target.empty() || dir.empty() || dir[0] != '/') continue;
    const fs::path allowed = Resolve(dir);
    // A directory above the machine root is no installation directory.
    if (allowed != machineRoot && IsAtOrBelow(machineRoot, allowed)) continue;
    if (IsAtOrBelow(target, allowed)) return {};
  }
  return "The directory '" + path + "' lies outside the installation's directories and is not deleted.";
}

bool ListEntries(int dirFd, std::vector<CEntry>* entries) {
  const int listFd = dup(dirFd);
  if (listFd < 0) return false;
  DIR* dir = fdopendir(listFd);
  if (dir == nullptr) {
    close(listFd);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info;
      isDirectory = fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    entries->push_back({name, isDirectory});
  }
  closedir(dir);
  return true;
}

int DeleteTreeAt(int parentFd, const std::string& name, const std::string& shown, CTreeWalk& walk);

// Deletes the entries of the open directory `dirFd` (shown as `shown`).
int DeleteEntries(int dirFd, const std::string& shown, CTreeWalk& walk) {
  std::vector<CEntry> entries;
  if (!ListEntries(dirFd, &entries)) {
    walk.ui.ShowMessage("FindFirstFile() failed with error " + std::to_string(errno));
    return 0;
  }
  for (const CEntry& entry : entries) {
    const std::string entryPath = shown + "/" + entry.name;
    if (!entry.isDirectory) {
      walk.status.SetText("Deleting file '" + entryPath + "'...");
      if (unlinkat(dirFd, entry.name.c_str(), 0) != 0 && errno != ENOENT) {
        walk.ui.ShowMessage("Failed to remove file '" + entryPath + "'.");
        return 0;
      }
      continue;
    }
    if (walk.reporting == DeleteReporting::kSetup) {
      walk.status.SetText("Deleting sub directory '" + entryPath + "'...");
    }
    if (!DeleteTreeAt(dirFd, entry.name, entryPath, walk)) {
      // Uninstall leaves it at the message of the inner call.
      if (walk.reporting == DeleteReporting::kSetup) {
        walk.ui.ShowMessage("Failed to remove sub directory '" + entryPath + "'.");
      }
      return 0;
    }
  }
  return 1;
}

// Deletes the directory `name` of the open directory `parentFd`.
int DeleteTreeAt(int parentFd, const std::string& name, const std::string& shown, CTreeWalk& walk) {
  const int dirFd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) {
    if (errno == ENOENT) return 1;
    struct stat info;
    // A link in place of the directory goes as a link.
    if (fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      walk.status.SetText("Deleting file '" + shown + "'...");
      if (unlinkat(parentFd, name.c_str(), 0) == 0) return 1;
      walk.ui.ShowMessage("Failed to remove file '" + shown + "'.");
      return 0;
    }
    walk.ui.ShowMessage("FindFirstFile() failed with error " + std::to_string(errno));
    return 0;
  }
  const int entriesDeleted = DeleteEntries(dirFd, shown, walk);
  close(dirFd);
  if (!entriesDeleted) return 0;
  walk.status.SetText("Deleting directory '" + shown + "'...");
  if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    walk.ui.ShowMessage("Failed to remove directory '" + shown + "'.");
    return 0;
  }
  return 1;
}

}  // namespace

int DeleteDirectoryTree(const std::string& path, IStatusWindow& status, ISetupUi& ui,
                        const std::vector<std::string>& installationDirs, DeleteReporting reporting) {
  if (path.empty()) {
    ui.ShowMessage(reporting == DeleteReporting::kSetup ? "The directory name was not entered or is empty."
                                                        : "Directory name was not entered or is empty.");
    return 0;
  }
  const fs::path target = TargetOf(path);
  const std::string refusal = RefusalOf(path, target, installationDirs);
  if (!refusal.empty()) {
    ui.ShowMessage(refusal);
    return 0;
  }
  std::string shown = path;
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  const int parentFd = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) {
    if (errno == ENOENT) return 1;
    ui.ShowMessage("FindFirstFile() failed with error " + std::to_string(errno));
    return 0;
  }
  CTreeWalk walk{status, ui, reporting};
  const int deleted = DeleteTreeAt(parentFd, target.filename().string(), shown, walk);
  close(parentFd);
  return deleted;
}

bool IsWithinDirectory(const std::string& path, const std::string& dir) {
  if (path.empty() || path[0] != '/' || dir.empty() || dir[0] != '/') return false;
  return IsAtOrBelow(Resolve(path), Resolve(dir));
}

int MakeDirectory(const std::string& path, mode_t mode) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 1;
  return mkdir(path.c_str(), mode) == 0 ? 1 : 0;
}

}  // namespace velmora
