// The control socket between the manager and a running service program.
//
// Each running service listens on MachineRootPath("run") + "/<name>.ctl", a
// Unix-domain SOCK_SEQPACKET socket of mode 0600. A caller connects, sends one
// request (a control code, or kControlQueryStatus) and reads one reply (a
// status value and the service's status record); then both sides close. A
// program that has died leaves its socket file behind; connecting to it is
// refused, which reads as "no program answers", so a stale file never makes a
// service look running.
//
// A program that ends with an exit code leaves its last status beside the
// socket, in "<name>.exit" (the exit record): the manager answers it for the
// stopped service until the next program of the service starts, so a start
// that failed says why after its program has gone.
//
// Internal to platform/service: the manager (service_control.cc) and the host
// (service_host.cc) are its only users.
#ifndef VELMORA_PLATFORM_SERVICE_CONTROL_CHANNEL_H_
#define VELMORA_PLATFORM_SERVICE_CONTROL_CHANNEL_H_

#include <sys/un.h>

#include <cstdint>
#include <string>

#include "platform/service/service_status.h"

namespace velmora {

// Not a control: asks for the status record without calling the handler.
inline constexpr uint32_t kControlQueryStatus = 0;

// How long a caller waits for the reply to one request. The host runs the
// program's handler before it replies, so this bounds a slow handler too.
inline constexpr int kControlReplyTimeoutMs = 30000;

// MachineRootPath("run") + "/" + serviceName + ".ctl".
std::string ControlSocketPath(const std::string& serviceName);
// The lock a running host holds so that one program at a time serves a name.
std::string HostLockPath(const std::string& serviceName);

// Fills `address` for `path`; false when the path does not fit.
bool FillSocketAddress(const std::string& path, sockaddr_un* address);

// Sends `control` and reads the reply.
//   kOk and *status          the program answered and took the request;
//   kNotActive               no program answers (no file, refused, or it
//                            closed without a reply while ending);
//   kAccessDenied            the socket belongs to another user;
//   kTimeout                 no reply within `timeoutMs`;
//   any other value          the program's refusal (e.g. kCannotAcceptCtrl),
//                            with *status holding its current record.
ScStatus ExchangeControl(const std::string& socketPath, uint32_t control, int timeoutMs,
                         ServiceStatus* status);

// The exit record of a service: MachineRootPath("run") + "/<name>.exit".
std::string ExitRecordPath(const std::string& serviceName);
// Host: keeps `status` (a program that ends with an exit code); the old
// record goes when the next program starts (RemoveExitRecord).
bool WriteExitRecord(const std::string& serviceName, const ServiceStatus& status);
void RemoveExitRecord(const std::string& serviceName);
// Manager: the record of a program that no longer runs. The run folder is
// the service's account's, and the manager may run as root: the record is
// read only when it is a regular file of one name, never through a link,
// and no more of it than a reply holds. False when there is none.
bool ReadExitRecord(const std::string& serviceName, ServiceStatus* status);

// Wire form of the two messages: arrays of 32-bit words in host order (both
// ends run on the same machine); a reply's words are followed by the status
// text, whose control characters the reader turns into "?".
inline constexpr uint32_t kControlMagic = 0x56534331;  // "VSC1"
inline constexpr size_t kRequestWords = 2;
inline constexpr size_t kReplyWords = 10;
inline constexpr size_t kReplyMaxBytes = kReplyWords * sizeof(uint32_t) + kServiceStatusTextMax;

void EncodeRequest(uint32_t control, uint32_t (&words)[kRequestWords]);
bool DecodeRequest(const uint32_t (&words)[kRequestWords], uint32_t* control);
std::string EncodeReply(ScStatus result, const ServiceStatus& status);
bool DecodeReply(const char* data, size_t size, ScStatus* result, ServiceStatus* status);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_SERVICE_CONTROL_CHANNEL_H_
