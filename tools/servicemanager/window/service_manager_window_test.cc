// Harrowin's window on a private X display, with the sample service recorded
// as the Velmora service: the window's state follows what velmora-sc does to
// the service within two seconds, and its buttons and picture go with it.
// Screenshots go to the build's screenshots/.
#include <wx/app.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <chrono>

#include "tools/servicemanager/service_manager_test_support.h"
#include "tools/servicemanager/window/service_manager_dlg.h"
#include "tools/test_support/package_test_support.h"
#include "tests/support/process_test_support.h"
#include "tools/test_support/window_test_support.h"

namespace velmora {
namespace {

// The toolkit starts once for the suite. Each test gets a machine root and sample service of its
// own, which the fixture's member stops when the test ends.
class HarrowinWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(testing::StartToolkit("harrowin")); }
  static void TearDownTestSuite() { testing::StopToolkit(); }

  // Lets the window run (its timer included) until its state text begins
  // with `state`, for at most two seconds.
  static bool Shows(CServiceManagerDlg* dialog, const std::string& state) {
    // WaitUntil repeats the check. wxYield lets the timer and pending events run between checks,
    // so refreshes happen while the test waits.
    const bool shown = WaitUntil(
        [&] {
          // A prefix test on the state plus " - ": "Stop" would not match "Stopping - ...".
          if (dialog->Manager().ShownText().rfind(state + " - ", 0) == 0) return true;
          wxYield();
          return false;
        },
        std::chrono::seconds(2));
    if (!shown) return false;
    // The window is drawn after a match so a screenshot shows the new state.
    testing::DrawPendingWindows(dialog);
    return true;
  }

  static void Screenshot(CServiceManagerDlg* dialog, const std::string& state) {
    int colours = 0;
    EXPECT_TRUE(testing::SaveWindowScreenshot(
        dialog, testing::ScreenshotPath("harrowin-" + state + ".png"), &colours));
    // More than two colours shows the window was drawn, not left blank.
    EXPECT_GT(colours, 2);
  }

  // Runs velmora-sc with the command on the Velmora service, outside the window.
  static CRun Sc(const std::string& command) {
    return RunProgram({VELMORA_SC_PATH, command, kVelmoraServiceName});
  }

  CSampleVelmoraService m_service;
};

TEST_F(HarrowinWindowTest, FollowsWhatVelmoraScDoesToTheService) {
  m_service.Install();
  auto* dialog = new CServiceManagerDlg(nullptr, kVelmoraServiceName);
  dialog->Show();
  testing::DrawPendingWindows(dialog);
  EXPECT_EQ(dialog->GetTitle(), "Velmora Service Manager");
  ASSERT_TRUE(Shows(dialog, "Stopped"));
  // The label shows the manager's text unchanged.
  EXPECT_EQ(dialog->m_pStateText->GetLabel().ToStdString(), dialog->Manager().ShownText());
  Screenshot(dialog, "stopped");

  struct CStep {
    const char* command;
    const char* state;
    CStatePicture picture;
    CServiceButtons buttons;
  };
  // Each command, run outside the window, must show up within two seconds with the buttons and
  // picture of the state it leads to.
  const CStep steps[] = {
      {"start", "Running", CStatePicture::kRunning, {false, true, true}},
      {"pause", "Paused", CStatePicture::kPaused, {true, false, true}},
      {"continue", "Running", CStatePicture::kRunning, {false, true, true}},
      {"stop", "Stopped", CStatePicture::kStopped, {true, false, false}},
  };
  for (const CStep& step : steps) {
    SCOPED_TRACE(step.command);
    ASSERT_EQ(Sc(step.command).exitCode, 0);
    ASSERT_TRUE(Shows(dialog, step.state)) << dialog->Manager().ShownText();
    EXPECT_EQ(dialog->Picture(), step.picture);
    EXPECT_EQ(dialog->m_pStartContinue->IsEnabled(), step.buttons.startContinue);
    EXPECT_EQ(dialog->m_pPause->IsEnabled(), step.buttons.pause);
    EXPECT_EQ(dialog->m_pStop->IsEnabled(), step.buttons.stop);
    Screenshot(dialog, std::string(step.command) + "-" + step.state);
  }
  // Destroy deletes the window later; wxYield lets that deletion run before the test ends.
  dialog->Destroy();
  wxYield();
}

TEST_F(HarrowinWindowTest, ItsButtonsAndCheckBoxActOnTheService) {
  m_service.Install();
  auto* dialog = new CServiceManagerDlg(nullptr, kVelmoraServiceName);
  dialog->Show();
  testing::DrawPendingWindows(dialog);
  EXPECT_FALSE(dialog->m_pAutoStart->GetValue());

  wxCommandEvent start(wxEVT_BUTTON, IDC_START_CONTINUE);
  // ProcessWindowEvent sends the click straight to the bound handler, without pressing the button.
  dialog->ProcessWindowEvent(start);
  ASSERT_TRUE(Shows(dialog, "Running"));

  // The value is set before the event because OnAutoStart reads the box's value rather than the
  // event.
  dialog->m_pAutoStart->SetValue(true);
  wxCommandEvent tick(wxEVT_CHECKBOX, IDC_AUTO_START);
  dialog->ProcessWindowEvent(tick);
  ServiceConfig config;
  ASSERT_EQ(QueryServiceConfig(kVelmoraServiceName, &config), ScStatus::kOk);
  EXPECT_EQ(config.startType, SERVICE_AUTO_START);

  wxCommandEvent stop(wxEVT_BUTTON, IDC_STOP);
  dialog->ProcessWindowEvent(stop);
  // Stop disables the buttons at once, before any refresh finds Stopping or Stopped.
  EXPECT_FALSE(dialog->m_pStop->IsEnabled());
  ASSERT_TRUE(Shows(dialog, "Stopped"));
  dialog->Destroy();
  wxYield();
}

// The about box, which the window's last button opens.
TEST_F(HarrowinWindowTest, TheAboutBoxShowsTheProgramsPictureAndVersion) {
  auto* dialog = new CServiceManagerDlg(nullptr, kVelmoraServiceName);
  // The window is never shown; only its About button and the about box it builds are checked.
  testing::ExpectAboutButton(dialog, kServiceManagerAboutLabel);
  testing::ExpectAboutBox(MakeServiceManagerAboutDlg(dialog).get(), "About Harrowin", "Harrowin Version 1.2",
                          testing::ScreenshotPath("harrowin-about.png"));
  dialog->Destroy();
  wxYield();
}

}  // namespace
}  // namespace velmora
