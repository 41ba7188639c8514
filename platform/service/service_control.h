// The service control manager: what setup, uninstall, the service manager
// program and velmora-sc use to install, start, control and remove services.
//
// A service is a record in the settings store plus, while it runs, a program
// that listens on its control socket (see service_host.h):
//
//   HKLM "SYSTEM\CurrentControlSet\Services\<Name>"
//     DisplayName  string  the name shown to operators
//     ImagePath    string  the command line: an absolute program path and its
//                          arguments, split as SplitCommandLine says
//                          (double quotes group a path with blanks)
//     Start        dword   2 automatic, 3 on demand, 4 disabled
//     Type         dword   16, a program of its own
//     ObjectName   string  the account the program runs under; missing or
//                          empty: the account of whoever starts it
//     RequiredPrivileges
//                  string  capabilities the program keeps under that
//                          account (service_account.h)
//     OutputDirectory
//                  string  the folder of the file "<Name>.out" that takes
//                          the program's standard output and error;
//                          missing or empty: MachineRootPath("log")
//
// Names compare without regard to ASCII case, as the store's keys do; every
// call works with the name as the record stores it. The state of a service is
// what its program last reported; a service whose program does not answer
// (none started, ended, or killed) is stopped.
//
// Nothing here keeps state in the process: every call reads the store and
// the run directory afresh, so calls are thread-safe and several processes
// may manage services at once.
#ifndef VELMORA_PLATFORM_SERVICE_SERVICE_CONTROL_H_
#define VELMORA_PLATFORM_SERVICE_SERVICE_CONTROL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/service/service_status.h"

namespace velmora {

inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// How long StartService waits for the program to listen for controls.
inline constexpr int kServiceStartTimeoutMs = 30000;

struct ServiceConfig {
  std::string serviceName;  // as the record stores it
  std::string displayName;
  std::string commandLine;
  uint32_t startType = SERVICE_DEMAND_START;
  uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
  std::string account;     // ObjectName; empty: whoever starts it
  std::string privileges;  // RequiredPrivileges
  std::string outputDir;   // OutputDirectory; empty: the machine root's log folder
};

// Creates the record. An empty display name stands for the service name.
// kServiceExists when a record of that name (in any case) is there;
// kInvalidParameter for a start type other than 2, 3, 4 or a command line
// whose program is not an absolute path.
ScStatus InstallService(const std::string& name, const std::string& displayName,
                        const std::string& commandLine, uint32_t startType);

// Sends the stop control to a running program (its answer is not waited
// for) and deletes the record, and with it the status its last program
// left.
ScStatus UninstallService(const std::string& name);

ScStatus QueryServiceConfig(const std::string& name, ServiceConfig* config);

// Sets the start type and, when given, the display name; the rest stays.
ScStatus ChangeServiceStartType(const std::string& name, uint32_t startType,
                                const std::optional<std::string>& displayName = std::nullopt);

// Sets the account the program runs under and the capabilities it keeps
// there (service_account.h); an empty account runs it as whoever starts it.
// kInvalidParameter for a privilege that is not known.
ScStatus ChangeServiceAccount(const std::string& name, const std::string& account, const std::string& privileges);

// Sets the folder of the program's output file; an empty `dir` is the
// machine root's log folder. kInvalidParameter for a relative path.
ScStatus ChangeServiceOutputDirectory(const std::string& name, const std::string& dir);

// The file that takes the program's output (OutputDirectory + "/<Name>.out").
std::string ServiceOutputPath(const ServiceConfig& config);

// Runs the record's command line as a detached program (see
// SpawnServiceProgram), under the record's account, and returns once the
// program has left the start pending state, at the latest after
// kServiceStartTimeoutMs; *status (when given) is the status it reported
// then. The service main receives the service name followed by `args`.
// kServiceDisabled, kStopPending (the program is stopping), kAlreadyRunning
// (any other state but stopped), kStartFailed, kStoppedAtStart (the program
// stopped during its start: *status holds its exit code and why),
// kTimeout, kLockRefused (the lock file HostLockPath names is a link or
// not a file of its own: the program refused it), and the account's
// refusals (ResolveServiceAccount).
ScStatus StartService(const std::string& name, const std::vector<std::string>& args = {},
                      ServiceStatus* status = nullptr);

// Delivers a control to the program's handler and returns with the status it
// reports after the handler has run. Controls 1..5 and 128..255.
// kNotActive when no program answers; kCannotAcceptCtrl when the program is
// starting or stopping, or does not accept that control.
ScStatus ControlService(const std::string& name, uint32_t control, ServiceStatus* status);

// The status the program last reported; SERVICE_STOPPED (with kOk) when no
// program answers, with the exit code and the reason of the last program
// when it ended with one.
ScStatus QueryServiceStatus(const std::string& name, ServiceStatus* status);

// True for a name that can be a service: 1..256 bytes, no "/", "\" or
// control character, not "." or "..".
bool IsValidServiceName(const std::string& name);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_SERVICE_SERVICE_CONTROL_H_
