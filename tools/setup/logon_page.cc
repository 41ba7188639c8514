/*
 * Builds the administration's logon address from the image source, checks that it is a plain
 * http(s) address, and hands it as the only argument to a browser opener run in a forked child,
 * then waits for it. When setup runs as root, the child first becomes the user who ran sudo: that
 * user's groups, group and user id, and the caller's environment with that user's HOME, USER and
 * LOGNAME. Without such a user, the address is only shown.
 */
#include "tools/setup/logon_page.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

// Read when copying the caller's environment, and passed to execve unchanged when no user is
// switched to.
extern char** environ;

namespace velmora {
namespace {

// Who the browser runs as when setup runs as root.
struct CBrowserUser {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
  std::vector<std::string> environment;  // the caller's, with HOME, USER and LOGNAME of this user
};

bool ReadId(const char* name, unsigned long* id) {
  const char* text = std::getenv(name);
  // The first character must be a digit, so strtoul never takes a sign or blanks; with the end
  // check, "1000x" or an empty value is refused.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  *id = std::strtoul(text, &end, 10);
  return *end == '\0';
}

// The user who ran sudo, when there is one other than root.
std::optional<CBrowserUser> SudoUser() {
  unsigned long uid = 0;
  unsigned long gid = 0;
  // A uid of 0 means sudo was run by root, so there is no other user to open the browser as.
  if (!ReadId("SUDO_UID", &uid) || !ReadId("SUDO_GID", &gid) || uid == 0) return std::nullopt;
  CBrowserUser user{static_cast<uid_t>(uid), static_cast<gid_t>(gid), {}, {}};
  passwd entry {};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  const bool known = getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
  if (known) {
    int count = 64;
    user.groups.resize(static_cast<size_t>(count));
    // When 64 is too few, getgrouplist returns -1 and sets count to the number needed, so the
    // second call fills a vector of that size.
    if (getgrouplist(entry.pw_name, user.gid, user.groups.data(), &count) < 0) {
      user.groups.resize(static_cast<size_t>(count));
      getgrouplist(entry.pw_name, user.gid, user.groups.data(), &count);
    }
    user.groups.resize(static_cast<size_t>(count));
  }
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    const bool replaced = text.rfind("HOME=", 0) == 0 || text.rfind("USER=", 0) == 0 || text.rfind("LOGNAME=", 0) == 0;
    // The caller's HOME, USER and LOGNAME are dropped only for a known user, whose own values are
    // appended below; an unknown uid keeps the caller's.
    if (!known || !replaced) user.environment.push_back(text);
  }
  if (known) {
    user.environment.push_back(std::string("HOME=") + entry.pw_dir);
    user.environment.push_back(std::string("USER=") + entry.pw_name);
    user.environment.push_back(std::string("LOGNAME=") + entry.pw_name);
  }
  // An unknown user, or an empty group list, still gets its primary group, so setgroups never
  // clears all groups.
  if (user.groups.empty()) user.groups.push_back(user.gid);
  return user;
}

// Runs `opener` with `address`, as `user` when one is given, and waits for
// it; true when it ended with 0.
bool RunOpener(const std::string& opener, const std::string& address, const std::optional<CBrowserUser>& user) {
  // argv and envp point into strings that outlive the child's exec.
  std::vector<char*> argv{const_cast<char*>(opener.c_str()), const_cast<char*>(address.c_str()), nullptr};
  std::vector<char*> envp;
  if (user) {
    for (const std::string& variable : user->environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
  }
  // Everything the child needs is made before the fork: after it, only
  // calls that are safe in the child of a program with threads.
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Groups and gid must change before setuid, since a process that is no longer root cannot
    // change them. Exit codes 126 and 127 both make RunOpener return false.
    if (user && (setgroups(user->groups.size(), user->groups.data()) != 0 || setgid(user->gid) != 0 ||
                 setuid(user->uid) != 0)) {
      _exit(126);
    }
    execve(argv[0], argv.data(), user ? envp.data() : environ);
    _exit(127);
  }
  int status = 0;
  // A wait interrupted by a signal is retried; any other error counts as failure.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string LogonPageAddress(const std::string& imageSource) {
  std::string base = imageSource;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/Admin.dll?Logon?LoginName=Administrator";
}

std::string LogonPageAddressText(const std::string& address) {
  return "Open " + address + " in a browser to log on to the administration.";
}

bool IsWebAddress(const std::string& address) {
  const bool webScheme = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
  if (!webScheme) return false;
  for (unsigned char c : address) {
    // Refuses spaces, control characters and DEL; bytes above 0x7F pass.
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

bool OpenLogonPage(const std::string& imageSource, ISetupUi& ui, const std::string& opener) {
  const std::string address = LogonPageAddress(imageSource);
  if (!IsWebAddress(address)) {
    ui.ShowMessage(kLogonPageFailedText);
    return false;
  }
  std::optional<CBrowserUser> user;
  // Only an effective root switches users; any other user runs the opener as itself with its own
  // environment.
  if (geteuid() == 0) {
    user = SudoUser();
    if (!user) {
      ui.ShowMessage(LogonPageAddressText(address));
      return false;
    }
  }
  if (!RunOpener(opener, address, user)) {
    ui.ShowMessage(kLogonPageFailedText);
    return false;
  }
  return true;
}

}  // namespace velmora
