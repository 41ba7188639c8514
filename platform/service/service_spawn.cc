#include "platform/service/service_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/files/regular_file_open.h"
#include "platform/service/start_channel.h"

extern char** environ;

namespace velmora {
namespace {

// Everything the child needs, prepared before fork: between fork and exec a
// threaded caller may only make async-signal-safe calls.
struct ChildPlan {
  std::vector<std::string> argvStorage;
  std::vector<std::string> envStorage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int nullFd = -1;     // the new stdin
  int channelFd = -1;  // the program's end of the start channel
  // The file for the new stdout and stderr, opened by the program itself
  // once it runs under its account.
  std::string outputPath;
  CServiceAccount account;
};

// Makes sure `fd` does not sit on 0..2, so that moving the standard streams
// into place cannot overwrite it. Returns the descriptor to use.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kStartChannelFd);
  close(fd);
  return moved;
}

std::vector<char*> PointersOf(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

bool HasPrefix(const char* text, const std::string& prefix) {
  return std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

void BuildEnvironment(const std::string& serviceName, ChildPlan* plan) {
  const std::string namePrefix = std::string(kServiceNameEnv) + "=";
  const std::string fdPrefix = std::string(kServiceStartFdEnv) + "=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (HasPrefix(*entry, namePrefix) || HasPrefix(*entry, fdPrefix)) continue;
    plan->envStorage.emplace_back(*entry);
  }
  plan->envStorage.push_back(namePrefix + serviceName);
  plan->envStorage.push_back(fdPrefix + std::to_string(kStartChannelFd));
}

// The program's output file, opened in the grandchild once it runs under
// its account: the folder is usually that account's, and whatever the
// account put under the file's name there reaches only what the account
// may write itself. A program that runs as root opens no link and no file
// of a second name. /dev/null when it cannot be opened. Async-signal-safe.
int OpenOutput(const char* path) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND;
  const int fd = geteuid() == 0 ? OpenRegularFileAt(AT_FDCWD, path, kFlags, 0640)
                                : open(path, kFlags | O_CLOEXEC, 0640);
  return fd >= 0 ? fd : open("/dev/null", O_WRONLY | O_CLOEXEC);
}

// The grandchild: puts the descriptors in place and runs the program.
[[noreturn]] void ExecProgram(const ChildPlan& plan) {
  if (dup2(plan.nullFd, 0) < 0) {
    ReportExecFailure(plan.channelFd, errno);
    _exit(127);
  }
  // dup2 clears close-on-exec on its target, but not when source and target
  // are the same descriptor.
  if (plan.channelFd == kStartChannelFd) {
    fcntl(kStartChannelFd, F_SETFD, 0);
  } else if (dup2(plan.channelFd, kStartChannelFd) < 0) {
    ReportExecFailure(plan.channelFd, errno);
    _exit(127);
  }
  close_range(kStartChannelFd + 1, ~0U, 0);

  struct sigaction defaultAction;
  std::memset(&defaultAction, 0, sizeof(defaultAction));
  defaultAction.sa_handler = SIG_DFL;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    sigaction(signalNumber, &defaultAction, nullptr);
  }
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigprocmask(SIG_SETMASK, &noSignals, nullptr);

  if (const int error = AssumeServiceAccount(plan.account); error != 0) {
    ReportExecFailure(kStartChannelFd, error);
    _exit(127);
  }
  const int outputFd = AboveStandardStreams(OpenOutput(plan.outputPath.c_str()));
  if (outputFd < 0 || dup2(outputFd, 1) < 0 || dup2(outputFd, 2) < 0) {
    ReportExecFailure(kStartChannelFd, errno);
    _exit(127);
  }
  close(outputFd);
  if (chdir("/") == 0) execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  ReportExecFailure(kStartChannelFd, errno);
  _exit(127);
}

// The first child: leaves the caller's session and hands the program to a
// grandchild, so the program is never the caller's child to reap.
[[noreturn]] void DetachAndExec(const ChildPlan& plan) {
  setsid();
  const pid_t grandchild = fork();
  if (grandchild < 0) {
    ReportExecFailure(plan.channelFd, errno);
    _exit(1);
  }
  if (grandchild > 0) _exit(0);
  ExecProgram(plan);
}

void ClosePlanFds(ChildPlan* plan) {
  for (int* fd : {&plan->nullFd, &plan->channelFd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace

bool SplitCommandLine(const std::string& commandLine, std::vector<std::string>* words) {
  words->clear();
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char ch : commandLine) {
    if (ch == '"') {
      quoted = !quoted;
      inWord = true;  // "" is an empty word
    } else if (!quoted && (ch == ' ' || ch == '\t')) {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(ch);
      inWord = true;
    }
  }
  if (quoted) return false;
  if (inWord) words->push_back(word);
  return !words->empty();
}

ScStatus SpawnServiceProgram(const std::string& serviceName, const std::vector<std::string>& argv,
                             const std::vector<std::string>& startArgs, const CServiceAccount& account,
                             const std::string& outputPath, int startTimeoutMs) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return ScStatus::kInvalidParameter;

  int channel[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return ScStatus::kIoError;
  const int managerEnd = channel[0];
  ChildPlan plan;
  plan.channelFd = AboveStandardStreams(channel[1]);
  if (!WriteStartArgs(managerEnd, startArgs)) {
    close(managerEnd);
    ClosePlanFds(&plan);
    return ScStatus::kInvalidParameter;
  }
  plan.nullFd = AboveStandardStreams(open("/dev/null", O_RDONLY | O_CLOEXEC));
  plan.outputPath = outputPath;
  plan.argvStorage = argv;
  plan.account = account;
  BuildEnvironment(serviceName, &plan);
  plan.argv = PointersOf(plan.argvStorage);
  plan.envp = PointersOf(plan.envStorage);
  if (plan.nullFd < 0 || plan.channelFd < 0) {
    close(managerEnd);
    ClosePlanFds(&plan);
    return ScStatus::kIoError;
  }

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
  const pid_t child = fork();
  if (child == 0) DetachAndExec(plan);
  // The program holds its own copy now; ours would hide its end-of-file.
  ClosePlanFds(&plan);
  if (child < 0) {
    close(managerEnd);
    return ScStatus::kIoError;
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  const ScStatus started = AwaitProgramStart(managerEnd, deadline);
  close(managerEnd);
  return started;
}

}  // namespace velmora
