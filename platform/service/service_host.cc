#include "platform/service/service_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/files/regular_file_open.h"
#include "platform/root/machine_root.h"
#include "platform/service/control_channel.h"
#include "platform/service/service_control.h"
#include "platform/service/start_channel.h"

namespace velmora {

// The running service of this process. Lives on the dispatcher's stack.
class CServiceHost {
 public:
  explicit CServiceHost(std::string name) : m_name(std::move(name)) {}

  const std::string m_name;
  // Guarded by g_hostMutex.
  ServiceStatus m_status;
  HandlerFunction m_handler;
  bool m_mainFinished = false;
  // Set once before the host is published: an eventfd that wakes the
  // dispatcher when the service main ends or a handler is installed.
  int m_wakeFd = -1;
};

namespace {

std::mutex g_hostMutex;
CServiceHost* g_host = nullptr;  // guarded by g_hostMutex

// Stop signals travel through a pipe: the signal handler only writes the
// signal number, the dispatcher or the watcher thread reads it.
int g_signalPipe[2] = {-1, -1};
std::once_flag g_signalPipeOnce;

std::atomic<bool> g_loggingAsService{false};
char g_syslogIdent[257];  // openlog keeps the pointer, so the text must stay

void OnStopSignal(int signalNumber) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signalNumber);
  (void)!write(g_signalPipe[1], &byte, 1);
  errno = savedErrno;
}

bool EnsureSignalPipe() {
  std::call_once(g_signalPipeOnce, [] {
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
    // A full pipe must never block the signal handler; a stop is a stop.
    fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
  });
  return g_signalPipe[0] >= 0;
}

bool CatchSignal(int signalNumber, struct sigaction* previous) {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(signalNumber, &action, previous) == 0;
}

void Wake(int wakeFd) {
  const uint64_t one = 1;
  (void)!write(wakeFd, &one, sizeof(one));
}

void DrainFd(int fd) {
  char buffer[64];
  (void)!read(fd, buffer, sizeof(buffer));
}

// Takes the service name and the start channel the manager handed over and
// removes both from the environment. False for a plain start.
bool TakeManagerEnvironment(std::string* name, int* channelFd) {
  const char* nameText = std::getenv(kServiceNameEnv);
  const char* fdText = std::getenv(kServiceStartFdEnv);
  if (nameText == nullptr || fdText == nullptr) return false;
  *name = nameText;
  char* end = nullptr;
  const long fd = std::strtol(fdText, &end, 10);
  unsetenv(kServiceNameEnv);
  unsetenv(kServiceStartFdEnv);
  if (*end != '\0' || fd < 0 || fd > 1 << 20) return false;
  *channelFd = static_cast<int>(fd);
  // The channel is ours alone; programs this one runs must not hold it open.
  return fcntl(*channelFd, F_SETFD, FD_CLOEXEC) == 0;
}

// The descriptors a running host owns, closed in reverse order of need.
struct HostFds {
  int lockFd = -1;
  int listenFd = -1;
  int wakeFd = -1;
  ~HostFds() {
    for (int fd : {wakeFd, listenFd, lockFd}) {
      if (fd >= 0) close(fd);
    }
  }
};

