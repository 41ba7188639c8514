// The setup dialogs on a private X display: the settings dialog with its
// controls and a validation message, the progress dialog while an
// installation runs, and the finish dialog. Screenshots go to the build's
// screenshots/.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>
#include <filesystem>
#include <tuple>

#include "tools/setup/window/setup_complete_dlg.h"
#include "tools/setup/window/setup_dlg.h"
#include "tools/setup/window/setup_progress_dlg.h"
#include "tools/test_support/setup_test_support.h"
#include "tests/support/process_test_support.h"
#include "tools/test_support/window_test_support.h"

namespace velmora {
namespace {

// Shows each message the way the real box shows it, over its owner but
// without a modal loop, takes a picture of the owner's area, and closes it.
class CPicturingDialogUi : public ISetupDialogUi {
 public:
  CPicturingDialogUi(wxWindow* owner, const char* picture) : m_pOwner(owner), m_picture(picture) {}

  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    wxDialog box(m_pOwner, wxID_ANY, kSetupTitle);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(&box, wxID_ANY, wxString::FromUTF8(text)), 0, wxALL, 16);
    sizer->Add(new wxButton(&box, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxALL, 8);
    box.SetSizerAndFit(sizer);
    box.CentreOnParent();
    box.Show();
    testing::DrawPendingWindows(&box);
    saved = testing::SaveWindowScreenshot(m_pOwner, testing::ScreenshotPath(m_picture), &colours);
  }
  void DispatchMessages() override { wxYield(); }
  CSetupAnswer Ask(CSetupQuestion, const std::string& text) override {
    messages.push_back(text);
    return CSetupAnswer::kNo;
  }
  void ShowInformation(const std::string& text) override { messages.push_back(text); }
  void ShowWarning(const std::string& text) override { messages.push_back(text); }

  std::vector<std::string> messages;
  bool saved = false;
  int colours = 0;

 private:
  wxWindow* m_pOwner;
  const char* m_picture;
};

// The progress dialog with the message boxes recorded; a picture is taken
// when the run reaches the copies.
class CPicturingProgressDlg : public CSetupProgressDlg {
 public:
  using CSetupProgressDlg::CSetupProgressDlg;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowWarning(const std::string& text) override { messages.push_back(text); }
  void ShowFinish(const std::string&) override { finished = true; }
  void SetText(const std::string& text) override {
    CSetupProgressDlg::SetText(text);
    if (text == "Copying Velmora Advertising Service..." && !saved) {
      gaugeAtPicture = m_pProgress->GetValue();
      saved = testing::SaveWindowScreenshot(this, testing::ScreenshotPath("ombrel-progress.png"), &colours);
    }
  }

  std::vector<std::string> messages;
  bool finished = false;
  bool saved = false;
  int colours = 0;
  int gaugeAtPicture = -1;
};

class OmbrelWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(testing::StartToolkit("ombrel")); }
  static void TearDownTestSuite() { testing::StopToolkit(); }

  void SetUp() override { m_settings.Path = m_root.Path("install"); }

  CTestMachineRoot m_root;
  CRegistry m_registry = CRegistry::ForMachineRoot();
  CSetupSettings m_settings;
};

