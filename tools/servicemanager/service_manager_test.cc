// Harrowin's logic against the sample service recorded as the Velmora
// service: what each state shows and allows, the requests it sends, and the
// start type it writes.
#include "tools/servicemanager/service_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/servicemanager/service_manager_test_support.h"

namespace velmora {
namespace {

// Records the last value of each window call. Its initial values are the opposite of a missing
// service's display (all buttons on, the stopped picture, automatic ticked), so a check after Init
// sees only what Init set.
class CRecordingManagerUi : public IServiceManagerUi {
 public:
  void EnableButtons(const CServiceButtons& shown) override { buttons = shown; }
  void SetStateText(const std::string& text) override { stateText = text; }
  void ShowPicture(CStatePicture shown) override { picture = shown; }
  void SetAutoStart(bool shown) override { automatic = shown; }

  CServiceButtons buttons{true, true, true};
  std::string stateText;
  CStatePicture picture = CStatePicture::kStopped;
  bool automatic = true;
};

// Reads a whole file into a string; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ServiceManagerState, AStoppingServiceShowsThePictureOfTheStateStopWasPressedIn) {
  // A stopping service shows the sign of the remembered state: paused gives the pause sign,
  // running the triangle. No remembered state, or a remembered stopping state, gives the empty
  // sign.
  EXPECT_EQ(PictureFor(SERVICE_STOP_PENDING, SERVICE_PAUSED), CStatePicture::kPaused);
  EXPECT_EQ(PictureFor(SERVICE_STOP_PENDING, SERVICE_RUNNING), CStatePicture::kRunning);
  EXPECT_EQ(PictureFor(SERVICE_STOP_PENDING, std::nullopt), CStatePicture::kNone);
  EXPECT_EQ(PictureFor(SERVICE_STOP_PENDING, SERVICE_STOP_PENDING), CStatePicture::kNone);
  // Only a stopping state looks at the remembered state; pausing shows the running sign without
  // it.
  EXPECT_EQ(PictureFor(SERVICE_PAUSE_PENDING, std::nullopt), CStatePicture::kRunning);
  // An unknown state such as 9 shows the empty sign and "Not installed" whatever was remembered.
  EXPECT_EQ(PictureFor(9, SERVICE_RUNNING), CStatePicture::kNone);
  EXPECT_EQ(StateText(9), "Not installed");
  // Paused allows Start/Continue and Stop but not Pause.
  EXPECT_EQ(ButtonsFor(SERVICE_PAUSED), (CServiceButtons{true, false, true}));
}

TEST(ServiceManager, ShowsAMissingServiceAsNotInstalledWithNothingToPress) {
  CSampleVelmoraService service;  // a machine root without the record
  CRecordingManagerUi ui;
  CServiceManager manager(ui, kVelmoraServiceName, "host");

  manager.Init();

  // The text is the state, two backslashes before the computer name, then the service name, joined
  // by " - ".
  EXPECT_EQ(ui.stateText, "Not installed - \\\\host - Velmora");
  EXPECT_EQ(ui.buttons, CServiceButtons{});
  EXPECT_FALSE(ui.automatic);
  EXPECT_EQ(ui.picture, CStatePicture::kNone);
}

TEST(ServiceManager, StartsPausesContinuesAndStopsTheService) {
  CSampleVelmoraService service;
  service.Install();
  CRecordingManagerUi ui;
  CServiceManager manager(ui, kVelmoraServiceName, "host");
  manager.Init();
  EXPECT_EQ(ui.stateText, "Stopped - \\\\host - Velmora");
  EXPECT_EQ(ui.buttons, (CServiceButtons{true, false, false}));
  EXPECT_EQ(ui.picture, CStatePicture::kStopped);

  manager.StartContinue();
  // StartContinue switches every button off at once; only RefreshState turns on those of the new
  // state.
  EXPECT_EQ(ui.buttons, CServiceButtons{});  // until a refresh finds the new state
  ASSERT_TRUE(WaitForServiceState(kVelmoraServiceName, SERVICE_RUNNING, 100, 20));
  manager.RefreshState();
  EXPECT_EQ(ui.stateText, "Running - \\\\host - Velmora");
  EXPECT_EQ(ui.buttons, (CServiceButtons{false, true, true}));

  manager.Pause();
  // Pause shows its pending state's text at once, before any refresh reads the service.
  EXPECT_EQ(manager.ShownText(), "Pausing - \\\\host - Velmora");
  ASSERT_TRUE(WaitForServiceState(kVelmoraServiceName, SERVICE_PAUSED, 100, 20));
  manager.RefreshState();
  EXPECT_EQ(ui.picture, CStatePicture::kPaused);
  EXPECT_EQ(ui.buttons, (CServiceButtons{true, false, true}));

  // A paused service is continued, not started a second time.
  manager.StartContinue();
  ASSERT_TRUE(WaitForServiceState(kVelmoraServiceName, SERVICE_RUNNING, 100, 20));
  const std::string transitions = ReadAll(service.Transitions());
  // find and rfind give the same position only when "args Velmora" appears at most once in the
  // log.
  EXPECT_EQ(transitions.find("args Velmora"), transitions.rfind("args Velmora")) << transitions;
  // The log must end with "paused" then "running": a continue, not a stop and a new start.
  EXPECT_EQ(transitions.substr(transitions.rfind("paused")), "paused\nrunning\n");

  // The refresh shows Running before Stop, so Stop begins from the running display.
  manager.RefreshState();
  manager.Stop();
  EXPECT_EQ(manager.ShownText(), "Stopping - \\\\host - Velmora");
  ASSERT_TRUE(WaitForServiceState(kVelmoraServiceName, SERVICE_STOPPED, 100, 20));
  manager.RefreshState();
  EXPECT_EQ(ui.stateText, "Stopped - \\\\host - Velmora");
  EXPECT_EQ(ui.picture, CStatePicture::kStopped);
}

// Running is not serving, and a start can fail: what the service says
// beside its state stands after the state's line.
TEST(ServiceManager, ShowsWhatTheServiceSaysBesideItsState) {
  CSampleVelmoraService service;
  service.Install();
  CRecordingManagerUi ui;
  CServiceManager manager(ui, kVelmoraServiceName, "host");
  // The temporary ofstream is flushed and closed at the end of this statement, so the file is
  // complete before the start request.
  std::ofstream(service.Transitions() + ".refuse") << "RpcTcpAddress \"x\" is not host:port";

  manager.StartContinue();
  manager.RefreshState();
  EXPECT_EQ(ui.stateText,
            "Stopped - \\\\host - Velmora (exit code 1: RpcTcpAddress \"x\" is not host:port)");
  // A failed start leaves the buttons of Stopped.
  EXPECT_EQ(ui.buttons, (CServiceButtons{true, false, false}));

  // The refusal file is removed so the second start is not refused too.
  std::remove((service.Transitions() + ".refuse").c_str());
  std::ofstream(service.Transitions() + ".text") << "loading its data since 2026-05-01 10:00:00";
  manager.StartContinue();
  manager.RefreshState();
  EXPECT_EQ(ui.stateText,
            "Running - \\\\host - Velmora (loading its data since 2026-05-01 10:00:00)");
  EXPECT_EQ(ui.picture, CStatePicture::kRunning);
}

TEST(ServiceManager, WritesTheStartTypeAndShowsItAtTheNextStart) {
  CSampleVelmoraService service;
  service.Install();
  CRecordingManagerUi ui;
  CServiceManager manager(ui, kVelmoraServiceName, "host");

  // True comes first because Install records on-demand start, so the first write is a real change.
  // The recorder's initial ticked box means only the second pass shows Init reading the start type
  // back.
  for (const bool automatic : {true, false}) {
    manager.SetAutoStart(automatic);
    ServiceConfig config;
    ASSERT_EQ(QueryServiceConfig(kVelmoraServiceName, &config), ScStatus::kOk);
    EXPECT_EQ(config.startType, automatic ? SERVICE_AUTO_START : SERVICE_DEMAND_START);
    // Writing the start type keeps the display name and command line that Install recorded.
    EXPECT_EQ(config.displayName, "Velmora");
    EXPECT_EQ(config.commandLine, std::string(SAMPLE_SERVICE_PATH) + " " + service.Transitions());
    manager.Init();
    EXPECT_EQ(ui.automatic, automatic);
  }
}

}  // namespace
}  // namespace velmora
