// Test helpers for running programs as separate processes: start one with
// its outputs into files, wait for it or for a condition, and read what it
// left behind. Header-only, for the tests of every layer.
#ifndef VELMORA_TESTS_SUPPORT_PROCESS_TEST_SUPPORT_H_
#define VELMORA_TESTS_SUPPORT_PROCESS_TEST_SUPPORT_H_

#include <fcntl.h>
#include <grp.h>
#include <linux/sockios.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora {

// Polls `done` until it holds; the deadline only guards against a hang, so a
// fault shows as a failure instead of a hung test. Nothing here measures speed.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::seconds deadline = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct ProgramResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Starts `argv` with stdout and stderr into the given files (the same file
// may take both), emptied first unless `append`. -1 when it cannot start.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::string& errPath, bool append = false) {
  const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), flags, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), flags, 0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code, 128 + the signal for a program a signal ended, -1 when
// there is no such child.
inline int WaitForExit(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `argv` to its end; its outputs pass through the two files.
inline ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& outPath,
                                const std::string& errPath) {
  ProgramResult result;
  result.exitCode = WaitForExit(Spawn(argv, outPath, errPath));
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// Whether `action` returns true in a child process that runs as the user
// `uid` with the group `gid` alone: what another account can do. Root only.
inline bool AsUser(uid_t uid, gid_t gid, const std::function<bool()>& action) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(action() ? 0 : 1);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "uid gid mode bytes" of the file at `path` (not following a link there):
// what a test compares to see that nothing touched a file.
inline std::string OwnerModeAndBytes(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  std::ostringstream state;
  state << info.st_uid << " " << info.st_gid << " " << std::oct << (info.st_mode & 07777) << " " << ReadFile(path);
  return state.str();
}

// "uid gid mode names size digest" of the file at `path` (not following a
// link there): the same for a binary file, such as a database, whose bytes
// would fill the failure's message.
inline std::string FileState(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  std::ostringstream state;
  state << info.st_uid << " " << info.st_gid << " " << std::oct << (info.st_mode & 07777) << std::dec << " "
        << info.st_nlink << " " << info.st_size << " " << std::hash<std::string>{}(ReadFile(path));
  return state.str();
}

// Programs a service manager starts are not our children: one that ended
// may linger as a zombie until its new parent reaps it.
inline bool ProcessGone(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string text = ReadFile(proc + "/stat");
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z') return false;
  // A killed process's first thread is a zombie before the others have
  // ended, and its files (the service's lock among them) close only with
  // the last of them: gone once the zombie is the only thread left.
  std::error_code error;
  size_t threads = 0;
  for (std::filesystem::directory_iterator task(proc + "/task", error), end; !error && task != end;
       task.increment(error)) {
    ++threads;
  }
  return threads <= 1;
}

// Whether every thread of `pid` has stopped (SIGSTOP): the kernel stops
// them one after another, and a thread not stopped yet may still serve.
inline bool AllThreadsStopped(pid_t pid) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line) && line.rfind("State:", 0) != 0) {
    }
    if (line.find("(stopped)") == std::string::npos) return false;
  }
  return true;
}

// The bytes sent to the sockets of `pid` and not read yet: what a stopped
// program has been sent. `pid` must be a child of this process (or one it
// may trace); -1 when its sockets cannot be looked at.
inline int64_t UnreadSocketBytes(pid_t pid) {
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) return -1;
  int64_t unread = 0;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored).string().rfind("socket:", 0) != 0) continue;
    const int fd = static_cast<int>(
        syscall(SYS_pidfd_getfd, process, std::stoi(entry.path().filename().string()), 0));
    if (fd < 0) continue;
    int bytes = 0;
    if (ioctl(fd, SIOCINQ, &bytes) == 0) unread += bytes;
    close(fd);
  }
  close(process);
  return unread;
}

}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_PROCESS_TEST_SUPPORT_H_
