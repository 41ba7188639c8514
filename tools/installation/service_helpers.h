// Setup's and uninstall's view of services: one request each, through the
// service control manager of platform/service. None of the requests waits
// for the state it asks for; the callers poll with WaitForServiceState.
#ifndef VELMORA_TOOLS_INSTALLATION_SERVICE_HELPERS_H_
#define VELMORA_TOOLS_INSTALLATION_SERVICE_HELPERS_H_

#include <cstdint>
#include <string>

#include "service/host/service_registration.h"

namespace velmora {

// How callers wait for a service: a state read every 500 ms, at most 20 times.
inline constexpr int kServicePollIntervalMs = 500;
inline constexpr int kServicePollCount = 20;

// How long setup gives a service it stopped to let go of its files before
// it replaces them.
inline constexpr int kPauseAfterServiceStopMs = 3000;

// A stopped service (state 1) is started, its service main receiving the
// service name; at any other state, 0 included, the continue control is
// sent. Non-zero when the start or the control was accepted; 0 when it was
// refused or the service does not exist.
int StartOrContinueService(const std::string& name);

// Sends the stop control. Non-zero when it was accepted, else 0.
int StopService(const std::string& name);

// The current state, 1 (stopped) to 7 (paused); 0 when it cannot be read,
// as for a service that does not exist.
uint32_t GetServiceState(const std::string& name);
// The same, and in *words what the program says beside it
// (ServiceStatusWords): why a running service does not answer yet, why a
// stopped one stopped at its start.
uint32_t GetServiceState(const std::string& name, std::string* words);

// `message` with the service's words in brackets after it, when it says
// any: what a failed start or stop reports.
std::string WithServiceWords(const std::string& message, const std::string& name);

// Reads the state until it is `state`: when it is not yet, up to `polls`
// times a pause of `intervalMs` and a new read. True when it was reached.
bool WaitForServiceState(const std::string& name, uint32_t state, int polls = kServicePollCount,
                         int intervalMs = kServicePollIntervalMs);

// Records the web host as the web service (start type automatic), its
// command line the program at `webhostPath`. True when it is recorded now
// or was already.
bool InstallWebService(const std::string& webhostPath);

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_SERVICE_HELPERS_H_
