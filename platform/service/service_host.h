// The program side of a service: how a program that the manager started
// (StartService) takes controls and reports its state, and how the same
// program runs as a plain process when nobody started it as a service.
//
//   int main() {
//     if (StartServiceCtrlDispatcher("Velmora", ServiceMain) == ScStatus::kNotStartedByManager) {
//       WatchStopSignals(Handler);  // SIGTERM / SIGINT arrive as the stop control
//       Run();
//     }
//   }
//   void ServiceMain(const std::vector<std::string>& args) {
//     handle = RegisterServiceCtrlHandler("Velmora", Handler);
//     SetServiceStatus(handle, {... SERVICE_RUNNING ...});  ...
//   }
//
// While the dispatcher runs, the program listens on its control socket
// MachineRootPath("run") + "/<name>.ctl" (mode 0600; a peer must be root or
// the program's own user) and holds the lock "<name>.lock" beside it, so one
// program at a time serves a name. A request for the status is answered from
// what the program last reported; a control is checked against the state and
// the accepted controls, then handed to the handler on the dispatcher's
// thread, and answered with the status as it stands after the handler
// returned. SIGTERM is the stop control too. Queries wait while a handler
// runs, so a handler does its work quickly or hands it to another thread.
#ifndef VELMORA_PLATFORM_SERVICE_SERVICE_HOST_H_
#define VELMORA_PLATFORM_SERVICE_SERVICE_HOST_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/service/service_status.h"

namespace velmora {

// args[0] is the service name, then the arguments given to StartService.
using ServiceMainFunction = std::function<void(const std::vector<std::string>& args)>;
using HandlerFunction = std::function<void(uint32_t control)>;

class CServiceHost;
// Names the running service to SetServiceStatus; null when registration failed.
using ServiceStatusHandle = CServiceHost*;

// Runs the service: binds the control socket, runs `serviceMain` on a thread
// of its own and delivers controls to the registered handler on the calling
// thread until `serviceMain` returns; then removes the socket and returns kOk.
//
// kNotStartedByManager, at once and with nothing changed, when the program
// was not started by StartService: the program then runs as a plain process.
// Any other failure (kAlreadyRunning when another program holds the name,
// kIoError) means the program should end.
//
// A program runs one service, so the name the manager started it under is
// the one it serves; `name` is what it calls itself. Call once, from the main
// thread, before other threads exist: it removes the manager's environment
// entries so that programs this one runs do not take them for their own.
ScStatus StartServiceCtrlDispatcher(const std::string& name,
                                    const ServiceMainFunction& serviceMain);

// Installs the handler of the running service (from any thread, typically
// the service main) and returns the handle to report with; null when no
// dispatcher runs in this process. Controls reach a handler only once it is
// installed; a SIGTERM that came before waits for it.
ServiceStatusHandle RegisterServiceCtrlHandler(const std::string& name, HandlerFunction handler);

// Stores the status that queries and controls answer with (the process id is
// filled in here). Thread-safe. False for a handle that is not the running
// service's.
bool SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

// For a plain process: SIGTERM and SIGINT call `handler` with
// SERVICE_CONTROL_STOP on a thread of its own, once per signal. False when
// called a second time or when the signals cannot be caught. Not for use
// together with the dispatcher.
bool WatchStopSignals(HandlerFunction handler);

// Event types of LogEvent.
inline constexpr uint16_t EVENTLOG_ERROR_TYPE = 1;
inline constexpr uint16_t EVENTLOG_WARNING_TYPE = 2;
inline constexpr uint16_t EVENTLOG_INFORMATION_TYPE = 4;

// One event: to syslog(3) under the service's name while this process runs
// as a service, else `text` and a line end to standard output. Thread-safe.
void LogEvent(uint16_t type, const std::string& text);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_SERVICE_SERVICE_HOST_H_