TEST_F(OmbrelWindowTest, TheSettingsDialogShowsItsEntriesAndRefusesAMissingAddress) {
  CSetupDialogModel model(m_settings, m_registry, true);
  CPicturingDialogUi* ui = nullptr;
  {
    CPicturingDialogUi unused(nullptr, "");
    model.Init(unused);
  }
  auto* dialog = new CSetupDlg(nullptr, &model);
  auto picturing = std::make_unique<CPicturingDialogUi>(dialog, "ombrel-settings.png");
  ui = picturing.get();
  dialog->SetUi(std::move(picturing));
  dialog->Show();
  testing::DrawPendingWindows(dialog);

  EXPECT_EQ(dialog->GetTitle(), "Tarnwick 1.2 Setup");
  EXPECT_EQ(dialog->m_pInstall->GetLabel(), "Install");
  EXPECT_TRUE(dialog->m_pInstall->IsEnabled());
  EXPECT_FALSE(dialog->m_pConnectionString->IsEnabled());  // a first install
  EXPECT_EQ(dialog->m_pNewIPAddress->GetValue(), "<New IP Address>");
  EXPECT_TRUE(dialog->m_pNewIPAddress->IsShown());
  EXPECT_FALSE(dialog->m_pSiteChoice->IsShown());
  EXPECT_EQ(dialog->m_pWWWDir->GetValue(), wxString::FromUTF8(m_root.Path("install/web")));
  EXPECT_EQ(dialog->m_pProvider->GetStringSelection(), "SQLite");

  // Typing the address moves the WWW address along.
  dialog->m_pNewIPAddress->SetValue("10.0.0.7");
  EXPECT_EQ(dialog->m_pWWWAddress->GetValue(), "http://10.0.0.7");
  dialog->m_pNewIPAddress->SetValue("");

  wxCommandEvent install(wxEVT_BUTTON, wxID_OK);
  dialog->ProcessWindowEvent(install);
  EXPECT_EQ(ui->messages, (std::vector<std::string>{"IP Address was not specified."}));
  EXPECT_TRUE(dialog->IsShown());  // it stays open with what was entered
  EXPECT_TRUE(ui->saved);
  EXPECT_GT(ui->colours, 2);
  dialog->Destroy();
  wxYield();
}

// The about box, which the settings dialog's last button opens, and the
// closing warning with its icon.
TEST_F(OmbrelWindowTest, TheAboutBoxAndTheWarningShowTheirPictures) {
  CSetupDialogModel model(m_settings, m_registry, true);
  CWxSetupDialogUi startUi(nullptr);
  model.Init(startUi);
  auto* dialog = new CSetupDlg(nullptr, &model);
  testing::ExpectAboutButton(dialog, kSetupAboutLabel);
  dialog->Destroy();
  wxYield();

  testing::ExpectAboutBox(MakeSetupAboutDlg(nullptr).get(), "About Tarnwick 1.2 Setup", "Tarnwick Setup Version 1.2",
                          testing::ScreenshotPath("ombrel-about.png"));
  testing::ExpectMessageBoxIcon(MakeSetupMessageDialog(nullptr, kInstallFailedText, CSetupIcon::kWarning).get(),
                                testing::ScreenshotPath("ombrel-warning.png"));
}

TEST_F(OmbrelWindowTest, TheProgressDialogShowsTheRunAndItsErrors) {
  // Nothing is staged, so the run stops at the first copy.
  m_settings = InstallSettings(m_root);
  std::filesystem::create_directories(m_settings.Path);
  auto* progress = new CPicturingProgressDlg(nullptr, m_registry, m_settings);
  progress->Show();
  testing::DrawPendingWindows(progress);

  EXPECT_EQ(progress->GetTitle(), "Tarnwick 1.2 Setup Progress");
  EXPECT_FALSE(progress->OnStartInstall());
  EXPECT_TRUE(progress->saved);
  EXPECT_GT(progress->colours, 2);
  EXPECT_EQ(progress->gaugeAtPicture, 20);
  EXPECT_FALSE(progress->finished);
  ASSERT_FALSE(progress->messages.empty());
  EXPECT_EQ(progress->messages.front(), "Velmora Advertising Service not copied.");
  EXPECT_EQ(progress->messages.back(), "Installation completed with errors.");
  EXPECT_EQ(progress->m_pProgress->GetValue(), 100);
  EXPECT_FALSE(progress->IsShown());
  progress->Destroy();
  wxYield();
}

// The share of the bar's width that shows filled: the columns of its
// middle row that differ from its right end (the empty trough).
double FilledShare(const wxImage& bar) {
  const int y = bar.GetHeight() / 2;
  const int width = bar.GetWidth();
  const auto at = [&](int x) { return std::make_tuple(bar.GetRed(x, y), bar.GetGreen(x, y), bar.GetBlue(x, y)); };
  const auto empty = at(width - 2);
  int filled = 0;
  for (int x = 0; x < width; ++x) filled += at(x) != empty ? 1 : 0;
  return static_cast<double>(filled) / width;
}

