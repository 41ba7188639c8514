#include "tools/installation/log_folder_users.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/files/regular_file_open.h"
#include "tools/installation/setup_settings.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A stamp names a path: more than that is no stamp of ours.
constexpr size_t kMaxStampBytes = 4096;
constexpr const char* kStampTempName = ".installation.new";

// `path` with its links resolved as far as it exists, and a "/" after it,
// so that a prefix test finds what lies below it.
std::string ResolvedPrefix(const std::string& path) {
  std::error_code error;
  std::string resolved = fs::weakly_canonical(path, error).string();
  if (error) resolved = WithoutTrailingSlash(path);
  return resolved.ends_with('/') ? resolved : resolved + "/";
}

std::string ReadLink(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  return error ? std::string() : target.string();
}

// The names in the folder `dir`, "." and ".." left out; none when it
// cannot be listed.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// True when a descriptor of process `pid` is open on a file below `inside`.
bool HoldsFileBelow(const std::string& pid, const std::string& inside) {
  const std::string fdDir = "/proc/" + pid + "/fd";
  for (const std::string& fd : NamesIn(fdDir)) {
    if (ReadLink(fdDir + "/" + fd).starts_with(inside)) return true;
  }
  return false;
}

// A running program, not of the installation in `installDir` (nor this
// process), with a file open below `dir`.
std::optional<CLogFolderUser> RunningProgramIn(const std::string& dir, const std::string& installDir) {
  const std::string inside = ResolvedPrefix(dir);
  const std::string ours = ResolvedPrefix(installDir);
  const std::string self = std::to_string(getpid());
  for (const std::string& pid : NamesIn("/proc")) {
    if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string program = ReadLink("/proc/" + pid + "/exe");
    if (!program.empty() && program.starts_with(ours)) continue;
    if (!HoldsFileBelow(pid, inside)) continue;
    return CLogFolderUser{CLogFolderUser::Kind::kProgram,
                          (program.empty() ? std::string("a program") : program) + " (process " + pid + ")"};
  }
  return std::nullopt;
}

// Writes `text` as the new file `name` in the folder open as `folderFd`,
// in one write: a stamp is one short line.
bool WriteNewFile(int folderFd, const char* name, const std::string& text) {
  const int fd = OpenRegularFileAt(folderFd, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

// The first line of the regular file of one name `name` in the folder
// open as `folderFd`, at most kMaxStampBytes of it; empty when there is no
// such file.
std::string FirstLineOf(int folderFd, const char* name) {
  const int fd = OpenRegularFileAt(folderFd, name, O_RDONLY, 0);
  if (fd < 0) return {};
  std::string text(kMaxStampBytes, '\0');
  ssize_t n;
  do {
    n = read(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  close(fd);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text.substr(0, text.find('\n'));
}

}  // namespace

bool StampLogFolder(const std::string& dir, const std::string& installDir) {
  const int folderFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;
  // Written beside and renamed over the stamp: whatever had its name goes
  // as a name, and a reader never sees half a stamp.
  unlinkat(folderFd, kStampTempName, 0);
  const bool stamped = WriteNewFile(folderFd, kStampTempName, WithoutTrailingSlash(installDir) + "\n") &&
                       renameat(folderFd, kStampTempName, folderFd, kLogFolderStampName) == 0;
  if (!stamped) unlinkat(folderFd, kStampTempName, 0);
  close(folderFd);
  return stamped;
}

std::string LogFolderStamp(const std::string& dir) {
  const int folderFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return {};
  const std::string stamp = FirstLineOf(folderFd, kLogFolderStampName);
  close(folderFd);
  return WithoutTrailingSlash(stamp);
}

CLogFolderUser OtherUserOfLogFolder(const std::string& dir, const std::string& installDir, CLogFolderCheck check) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) return {};
  const std::string stamp = LogFolderStamp(dir);
  const bool ours = stamp == WithoutTrailingSlash(installDir);
  if (!stamp.empty() && !ours) return {CLogFolderUser::Kind::kInstallation, stamp};
  if (check == CLogFolderCheck::kStamps) return {};
  if (std::optional<CLogFolderUser> program = RunningProgramIn(dir, installDir)) return *program;
  if (check == CLogFolderCheck::kPrograms || ours) return {};
  for (const std::string& name : NamesIn(dir)) {
    if (name != kLogFolderStampName) return {CLogFolderUser::Kind::kFiles, name};
  }
  return {};
}

std::string LogFolderUseText(const std::string& dir, const CLogFolderUser& user) {
  const std::string folder = "The log directory " + dir;
  switch (user.kind) {
    case CLogFolderUser::Kind::kInstallation:
      return folder + " is the log directory of the installation in " + user.name;
    case CLogFolderUser::Kind::kProgram:
      return folder + " is in use by the running program " + user.name;
    case CLogFolderUser::Kind::kFiles:
      return folder + " holds files this installation did not write, such as " + user.name;
    case CLogFolderUser::Kind::kNone:
      break;
  }
  return folder + " is used by nothing else";
}

}  // namespace velmora
