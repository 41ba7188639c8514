// The start channel: a socket pair that joins the manager's StartService call
// with the program it spawns until that program can take controls.
//
// The manager writes the start arguments into its end before it spawns the
// program, and passes the other end as descriptor kStartChannelFd, named by
// the environment (kServiceStartFdEnv, beside kServiceNameEnv). The program's
// host reads the arguments, binds its control socket and answers with one
// message; the spawned child answers instead when it cannot run the program.
// The manager's end sees end-of-file when the program ends without a word.
//
// Internal to platform/service.
#ifndef VELMORA_PLATFORM_SERVICE_START_CHANNEL_H_
#define VELMORA_PLATFORM_SERVICE_START_CHANNEL_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/service/service_status.h"

namespace velmora {

// The service name a program was started under; its presence is what makes
// the program a service.
inline constexpr const char* kServiceNameEnv = "VELMORA_SERVICE_NAME";
// The descriptor number of the program's end of the start channel.
inline constexpr const char* kServiceStartFdEnv = "VELMORA_SERVICE_START_FD";
inline constexpr int kStartChannelFd = 3;

// Limits on the start arguments, so that they always fit the socket buffer
// and the manager never blocks writing them.
inline constexpr size_t kMaxStartArgs = 256;
inline constexpr size_t kMaxStartArgBytes = 32 * 1024;

// Manager: writes the argument list; false when it breaks the limits above
// or the write fails.
bool WriteStartArgs(int fd, const std::vector<std::string>& args);
// Manager: waits for the program's answer until `deadline`.
//   kOk            the program listens on its control socket;
//   kStartFailed   the program could not be run, or ended without answering;
//   kTimeout       no answer in time;
//   another value  the host's own reason for giving up (e.g. kAlreadyRunning).
ScStatus AwaitProgramStart(int fd, std::chrono::steady_clock::time_point deadline);

// Program: reads the argument list; false when the channel is broken.
bool ReadStartArgs(int fd, std::vector<std::string>* args);
// Program: tells the manager that controls reach it now.
void ReportStarted(int fd);
// Program: tells the manager why it gives up.
void ReportStartFailure(int fd, ScStatus reason);

// Spawned child, between fork and exec: the program could not be executed.
// Async-signal-safe.
void ReportExecFailure(int fd, int error);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_SERVICE_START_CHANNEL_H_