// Takes the name's lock, then replaces whatever socket file a dead program
// left and listens. Only the lock holder ever touches the socket file.
// The run folder is the account's, who may have put anything under the
// lock's name: a link or a second name of another file (another machine
// root's lock, say) is refused rather than locked.
ScStatus OpenControlSocket(const std::string& name, HostFds* fds) {
  const std::string runDir = MachineRootPath("run");
  if (mkdir(runDir.c_str(), 0755) != 0 && errno != EEXIST) return ScStatus::kIoError;
  fds->lockFd = OpenRegularFileAt(AT_FDCWD, HostLockPath(name).c_str(), O_RDWR | O_CREAT, 0600);
  if (fds->lockFd < 0) {
    const bool notOwnFile = errno == ELOOP || errno == EMLINK || errno == EINVAL || errno == EISDIR;
    return notOwnFile ? ScStatus::kLockRefused : ScStatus::kIoError;
  }
  if (flock(fds->lockFd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? ScStatus::kAlreadyRunning : ScStatus::kIoError;
  }

  const std::string socketPath = ControlSocketPath(name);
  sockaddr_un address;
  if (!FillSocketAddress(socketPath, &address)) return ScStatus::kIoError;
  fds->listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fds->listenFd < 0) return ScStatus::kIoError;
  unlink(socketPath.c_str());
  if (bind(fds->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return ScStatus::kIoError;
  }
  // The file mode is the first gate; the peer check on every connection
  // covers the moment between bind and chmod.
  if (chmod(socketPath.c_str(), 0600) != 0 || listen(fds->listenFd, 16) != 0) {
    unlink(socketPath.c_str());
    return ScStatus::kIoError;
  }
  return ScStatus::kOk;
}

bool PeerMayControl(int connectionFd) {
  ucred peer;
  socklen_t size = sizeof(peer);
  if (getsockopt(connectionFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == 0 || peer.uid == geteuid();
}

uint32_t AcceptBitFor(uint32_t control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return SERVICE_ACCEPT_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      return SERVICE_ACCEPT_PAUSE_CONTINUE;
    case SERVICE_CONTROL_SHUTDOWN:
      return SERVICE_ACCEPT_SHUTDOWN;
    default:
      return 0;  // interrogate and the program's own codes
  }
}

// Whether `control` may reach the handler now.
ScStatus CheckControl(uint32_t control, const ServiceStatus& status, bool hasHandler) {
  const bool known =
      (control >= SERVICE_CONTROL_STOP && control <= SERVICE_CONTROL_SHUTDOWN) ||
      (control >= SERVICE_CONTROL_USER_FIRST && control <= SERVICE_CONTROL_USER_LAST);
  if (!known) return ScStatus::kInvalidParameter;
  if (!hasHandler) return ScStatus::kCannotAcceptCtrl;
  const uint32_t state = status.currentState;
  const bool settling =
      state == SERVICE_STOPPED || state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  if (settling && control != SERVICE_CONTROL_INTERROGATE) return ScStatus::kCannotAcceptCtrl;
  const uint32_t bit = AcceptBitFor(control);
  if (bit != 0 && (status.controlsAccepted & bit) == 0) return ScStatus::kCannotAcceptCtrl;
  return ScStatus::kOk;
}

void Reply(int connectionFd, ScStatus result, const ServiceStatus& status) {
  const std::string reply = EncodeReply(result, status);
  (void)!send(connectionFd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

// Reads one request, runs the handler when it is a control, answers.
void ServeConnection(CServiceHost& host, int connectionFd) {
  // A caller that connects and says nothing must not hold the dispatcher.
  timeval patience{2, 0};
  setsockopt(connectionFd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
  uint32_t words[kRequestWords];
  uint32_t control = 0;
  if (recv(connectionFd, words, sizeof(words), 0) != sizeof(words) ||
      !DecodeRequest(words, &control)) {
    return;
  }
  // Refused only after the request is read: closing on an unread request
  // would reset the connection and the caller would never see the refusal.
  if (!PeerMayControl(connectionFd)) {
    Reply(connectionFd, ScStatus::kAccessDenied, ServiceStatus());
    return;
  }

  ServiceStatus status;
  HandlerFunction handler;
  {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    status = host.m_status;
    handler = host.m_handler;
  }
  ScStatus result = ScStatus::kOk;
  if (control != kControlQueryStatus) {
    result = CheckControl(control, status, handler != nullptr);
    if (result == ScStatus::kOk) {
      handler(control);
      std::lock_guard<std::mutex> lock(g_hostMutex);
      status = host.m_status;
    }
  }
  Reply(connectionFd, result, status);
}

void AcceptConnections(CServiceHost& host, int listenFd) {
  for (;;) {
    const int connectionFd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connectionFd < 0) return;  // EAGAIN: the queue is empty
    ServeConnection(host, connectionFd);
    close(connectionFd);
  }
}

// Delivers controls until the service main has returned.
void RunControlLoop(CServiceHost& host, int listenFd) {
  bool stopSignalled = false;
  for (;;) {
    HandlerFunction handler;
    {
      std::lock_guard<std::mutex> lock(g_hostMutex);
      if (host.m_mainFinished) return;
      handler = host.m_handler;
    }
    if (stopSignalled && handler) {
      stopSignalled = false;
      handler(SERVICE_CONTROL_STOP);
      continue;
    }
    pollfd entries[3] = {
        {listenFd, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}, {host.m_wakeFd, POLLIN, 0}};
    if (poll(entries, 3, -1) < 0) continue;  // EINTR
    if (entries[1].revents & POLLIN) {
      unsigned char signalNumber = 0;
      if (read(g_signalPipe[0], &signalNumber, 1) == 1 && signalNumber == SIGTERM) {
        stopSignalled = true;
      }
    }
    if (entries[2].revents & POLLIN) DrainFd(host.m_wakeFd);
    if (entries[0].revents & POLLIN) AcceptConnections(host, listenFd);
  }
}

void StartLoggingAsService(const std::string& name) {
  if (g_loggingAsService.exchange(true)) return;
  std::snprintf(g_syslogIdent, sizeof(g_syslogIdent), "%s", name.c_str());
  openlog(g_syslogIdent, LOG_PID, LOG_DAEMON);
}

// Runs the service main on its own thread and the control loop here.
void HostService(CServiceHost& host, int listenFd, const ServiceMainFunction& serviceMain,
                 const std::vector<std::string>& args) {
  std::thread mainThread([&host, &serviceMain, &args] {
    serviceMain(args);
    std::lock_guard<std::mutex> lock(g_hostMutex);
    host.m_mainFinished = true;
    Wake(host.m_wakeFd);
  });
  RunControlLoop(host, listenFd);
  mainThread.join();
}

}  // namespace

ScStatus StartServiceCtrlDispatcher(const std::string& /*name*/,
                                    const ServiceMainFunction& serviceMain) {
  std::string serviceName;
  int channelFd = -1;
  if (!TakeManagerEnvironment(&serviceName, &channelFd)) return ScStatus::kNotStartedByManager;

  std::vector<std::string> args;
  ScStatus status = ScStatus::kOk;
  HostFds fds;
  if (!ReadStartArgs(channelFd, &args) || !EnsureSignalPipe()) {
    status = ScStatus::kIoError;
  } else if (!IsValidServiceName(serviceName)) {
    status = ScStatus::kInvalidName;
  } else {
    status = OpenControlSocket(serviceName, &fds);
  }
  if (status == ScStatus::kOk) {
    fds.wakeFd = eventfd(0, EFD_CLOEXEC);
    if (fds.wakeFd < 0) status = ScStatus::kIoError;
  }
  struct sigaction previousTerm;
  if (status == ScStatus::kOk && !CatchSignal(SIGTERM, &previousTerm)) status = ScStatus::kIoError;
  if (status != ScStatus::kOk) {
    ReportStartFailure(channelFd, status);
    close(channelFd);
    if (fds.listenFd >= 0) unlink(ControlSocketPath(serviceName).c_str());
    return status;
  }

  // What an earlier program of the service left is no longer its state.
  RemoveExitRecord(serviceName);
  CServiceHost host(serviceName);
  host.m_wakeFd = fds.wakeFd;
  host.m_status.currentState = SERVICE_START_PENDING;
  host.m_status.processId = static_cast<int32_t>(getpid());
  {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    g_host = &host;
  }
  StartLoggingAsService(serviceName);
  ReportStarted(channelFd);
  close(channelFd);

  HostService(host, fds.listenFd, serviceMain, args);

  // Unlinked while the lock is still held, so a successor's socket is safe.
  unlink(ControlSocketPath(serviceName).c_str());
  ServiceStatus last;
  {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    last = host.m_status;
    g_host = nullptr;
  }
  // Why the program ended, for the manager once it has gone.
  if (last.exitCode != 0) {
    last.currentState = SERVICE_STOPPED;
    last.processId = 0;
    WriteExitRecord(serviceName, last);
  }
  sigaction(SIGTERM, &previousTerm, nullptr);
  return ScStatus::kOk;
}

ServiceStatusHandle RegisterServiceCtrlHandler(const std::string& /*name*/,
                                               HandlerFunction handler) {
  std::lock_guard<std::mutex> lock(g_hostMutex);
  if (g_host == nullptr || !handler) return nullptr;
  g_host->m_handler = std::move(handler);
  Wake(g_host->m_wakeFd);
  return g_host;
}

bool SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  std::lock_guard<std::mutex> lock(g_hostMutex);
  if (handle == nullptr || handle != g_host) return false;
  g_host->m_status = status;
  g_host->m_status.processId =
      status.currentState == SERVICE_STOPPED ? 0 : static_cast<int32_t>(getpid());
  return true;
}

bool WatchStopSignals(HandlerFunction handler) {
  static std::atomic<bool> watching{false};
  if (!handler || watching.exchange(true) || !EnsureSignalPipe()) return false;
  if (!CatchSignal(SIGTERM, nullptr) || !CatchSignal(SIGINT, nullptr)) return false;
  std::thread([handler = std::move(handler)] {
    for (;;) {
      unsigned char signalNumber = 0;
      const ssize_t got = read(g_signalPipe[0], &signalNumber, 1);
      if (got == 1)
        handler(SERVICE_CONTROL_STOP);
      else if (got < 0 && errno != EINTR)
        return;
    }
  }).detach();
  return true;
}

void LogEvent(uint16_t type, const std::string& text) {
  if (g_loggingAsService.load()) {
    const int priority = type == EVENTLOG_ERROR_TYPE         ? LOG_ERR
                         : type == EVENTLOG_WARNING_TYPE     ? LOG_WARNING
                         : type == EVENTLOG_INFORMATION_TYPE ? LOG_INFO
                                                             : LOG_NOTICE;
    syslog(priority, "%s", text.c_str());
    return;
  }
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace velmora
