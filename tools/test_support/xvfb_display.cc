/*
 * Starts Xvfb with -displayfd so the server picks a free display and writes its number on a pipe,
 * which Start reads with a time limit before pointing this process's environment at that display.
 * Stop terminates and reaps the server; the destructor calls it. An m_pid of -1 marks no server,
 * so Stop does nothing then and can be called more than once.
 */
#include "tools/test_support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace velmora::testing {
namespace {

// The descriptor on which the server writes its display number once it is
// ready (-displayfd).
constexpr int kDisplayFd = 3;
// The limit applies to each poll, not to the whole wait.
constexpr int kStartTimeoutMs = 20000;

// Reads the "N\n" the server writes when it accepts clients; false when it
// ends or the time runs out first.
bool ReadDisplayNumber(int fd, std::string* number) {
  char buffer[32];
  size_t length = 0;
  // One byte stays free for the terminator; 31 bytes without a newline count as failure.
  while (length < sizeof buffer - 1) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, kStartTimeoutMs) <= 0) return false;
    const ssize_t got = read(fd, buffer + length, sizeof buffer - 1 - length);
    if (got <= 0) return false;
    length += static_cast<size_t>(got);
    buffer[length] = '\0';
    // Reads accumulate, so "1" then "2\n" gives "12".
    const std::string text(buffer, length);
    const size_t end = text.find('\n');
    if (end != std::string::npos) {
      *number = text.substr(0, end);
      // A bare "\n" yields an empty number and fails.
      return !number->empty();
    }
  }
  return false;
}

}  // namespace

CXvfbDisplay::~CXvfbDisplay() { Stop(); }

bool CXvfbDisplay::Start(std::string* error) {
  int pipeFds[2];
  // Close-on-exec keeps both ends out of Xvfb and of any program started later.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = "cannot make a pipe for Xvfb";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec: the server keeps only this end.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kDisplayFd);
  // The server's output is discarded.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string fd = std::to_string(kDisplayFd);
  std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                                   "1280x1024x24", "-nolisten", "tcp", nullptr};
  const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr,
                                   const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a server that dies gives end of file at once instead of a
  // wait until the timeout.
  close(pipeFds[1]);
  if (spawned != 0) {
    m_pid = -1;
    close(pipeFds[0]);
    *error = "cannot start Xvfb (is the package xvfb installed?)";
    return false;
  }
  std::string number;
  const bool ready = ReadDisplayNumber(pipeFds[0], &number);
  close(pipeFds[0]);
  if (!ready) {
    // A server that started but never reported is killed and reaped.
    Stop();
    *error = "Xvfb did not report a display";
    return false;
  }
  m_display = ":" + number;
  setenv("DISPLAY", m_display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  return true;
}

void CXvfbDisplay::Stop() {
  if (m_pid <= 0) return;
  // The blocking wait reaps the process, so no zombie stays behind.
  kill(m_pid, SIGTERM);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
  m_display.clear();
}

}  // namespace velmora::testing
