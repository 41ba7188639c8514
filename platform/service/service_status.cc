/*
 * Turns ScStatus values and service state codes into the short English texts tools print, and
 * joins a reported state with its status text and exit code into one line.
 */
#include "platform/service/service_status.h"

#include <string>

namespace velmora {

// Every ScStatus enumerator has a case here, so the text after the switch is reached only for a
// value cast from outside the enumeration.
const char* ScStatusText(ScStatus status) {
  switch (status) {
    case ScStatus::kOk:
      return "success";
    case ScStatus::kServiceDoesNotExist:
      return "the service does not exist";
    case ScStatus::kServiceExists:
      return "the service already exists";
    case ScStatus::kServiceDisabled:
      return "the service is disabled";
    case ScStatus::kAlreadyRunning:
      return "the service is already running";
    case ScStatus::kStopPending:
      return "the service is stopping; start it once it has stopped";
    case ScStatus::kStoppedAtStart:
      return "the service stopped during its start";
    case ScStatus::kNotActive:
      return "the service is not running";
    case ScStatus::kCannotAcceptCtrl:
      return "the service cannot accept the control now";
    case ScStatus::kTimeout:
      return "the service did not respond in time";
    case ScStatus::kStartFailed:
      return "the service program could not be started";
    case ScStatus::kAccessDenied:
      return "access denied";
    case ScStatus::kNotStartedByManager:
      return "the program was not started as a service";
    case ScStatus::kInvalidName:
      return "invalid service name";
    case ScStatus::kInvalidParameter:
      return "invalid parameter";
    case ScStatus::kRegistryError:
      return "the service records cannot be read or written";
    case ScStatus::kLogonFailed:
      return "the service's account does not exist";
    case ScStatus::kIoError:
      return "I/O error";
    case ScStatus::kLockRefused:
      return "the service's lock file is a link or not a file of its own";
  }
  return "unknown status";
}

// Takes a raw code, so 0 (never a state) and anything above SERVICE_PAUSED fall through to
// "unknown".
const char* ServiceStateName(uint32_t state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "stopped";
    case SERVICE_START_PENDING:
      return "start pending";
    case SERVICE_STOP_PENDING:
      return "stop pending";
    case SERVICE_RUNNING:
      return "running";
    case SERVICE_CONTINUE_PENDING:
      return "continue pending";
    case SERVICE_PAUSE_PENDING:
      return "pause pending";
    case SERVICE_PAUSED:
      return "paused";
  }
  return "unknown";
}

std::string ServiceStatusWords(const ServiceStatus& status) {
  // The exit code shows only for a stopped program with a nonzero code; any other state with a
  // code set gives its text alone. State 1, code 1, text "bad config" gives "exit code 1: bad
  // config"; with no text, just "exit code 1".
  if (status.currentState != SERVICE_STOPPED || status.exitCode == 0) return status.statusText;
  std::string words = "exit code " + std::to_string(status.exitCode);
  if (!status.statusText.empty()) words += ": " + status.statusText;
  return words;
}

std::string DescribeServiceStatus(const ServiceStatus& status) {
  std::string text = std::to_string(status.currentState) + " " + ServiceStateName(status.currentState);
  const std::string words = ServiceStatusWords(status);
  // The comma goes in only when there are words: state 4 with empty text prints "4 running".
  if (!words.empty()) text += ", " + words;
  return text;
}

}  // namespace velmora
