/*
 * Turns service control requests into 1/0 or bool results for setup and uninstall. GetServiceState
 * is the one read the others build on: StartOrContinueService chooses start or continue by it,
 * WithServiceWords appends its words, and WaitForServiceState polls it until a wanted state or its
 * poll budget runs out.
 */
#include "tools/installation/service_helpers.h"

#include <chrono>
#include <thread>

#include "platform/service/service_control.h"
#include "platform/web/web_service.h"

namespace velmora {

int StartOrContinueService(const std::string& name) {
  // Only SERVICE_STOPPED chooses a start. Any other state, including the 0 of a failed read, sends
  // the continue control.
  if (GetServiceState(name) == SERVICE_STOPPED) return StartService(name) == ScStatus::kOk ? 1 : 0;
  ServiceStatus status;
  return ControlService(name, SERVICE_CONTROL_CONTINUE, &status) == ScStatus::kOk ? 1 : 0;
}

int StopService(const std::string& name) {
  ServiceStatus status;
  return ControlService(name, SERVICE_CONTROL_STOP, &status) == ScStatus::kOk ? 1 : 0;
}

uint32_t GetServiceState(const std::string& name) {
  std::string ignored;
  return GetServiceState(name, &ignored);
}

uint32_t GetServiceState(const std::string& name, std::string* words) {
  // Cleared first, so a failed read leaves no stale text; WithServiceWords takes empty words to
  // mean the service said nothing.
  words->clear();
  ServiceStatus status;
  if (QueryServiceStatus(name, &status) != ScStatus::kOk) return 0;
  *words = ServiceStatusWords(status);
  return status.currentState;
}

std::string WithServiceWords(const std::string& message, const std::string& name) {
  std::string words;
  GetServiceState(name, &words);
  return words.empty() ? message : message + " (" + words + ")";
}

bool WaitForServiceState(const std::string& name, uint32_t state, int polls, int intervalMs) {
  // The first read comes before any pause. With polls 2 there are three reads and two pauses
  // before false; with polls 0 there is one read and no sleep.
  for (int poll = 0; GetServiceState(name) != state; ++poll) {
    if (poll == polls) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
  }
  return true;
}

bool InstallWebService(const std::string& webhostPath) {
  // Quoted: an installation directory may hold blanks.
  const ScStatus status = InstallService(kWebServiceName, kWebServiceDisplayName, "\"" + webhostPath + "\"",
                                         SERVICE_AUTO_START);
  // An existing service counts as success, so setup can run again over an earlier installation.
  return status == ScStatus::kOk || status == ScStatus::kServiceExists;
}

}  // namespace velmora
