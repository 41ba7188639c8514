#include "tools/uninstall/installed_files_removal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "tools/installation/directory_tree.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string Normal(const std::string& path) {
  std::string normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool IsKept(const std::string& path, const std::vector<std::string>& kept) {
  return std::any_of(kept.begin(), kept.end(), [&](const std::string& dir) { return IsPathAtOrBelow(path, dir); });
}

// The entry's directory must still lie in `dir` with its links resolved: a
// directory swapped for a link would lead the removal elsewhere.
bool LiesInside(const std::string& path, const std::string& dir) {
  return IsPathAtOrBelow(path, dir) && IsWithinDirectory(fs::path(path).parent_path().string(), dir);
}

}  // namespace

bool IsPathAtOrBelow(const std::string& path, const std::string& dir) {
  const std::string inner = Normal(path);
  std::string outer = Normal(dir);
  if (!fs::path(inner).is_absolute() || !fs::path(outer).is_absolute()) return false;
  if (inner == outer) return true;
  if (outer.back() != '/') outer += '/';
  return inner.compare(0, outer.size(), outer) == 0;
}

std::vector<std::string> RemoveInstalledFiles(const std::vector<CInstalledEntry>& entries, const std::string& dir,
                                              const std::vector<std::string>& kept, IStatusWindow& status,
                                              ISetupUi& ui) {
  std::vector<std::string> directories;
  std::vector<std::string> left;
  for (const CInstalledEntry& entry : entries) {
    if (entry.kind == CInstalledEntry::Kind::kAccess) continue;  // a grant, no file
    const bool isDir = entry.kind == CInstalledEntry::Kind::kDirectory;
    const bool inside = LiesInside(entry.path, dir) || (isDir && Normal(entry.path) == Normal(dir));
    if (!inside || IsKept(entry.path, kept)) continue;
    if (isDir) {
      directories.push_back(Normal(entry.path));
      continue;
    }
    struct stat info {};
    if (lstat(entry.path.c_str(), &info) != 0) continue;  // gone already
    // A directory where a file was recorded is not ours to empty.
    if (S_ISDIR(info.st_mode)) continue;
    status.SetText("Deleting file '" + entry.path + "'...");
    if (unlink(entry.path.c_str()) != 0 && errno != ENOENT) {
      ui.ShowMessage("Failed to remove file '" + entry.path + "'.");
      left.push_back(entry.path);
    }
  }
  // Deepest first, so that a directory's subdirectories go before it.
  std::sort(directories.begin(), directories.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& directory : directories) {
    struct stat info {};
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    // A directory that still holds something stays; that is no failure.
    rmdir(directory.c_str());
  }
  return left;
}

}  // namespace velmora
