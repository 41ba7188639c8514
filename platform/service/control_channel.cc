#include "platform/service/control_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/root/machine_root.h"

namespace velmora {
namespace {

// Closes the descriptor when the exchange ends, on every path.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : m_fd(fd) {}
  ~ScopedFd() {
    if (m_fd >= 0) close(m_fd);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

ScStatus ConnectError(int error) {
  switch (error) {
    case ENOENT:
    case ECONNREFUSED:
    case ENOTDIR:
      return ScStatus::kNotActive;
    case EACCES:
    case EPERM:
      return ScStatus::kAccessDenied;
    case EAGAIN:
    case EINPROGRESS:
      return ScStatus::kTimeout;  // the host's backlog stayed full
    default:
      return ScStatus::kIoError;
  }
}

// Waits until `fd` is readable or the deadline passes; false on timeout.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // let recv report the error
  }
}

}  // namespace

std::string ControlSocketPath(const std::string& serviceName) {
  return MachineRootPath("run") + "/" + serviceName + ".ctl";
}

std::string HostLockPath(const std::string& serviceName) {
  return MachineRootPath("run") + "/" + serviceName + ".lock";
}

bool FillSocketAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

ScStatus ExchangeControl(const std::string& socketPath, uint32_t control, int timeoutMs,
                         ServiceStatus* status) {
  sockaddr_un address;
  if (!FillSocketAddress(socketPath, &address)) return ScStatus::kIoError;
  ScopedFd socketFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (socketFd.get() < 0) return ScStatus::kIoError;

  // A Unix-domain connect waits for room in the host's backlog up to the
  // send timeout, so a host stuck in its handler cannot hold the caller.
  timeval sendTimeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(socketFd.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);

  int connected;
  do {
    connected =
        connect(socketFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) return ConnectError(errno);

  uint32_t request[kRequestWords];
  EncodeRequest(control, request);
  if (send(socketFd.get(), request, sizeof(request), MSG_NOSIGNAL) != sizeof(request)) {
    return (errno == EPIPE || errno == ECONNRESET) ? ScStatus::kNotActive : ScStatus::kIoError;
  }

  if (!WaitReadable(socketFd.get(), deadline)) return ScStatus::kTimeout;
  uint32_t reply[kReplyWords];
  ssize_t received;
  do {
    received = recv(socketFd.get(), reply, sizeof(reply), 0);
  } while (received < 0 && errno == EINTR);
  // A host that is closing its socket drops the connections still queued.
  if (received == 0 || (received < 0 && errno == ECONNRESET)) return ScStatus::kNotActive;
  if (received != sizeof(reply)) return ScStatus::kIoError;

  ScStatus result;
  if (!DecodeReply(reply, &result, status)) return ScStatus::kIoError;
  return result;
}

void EncodeRequest(uint32_t control, uint32_t (&words)[kRequestWords]) {
  words[0] = kControlMagic;
  words[1] = control;
}

bool DecodeRequest(const uint32_t (&words)[kRequestWords], uint32_t* control) {
  if (words[0] != kControlMagic) return false;
  *control = words[1];
  return true;
}

void EncodeReply(ScStatus result, const ServiceStatus& status, uint32_t (&words)[kReplyWords]) {
  words[0] = kControlMagic;
  words[1] = static_cast<uint32_t>(result);
  words[2] = status.serviceType;
  words[3] = status.currentState;
  words[4] = status.controlsAccepted;
  words[5] = status.exitCode;
  words[6] = status.serviceSpecificExitCode;
  words[7] = status.checkPoint;
  words[8] = status.waitHint;
  words[9] = static_cast<uint32_t>(status.processId);
}

bool DecodeReply(const uint32_t (&words)[kReplyWords], ScStatus* result, ServiceStatus* status) {
  if (words[0] != kControlMagic || words[1] > static_cast<uint32_t>(ScStatus::kLogonFailed)) {
    return false;
  }
  *result = static_cast<ScStatus>(words[1]);
  status->serviceType = words[2];
  status->currentState = words[3];
  status->controlsAccepted = words[4];
  status->exitCode = words[5];
  status->serviceSpecificExitCode = words[6];
  status->checkPoint = words[7];
  status->waitHint = words[8];
  status->processId = static_cast<int32_t>(words[9]);
  return true;
}

}  // namespace velmora
