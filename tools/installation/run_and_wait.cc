#include "tools/installation/run_and_wait.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace velmora {
namespace {

constexpr int kDispatchIntervalMs = 30;

// Waits up to the dispatch interval for the child to end: on its process
// descriptor when the kernel offers one, else by sleeping.
void WaitABit(int pidFd) {
  if (pidFd >= 0) {
    pollfd entry{pidFd, POLLIN, 0};
    poll(&entry, 1, kDispatchIntervalMs);
  } else {
    usleep(kDispatchIntervalMs * 1000);
  }
}

}  // namespace

int RunAndWait(const std::vector<std::string>& argv, ISetupUi& ui) {
  if (argv.empty() || argv[0].empty()) return 0;
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, words[0], nullptr, nullptr, words.data(), environ) != 0) return 0;
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) break;
    ui.DispatchMessages();
    WaitABit(pidFd);
  }
  if (pidFd >= 0) close(pidFd);
  return 1;
}

}  // namespace velmora
