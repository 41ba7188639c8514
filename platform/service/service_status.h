// The vocabulary shared by the manager side (service_control.h) and the
// program side (service_host.h): service types, start types, states,
// controls, the status record a program reports, and the status values every
// call returns.
#ifndef VELMORA_PLATFORM_SERVICE_SERVICE_STATUS_H_
#define VELMORA_PLATFORM_SERVICE_SERVICE_STATUS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

// Service type: a program that runs one service in a process of its own.
inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 16;

// Start types kept in a service record.
inline constexpr uint32_t SERVICE_AUTO_START = 2;
inline constexpr uint32_t SERVICE_DEMAND_START = 3;
inline constexpr uint32_t SERVICE_DISABLED = 4;

// Current states. 0 is never a state; callers use it for "cannot be read".
inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_START_PENDING = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr uint32_t SERVICE_RUNNING = 4;
inline constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr uint32_t SERVICE_PAUSED = 7;

// Controls. 128..255 are the program's own codes: they reach its handler
// whatever it accepts.
inline constexpr uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;
inline constexpr uint32_t SERVICE_CONTROL_USER_FIRST = 128;
inline constexpr uint32_t SERVICE_CONTROL_USER_LAST = 255;

// Bits of ServiceStatus::controlsAccepted.
inline constexpr uint32_t SERVICE_ACCEPT_STOP = 1;
inline constexpr uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 2;
inline constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN = 4;

// The most a status text holds, in bytes.
inline constexpr size_t kServiceStatusTextMax = 480;

// What a program reports with SetServiceStatus and what QueryServiceStatus
// and ControlService hand back.
struct ServiceStatus {
  uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
  uint32_t currentState = SERVICE_STOPPED;
  uint32_t controlsAccepted = 0;  // SERVICE_ACCEPT_* bits
  uint32_t exitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;  // milliseconds
  int32_t processId = 0;  // filled in by the host; 0 when stopped
  // What the program says beside its state, in a few words of at most
  // kServiceStatusTextMax bytes: since when a running service loads its
  // data, or why it does not answer; why a program that stopped with an exit
  // code stopped. Empty when there is nothing to add. Running is not
  // serving: a tool shows this beside the state.
  std::string statusText;
};

enum class ScStatus {
  kOk = 0,
  kServiceDoesNotExist,  // no record of that name
  kServiceExists,        // install: a record of that name is there already
  kServiceDisabled,      // start: the record's start type is disabled
  kAlreadyRunning,       // start: a program of the service answers
  kNotActive,            // control: no program of the service answers
  kCannotAcceptCtrl,     // the service does not take that control now
  kTimeout,              // the program did not connect or answer in time
  kStartFailed,          // the program could not be run, or ended before it connected
  kAccessDenied,         // the control socket belongs to another user
  kNotStartedByManager,  // dispatcher: the program was not started as a service
  kInvalidName,          // empty, too long, or with "/", "\" or a control character
  kInvalidParameter,     // start type, control code, command line or arguments
  kRegistryError,        // the settings store could not be read or written
  kIoError,              // a socket, pipe, file or process call failed
  kLogonFailed,          // start: the service's account does not exist
  kStopPending,          // start: the program of the service is stopping
  kLockRefused,          // start: the service's lock file is a link or not a file of its own
  kStoppedAtStart,       // start: the program stopped during its start; its status says why
};

// A short lower-case description, e.g. "the service does not exist".
const char* ScStatusText(ScStatus status);

// "stopped", "start pending", ... "paused"; "unknown" for anything else.
const char* ServiceStateName(uint32_t state);

// What the program says beside its state: its status text and, for a
// program that stopped with an exit code, the code ("exit code 1: ...").
// Empty when it says nothing.
std::string ServiceStatusWords(const ServiceStatus& status);
// The state as tools print it: "4 running", and the words beside it ("4
// running, loading its data since ...", "1 stopped, exit code 1: ...").
std::string DescribeServiceStatus(const ServiceStatus& status);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_SERVICE_SERVICE_STATUS_H_