// The progress dialog, left on screen after its run (nothing is staged
// here, so the run it starts when shown ends at once).
class CStayingProgressDlg : public CSetupProgressDlg {
 public:
  using CSetupProgressDlg::CSetupProgressDlg;
  void ShowMessage(const std::string&) override {}
  void ShowWarning(const std::string&) override {}
  void ShowFinish(const std::string&) override {}
  void HideProgress() override {}
};

// A step's position is on screen with its status text, also when the step
// blocks right after it (starting the service waits for it, and nothing
// is drawn meanwhile): "Starting Velmora Advertising Service..." at 85 %,
// never beside the web site step's 70 %.
TEST_F(OmbrelWindowTest, TheBarShowsAStepsPositionWithItsStatus) {
  auto* progress = new CStayingProgressDlg(nullptr, m_registry, m_settings);
  progress->Show();
  ASSERT_TRUE(testing::SaveWindowScreenshot(progress, testing::ScreenshotPath("ombrel-progress-bar.png"), nullptr));
  progress->SetProgress(70);
  progress->SetText("Creating web site...");
  wxImage shown;
  EXPECT_TRUE(WaitUntil([&] {
    testing::DrawPendingWindows(progress);
    return testing::ReadWindowAsShown(progress->m_pProgress, &shown) && std::abs(FilledShare(shown) - 0.70) < 0.03;
  }));

  progress->SetProgress(85);
  progress->SetText("Starting Velmora Advertising Service...");

  ASSERT_TRUE(testing::ReadWindowAsShown(progress->m_pProgress, &shown));
  EXPECT_NEAR(FilledShare(shown), 0.85, 0.03);
  progress->Destroy();
  wxYield();
}

TEST_F(OmbrelWindowTest, TheFinishDialogOpensTheLogonPageOnlyWhenAsked) {
  const std::string opened = m_root.Path("opened");
  // Run as root, the browser runs as the user who ran sudo: here nobody,
  // who may run the opener and write its note.
  setenv("SUDO_UID", "65534", 1);
  setenv("SUDO_GID", "65534", 1);
  std::filesystem::permissions(m_root.Root(), std::filesystem::perms::all);
  // An opener that notes the address it was given.
  const std::string opener = m_root.WriteFile("opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > " + opened + "\n");
  std::filesystem::permissions(opener, std::filesystem::perms::all);

  for (const bool launch : {false, true}) {
    std::filesystem::remove(opened);
    auto* finish = new CSetupCompleteDlg(nullptr, "http://127.0.0.1:8080");
    auto recording = std::make_unique<CRecordingUi>();
    CRecordingUi* ui = recording.get();
    finish->SetUi(std::move(recording));
    finish->SetOpener(opener);
    finish->Show();
    testing::DrawPendingWindows(finish);
    EXPECT_EQ(finish->GetTitle(), "Setup complete");
    EXPECT_TRUE(finish->m_pLaunch->GetValue());  // ticked to begin with
    if (launch) {
      int colours = 0;
      EXPECT_TRUE(testing::SaveWindowScreenshot(finish, testing::ScreenshotPath("ombrel-finish.png"), &colours));
      EXPECT_GT(colours, 2);
    }
    finish->m_pLaunch->SetValue(launch);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    finish->ProcessWindowEvent(ok);
    EXPECT_FALSE(finish->IsShown());
    EXPECT_TRUE(ui->messages.empty());
    if (launch) {
      std::ifstream in(opened);
      std::string address;
      std::getline(in, address);
      EXPECT_EQ(address, "http://127.0.0.1:8080/Admin.dll?Logon?LoginName=Administrator");
    } else {
      EXPECT_FALSE(std::filesystem::exists(opened));
    }
    finish->Destroy();
    wxYield();
  }
}

}  // namespace
}  // namespace velmora
