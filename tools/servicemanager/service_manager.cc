/*
 * Translates a service state into a state text, three button enablings and a picture, and drives
 * an IServiceManagerUi for one named service. Init and RefreshState read the state and the words
 * the service reports, then update the buttons, picture and text (Init also shows the start type).
 * StartContinue, Pause and Stop first show the pending state and disable every button, then send
 * the request without waiting. A later RefreshState shows the outcome. Stop remembers the state
 * from before the request, so the picture while stopping keeps what the service was.
 */
#include "tools/servicemanager/service_manager.h"

#include <unistd.h>

#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "tools/installation/service_helpers.h"

namespace velmora {
namespace {

// The start type of the record; 0 when it cannot be read.
uint32_t QueryStartType(const std::string& name) {
  ServiceConfig config;
  return QueryServiceConfig(name, &config) == ScStatus::kOk ? config.startType : 0;
}

}  // namespace

std::string StateText(uint32_t state) {
  switch (state) {
    case SERVICE_STOPPED: return "Stopped";
    case SERVICE_START_PENDING: return "Starting";
    case SERVICE_STOP_PENDING: return "Stopping";
    case SERVICE_RUNNING: return "Running";
    case SERVICE_CONTINUE_PENDING: return "Continue pending";
    case SERVICE_PAUSE_PENDING: return "Pausing";
    case SERVICE_PAUSED: return "Paused";
    default: return "Not installed";
  }
}

// Pending states, and any value not listed, give the default value: every button off until the
// next refresh.
CServiceButtons ButtonsFor(uint32_t state) {
  switch (state) {
    case SERVICE_STOPPED: return {true, false, false};
    case SERVICE_RUNNING: return {false, true, true};
    case SERVICE_PAUSED: return {true, false, true};
    default: return {};
  }
}

// While stopping, the picture is that of the state remembered before Stop; stopping from paused
// shows kPaused, for example. The inner call passes nullopt, so the recursion ends after one step.
// No remembered state, or a remembered stop pending, shows kNone.
CStatePicture PictureFor(uint32_t state, std::optional<uint32_t> remembered) {
  switch (state) {
    case SERVICE_STOPPED: return CStatePicture::kStopped;
    case SERVICE_STOP_PENDING:
      if (!remembered || *remembered == SERVICE_STOP_PENDING) return CStatePicture::kNone;
      return PictureFor(*remembered, std::nullopt);
    case SERVICE_RUNNING:
    case SERVICE_PAUSE_PENDING: return CStatePicture::kRunning;
    case SERVICE_CONTINUE_PENDING:
    case SERVICE_PAUSED: return CStatePicture::kPaused;
    default: return CStatePicture::kNone;
  }
}

CServiceManager::CServiceManager(IServiceManagerUi& ui, std::string serviceName, std::string computerName)
    : m_ui(ui), m_serviceName(std::move(serviceName)), m_computerName(std::move(computerName)) {}

void CServiceManager::Init() {
  std::string words;
  const uint32_t state = GetServiceState(m_serviceName, &words);
  m_ui.EnableButtons(ButtonsFor(state));
  m_ui.SetAutoStart(QueryStartType(m_serviceName) == SERVICE_AUTO_START);
  m_ui.ShowPicture(PictureFor(state, m_rememberedState));
  ShowStateText(state, words);
}

void CServiceManager::RefreshState() {
  std::string words;
  const uint32_t state = GetServiceState(m_serviceName, &words);
  m_ui.EnableButtons(ButtonsFor(state));
  m_ui.ShowPicture(PictureFor(state, m_rememberedState));
  ShowStateText(state, words);
}

// Running is not serving: what the service says beside its state (loading
// its data, not answering and why, why it stopped at its start) follows the
// state's line in brackets.
void CServiceManager::ShowStateText(uint32_t state, const std::string& words) {
  // For example "Running - \\host - Velmora", with the service's words appended in brackets. The
  // escaped literal puts two backslashes before the computer name.
  m_shownText = StateText(state) + " - \\\\" + m_computerName + " - " + m_serviceName;
  if (!words.empty()) m_shownText += " (" + words + ")";
  m_ui.SetStateText(m_shownText);
}

void CServiceManager::BeginRequest(uint32_t pendingState) {
  ShowStateText(pendingState);
  m_ui.EnableButtons({});
}

void CServiceManager::StartContinue() {
  BeginRequest(SERVICE_START_PENDING);
  StartOrContinueService(m_serviceName);
}

void CServiceManager::Pause() {
  BeginRequest(SERVICE_PAUSE_PENDING);
  ServiceStatus status;
  ControlService(m_serviceName, SERVICE_CONTROL_PAUSE, &status);
}

void CServiceManager::Stop() {
  // Read before BeginRequest, so PictureFor gets the state from before the stop request.
  m_rememberedState = GetServiceState(m_serviceName);
  BeginRequest(SERVICE_STOP_PENDING);
  StopService(m_serviceName);
}

void CServiceManager::SetAutoStart(bool automatic) {
  ChangeServiceStartType(m_serviceName, automatic ? SERVICE_AUTO_START : SERVICE_DEMAND_START, m_serviceName);
}

std::string ComputerName() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps the last byte zero, so the name stays terminated
  // even when it is cut short. A failure gives "", and the result is cut to 15 characters.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return std::string(name).substr(0, 15);
}

}  // namespace velmora
