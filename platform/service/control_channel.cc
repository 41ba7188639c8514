/*
 * Implements both ends' encodings of a service host's control protocol and the client's exchange
 * over its Unix socket. ExchangeControl connects a SOCK_SEQPACKET socket in the machine's run
 * directory, sends a two-word request, waits until its deadline, and decodes one reply of fixed
 * words followed by status text. An exit record stores that same reply encoding in a file, so
 * WriteExitRecord and ReadExitRecord depend on EncodeReply and DecodeReply staying in step. Every
 * request and reply begins with kControlMagic, which the decoders check.
 */
#include "platform/service/control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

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

// A missing socket file, path or listener means the host is not active, and permission errors mean
// access denied; any other errno is an I/O error.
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
  // The time left is recomputed before each poll, so retries after EINTR stay within the deadline;
  // duration_cast truncates, so 0.9 ms left counts as 0 and the wait ends.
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

// The socket, lock and exit record share the run directory and differ only in suffix; "svc" gives
// run/svc.ctl, run/svc.lock and run/svc.exit.
std::string ControlSocketPath(const std::string& serviceName) {
  return MachineRootPath("run") + "/" + serviceName + ".ctl";
}

std::string HostLockPath(const std::string& serviceName) {
  return MachineRootPath("run") + "/" + serviceName + ".lock";
}

bool FillSocketAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // The memset leaves sun_path's terminating zero, so the longest accepted path is one byte
  // shorter than sun_path.
  if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

ScStatus ExchangeControl(const std::string& socketPath, uint32_t control, int timeoutMs,
                         ServiceStatus* status) {
  sockaddr_un address;
  if (!FillSocketAddress(socketPath, &address)) return ScStatus::kIoError;
  // SOCK_SEQPACKET keeps message boundaries, so one send is one request and one recv is one whole
  // reply.
  ScopedFd socketFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (socketFd.get() < 0) return ScStatus::kIoError;

  // A Unix-domain connect waits for room in the host's backlog up to the
  // send timeout, so a host stuck in its handler cannot hold the caller.
  timeval sendTimeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // A timeoutMs of 2500 becomes {2 s, 500000 us}.
  setsockopt(socketFd.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
  // The reply wait below is bounded by this deadline, which also counts the time spent connecting
  // and sending.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);

  int connected;
  do {
    connected =
        connect(socketFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) return ConnectError(errno);

  uint32_t request[kRequestWords];
  EncodeRequest(control, request);
  // MSG_NOSIGNAL turns a peer that has already closed into EPIPE instead of SIGPIPE, so a host
  // that just went away reads as not active.
  if (send(socketFd.get(), request, sizeof(request), MSG_NOSIGNAL) != sizeof(request)) {
    return (errno == EPIPE || errno == ECONNRESET) ? ScStatus::kNotActive : ScStatus::kIoError;
  }

  // No receive timeout is set, so recv is reached only after poll reports input or an error.
  if (!WaitReadable(socketFd.get(), deadline)) return ScStatus::kTimeout;
  char reply[kReplyMaxBytes];
  ssize_t received;
  do {
    received = recv(socketFd.get(), reply, sizeof(reply), 0);
  } while (received < 0 && errno == EINTR);
  // A host that is closing its socket drops the connections still queued.
  if (received == 0 || (received < 0 && errno == ECONNRESET)) return ScStatus::kNotActive;
  if (received < 0) return ScStatus::kIoError;

  ScStatus result;
  // A well-formed reply returns the host's own result for the control; a malformed one becomes an
  // I/O error.
  if (!DecodeReply(reply, static_cast<size_t>(received), &result, status)) return ScStatus::kIoError;
  return result;
}

std::string ExitRecordPath(const std::string& serviceName) {
  return MachineRootPath("run") + "/" + serviceName + ".exit";
}

// The record is written under a .new name and then renamed, so readers see the old record or the
// whole new one. unlink clears a .new left by an earlier attempt, which O_EXCL would otherwise
// refuse, and O_NOFOLLOW refuses a symlink there.
bool WriteExitRecord(const std::string& serviceName, const ServiceStatus& status) {
  const std::string record = EncodeReply(ScStatus::kOk, status);
  const std::string path = ExitRecordPath(serviceName);
  const std::string temp = path + ".new";
  unlink(temp.c_str());
  ScopedFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return false;
  const bool written = write(fd.get(), record.data(), record.size()) == static_cast<ssize_t>(record.size());
  return written && rename(temp.c_str(), path.c_str()) == 0;
}

void RemoveExitRecord(const std::string& serviceName) { unlink(ExitRecordPath(serviceName).c_str()); }

bool ReadExitRecord(const std::string& serviceName, ServiceStatus* status) {
  // O_NONBLOCK stops open from hanging on a FIFO; only a regular file with one link is read, and
  // one read must decode.
  ScopedFd fd(open(ExitRecordPath(serviceName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    return false;
  }
  char record[kReplyMaxBytes];
  const ssize_t got = read(fd.get(), record, sizeof(record));
  ScStatus ignored;
  // The record's result word is always kOk as written, so only the status fields are used.
  return got > 0 && DecodeReply(record, static_cast<size_t>(got), &ignored, status);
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

std::string EncodeReply(ScStatus result, const ServiceStatus& status) {
  // Words are copied in host byte order, which both ends of a local socket share.
  const uint32_t words[kReplyWords] = {kControlMagic,
                                       static_cast<uint32_t>(result),
                                       status.serviceType,
                                       status.currentState,
                                       status.controlsAccepted,
                                       status.exitCode,
                                       status.serviceSpecificExitCode,
                                       status.checkPoint,
                                       status.waitHint,
                                       static_cast<uint32_t>(status.processId)};
  std::string reply(reinterpret_cast<const char*>(words), sizeof(words));
  // If the limit falls on the second byte of a two-byte character, length steps back one and the
  // whole character is dropped.
  size_t length = std::min(status.statusText.size(), kServiceStatusTextMax);
  // Cut between two UTF-8 characters, never inside one.
  while (length < status.statusText.size() && length > 0 &&
         (static_cast<unsigned char>(status.statusText[length]) & 0xC0) == 0x80) {
    --length;
  }
  reply.append(status.statusText, 0, length);
  return reply;
}

bool DecodeReply(const char* data, size_t size, ScStatus* result, ServiceStatus* status) {
  uint32_t words[kReplyWords];
  // All fixed words are required; the bytes after them, up to kReplyMaxBytes, are status text.
  if (size < sizeof(words) || size > kReplyMaxBytes) return false;
  std::memcpy(words, data, sizeof(words));
  // Result words above kStoppedAtStart are rejected, so no larger value is cast into ScStatus.
  if (words[0] != kControlMagic || words[1] > static_cast<uint32_t>(ScStatus::kStoppedAtStart)) {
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
  status->statusText.assign(data + sizeof(words), size - sizeof(words));
  // Control bytes and DEL become '?', while bytes of 0x80 and up are kept, so UTF-8 text survives.
  for (char& c : status->statusText) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return true;
}

}  // namespace velmora
