/*
 * Creates, finds and uses a dedicated system account for the installed services, but only when
 * setup runs with effective uid 0; otherwise most functions return success without changing
 * anything, and InstallationAccount names the user running setup. Account lookups go through
 * FindAccount, and EnsureInstallationAccount adds the account with useradd when it is missing.
 * Ownership is handed over by GiveTree, which never follows links. RunAsInstallationAccount forks
 * a child that drops to the account, runs a callback and sends its text back through a pipe.
 */
#include "tools/setup/installation_account.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/service/service_account.h"
#include "platform/service/service_control.h"
#include "platform/web/web_service.h"
#include "tools/installation/run_and_wait.h"
#include "tools/installation/service_helpers.h"

namespace velmora {
namespace {

// Another setup may be adding the account at the same moment; the user
// database is locked while it does.
constexpr int kAccountAttempts = 10;
constexpr auto kAccountRetryPause = std::chrono::milliseconds(500);

// The numeric user and group of the account, filled in by FindAccount.
struct CAccountIds {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Looks the name up with getpwnam_r. It returns false, leaving `ids` untouched, when there is no
// such account or the lookup fails, including when the 16384-byte buffer is too small.
bool FindAccount(const char* name, CAccountIds* ids) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  *ids = {found->pw_uid, found->pw_gid};
  return true;
}

// Gives `name` in the folder open as `folderFd` to `ids` and, when it is a
// folder, what it holds that `chosen` names, `levels` folders down (-1: all
// the way).
// The folders setup gives may be the account's already (a reinstall), so
// the account may have put anything there: nothing is reached through a
// link (a link is given itself), and a regular file of more than one name
// is left as it is, since the other name may be one the account has no
// right to. A name gone meanwhile counts as given.
bool GiveTree(int folderFd, const char* name, const CAccountIds& ids,
              const std::function<bool(std::string_view)>& chosen, int levels = -1) {
  // O_PATH with O_NOFOLLOW opens a link itself, so fstat reports the link and the walk never
  // descends through it.
  const int fd = openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat info {};
  bool given = fstat(fd, &info) == 0;
  if (given && !(S_ISREG(info.st_mode) && info.st_nlink > 1)) {
    // AT_EMPTY_PATH makes fchownat act on `fd` itself rather than on a name inside it.
    given = fchownat(fd, "", ids.uid, ids.gid, AT_EMPTY_PATH) == 0;
  }
  // Each level down passes `levels - 1`, and 0 stops the descent. With `levels` 1 the folder and
  // its chosen entries are given, but subfolders stay closed. A negative start never reaches 0.
  if (given && levels != 0 && S_ISDIR(info.st_mode)) {
    // An O_PATH descriptor cannot be listed, so "." is reopened through it for reading.
    const int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listFd < 0 ? nullptr : fdopendir(listFd);
    given = listing != nullptr;
    while (given) {
      // Clearing errno lets a null readdir be told apart: errno 0 means the end of the listing,
      // anything else means an error.
      errno = 0;
      const dirent* entry = readdir(listing);
      if (entry == nullptr) {
        given = errno == 0;
        break;
      }
      const std::string_view entryName = entry->d_name;
      if (entryName == "." || entryName == ".." || !chosen(entryName)) continue;
      // The first entry that cannot be given ends the loop and makes the whole call fail.
      given = GiveTree(dirfd(listing), entry->d_name, ids, chosen, levels - 1);
    }
    // closedir also closes `listFd`, so `listFd` is closed directly only when fdopendir failed.
    if (listing != nullptr) {
      closedir(listing);
    } else if (listFd >= 0) {
      close(listFd);
    }
  }
  close(fd);
  return given;
}

// Closes every descriptor above the standard ones but `kept`.
void KeepOnlyDescriptors(std::vector<int> kept) {
  // Sorting lets the loop close the gaps between kept descriptors. With kept {5, 9} it closes 3–4,
  // then 6–8, then 10 and up. Kept descriptors below 3 are skipped.
  std::sort(kept.begin(), kept.end());
  unsigned first = 3;
  for (const int fd : kept) {
    if (fd < static_cast<int>(first)) continue;
    if (static_cast<unsigned>(fd) > first) close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = static_cast<unsigned>(fd) + 1;
  }
  close_range(first, ~0U, 0);
}

// Loops over partial writes and retries on EINTR. A write that returns 0 counts as a failure.
bool WriteText(int fd, const std::string& text) {
  for (size_t written = 0; written < text.size();) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// Reads until end of file or an error and returns whatever arrived.
std::string ReadText(int fd) {
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

// The service's "adYYMMDDHH.log" and the web host's "accessYYMMDDHH.log".
bool IsHourlyLogName(std::string_view name) {
  constexpr std::string_view kExtension = ".log";
  constexpr size_t kHourDigits = 8;
  if (!name.ends_with(kExtension)) return false;
  name.remove_suffix(kExtension.size());
  for (const std::string_view prefix : {"access", "ad"}) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kHourDigits) continue;
    const std::string_view hour = name.substr(prefix.size());
    return std::all_of(hour.begin(), hour.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

bool SetsUpInstallationAccount() { return geteuid() == 0; }

// Without root, the services keep running as the current user. An empty string means that user has
// no entry.
std::string InstallationAccount() {
  if (SetsUpInstallationAccount()) return kInstallationAccount;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
  return found != nullptr ? found->pw_name : std::string();
}

// Each round checks before adding and pauses only before a retry. The result of useradd is
// ignored, since another setup may have added the account meanwhile. After at most ten useradd
// runs, a last check decides.
bool EnsureInstallationAccount(ISetupUi& ui) {
  CAccountIds ids;
  for (int attempt = 0; attempt < kAccountAttempts; ++attempt) {
    if (FindAccount(kInstallationAccount, &ids)) return true;
    if (attempt > 0) std::this_thread::sleep_for(kAccountRetryPause);
    RunAndWait({"/usr/sbin/useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                "--shell", "/usr/sbin/nologin", "--comment", "Velmora ad server", kInstallationAccount},
               ui);
  }
  return FindAccount(kInstallationAccount, &ids);
}

bool InstallationAccountReaches(const std::string& path) {
  if (!SetsUpInstallationAccount()) return true;
  // The access test runs in the child after it drops to the account, so it checks the account's
  // right to search or execute `path`.
  return RunAsInstallationAccount({}, [&](std::string*) { return access(path.c_str(), X_OK) == 0; });
}

bool RunAsInstallationAccount(const std::vector<int>& handed, const std::function<bool(std::string* told)>& work,
                              std::string* told) {
  CAccountIds ids;
  const bool asAccount = SetsUpInstallationAccount();
  if (asAccount && !FindAccount(kInstallationAccount, &ids)) return false;
  int channel[2];
  // Close-on-exec keeps the pipe out of any program the callback starts.
  if (pipe2(channel, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    std::vector<int> kept = handed;
    kept.push_back(channel[1]);
    KeepOnlyDescriptors(kept);
    // setgroups and setgid must come before setuid; once the uid is dropped, groups can no longer
    // be changed.
    if (asAccount && (setgroups(0, nullptr) != 0 || setgid(ids.gid) != 0 || setuid(ids.uid) != 0)) _exit(2);
    std::string text;
    const bool done = work(&text);
    // _exit skips the parent's exit handlers and stdio buffers copied by fork.
    _exit(WriteText(channel[1], text) && done ? 0 : 1);
  }
  // The parent must close its write end, or ReadText would never see end of file.
  close(channel[1]);
  // If fork failed, nothing is read and the call returns false.
  const std::string text = child > 0 ? ReadText(channel[0]) : std::string();
  close(channel[0]);
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (told != nullptr) *told = text;
  // Succeeds only if the child exited with 0, meaning the callback returned true and its text was
  // fully written.
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool GiveToInstallationAccount(const std::string& path) {
  if (!SetsUpInstallationAccount()) return true;
  CAccountIds ids;
  if (!FindAccount(kInstallationAccount, &ids)) return false;
  return GiveTree(AT_FDCWD, path.c_str(), ids, [](std::string_view) { return true; });
}

// An existing folder not made by setup is used as is only when its owner is the account. Otherwise
// a subfolder named after the account is used; for example, a root-owned "/var/log" becomes
// "/var/log/" plus the account name.
std::string InstallationLogFolder(const std::string& requested, bool madeBySetup) {
  struct stat info {};
  if (madeBySetup || stat(requested.c_str(), &info) != 0) return requested;
  CAccountIds ids;
  if (FindAccount(InstallationAccount().c_str(), &ids) && ids.uid == info.st_uid) return requested;
  return (requested.ends_with('/') ? requested : requested + "/") + kInstallationAccount;
}

bool InstallationAccountMayTake(const std::string& dir, bool madeBySetup) {
  struct stat info {};
  // A folder that does not exist yet, or that setup made, is always acceptable.
  if (!SetsUpInstallationAccount() || madeBySetup || stat(dir.c_str(), &info) != 0) return true;
  CAccountIds ids;
  return FindAccount(kInstallationAccount, &ids) && info.st_uid == ids.uid;
}

std::string OwnerNameOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found);
  // Falls back to the numeric uid when it has no name.
  return found != nullptr ? found->pw_name : std::to_string(info.st_uid);
}

bool GiveLogFolderToInstallationAccount(const std::string& dir, bool madeBySetup) {
  if (!SetsUpInstallationAccount()) return true;
  CAccountIds ids;
  if (!FindAccount(kInstallationAccount, &ids)) return false;
  struct stat info {};
  // A folder setup did not make is never changed, only checked for the account's ownership.
  if (!madeBySetup) return stat(dir.c_str(), &info) == 0 && info.st_uid == ids.uid;
  // The account makes and appends to its files there.
  return GiveTree(AT_FDCWD, dir.c_str(), ids, IsHourlyLogName, 1);
}

bool ShareSettingsWithInstallationAccount(CRegistry& registry) {
  if (!SetsUpInstallationAccount()) return true;
  CAccountIds ids;
  return FindAccount(kInstallationAccount, &ids) && registry.ShareReadingWithGroup(ids.gid) == RegStatus::kOk;
}

bool RecordInstallationAccount(int port) {
  if (!SetsUpInstallationAccount()) return true;
  constexpr int kFirstFreePort = 1024;
  // Ports below 1024 need the low-port privilege: port 80 gets kPrivilegeBindLowPorts, while 8080
  // gets an empty string.
  const char* privileges = port < kFirstFreePort ? kPrivilegeBindLowPorts : "";
  // The calls short-circuit, so the web service is left unchanged if the first change fails.
  return ChangeServiceAccount(kVelmoraServiceName, kInstallationAccount, "") == ScStatus::kOk &&
         ChangeServiceAccount(kWebServiceName, kInstallationAccount, privileges) == ScStatus::kOk;
}

}  // namespace velmora
