// Quiddle's windows on a private X display: the question, and the progress
// dialog running an uninstallation that finds no settings. Screenshots go to
// the build's screenshots/.
#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "shared/settings/settings_keys.h"
#include "tools/desktop/message_box.h"
#include "tools/test_support/setup_test_support.h"
#include "tools/test_support/window_test_support.h"
#include "tools/uninstall/window/uninstall_dlg.h"

namespace velmora {
namespace {

// The progress dialog with its message boxes recorded; a picture is taken
// at the first message.
class CPicturingProgressDlg : public CUninstallProgressDlg {
 public:
  using CUninstallProgressDlg::CUninstallProgressDlg;

  // Messages are recorded instead of shown in a modal box, so the run never blocks. The screenshot
  // is taken only once, at the first message.
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (!saved) saved = testing::SaveWindowScreenshot(this, testing::ScreenshotPath("quiddle-progress.png"), &colours);
  }
  // Every question is answered No without any box appearing.
  CUninstallAnswer Ask(CUninstallQuestion, const std::string& text) override {
    messages.push_back(text);
    return CUninstallAnswer::kNo;
  }
  void ShowInformation(const std::string& text) override { messages.push_back(text); }
  void ShowWarning(const std::string& text) override { messages.push_back(text); }

  std::vector<std::string> messages;
  bool saved = false;
  int colours = 0;
};

// The toolkit is started once for the whole suite. Each test gets its own machine root and a
// registry on it.
class QuiddleWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(testing::StartToolkit("quiddle")); }
  static void TearDownTestSuite() { testing::StopToolkit(); }

  CTestMachineRoot m_root;
  CRegistry m_registry = CRegistry::ForMachineRoot();
};

TEST_F(QuiddleWindowTest, TheQuestionEndsWithYesOrNo) {
  // Each pass pairs a button with the return code it must produce: Yes with wxID_OK, No with
  // wxID_CANCEL.
  for (const auto& [button, code] : {std::pair{wxID_YES, wxID_OK}, std::pair{wxID_NO, wxID_CANCEL}}) {
    auto* question = new CUninstallDlg(nullptr);
    // The dialog is shown modeless, so the button takes EndDialogWith's non-modal branch: it sets
    // the return code and hides.
    question->Show();
    testing::DrawPendingWindows(question);
    EXPECT_EQ(question->GetTitle(), "Quiddle");
    if (button == wxID_YES) {
      int colours = 0;
      EXPECT_TRUE(testing::SaveWindowScreenshot(question, testing::ScreenshotPath("quiddle-question.png"), &colours));
      // More than two colours show that the screenshot is not blank.
      EXPECT_GT(colours, 2);
    }
    // ProcessWindowEvent delivers the event straight to the handlers bound in the constructor, as
    // a click would.
    wxCommandEvent press(wxEVT_BUTTON, button);
    question->ProcessWindowEvent(press);
    EXPECT_EQ(question->GetReturnCode(), code);
    EXPECT_FALSE(question->IsShown());
    // Destroy only schedules the deletion; wxYield carries it out before the next pass creates
    // another dialog.
    question->Destroy();
    wxYield();
  }
}

// The pixels of the picture `dialog` shows.
wxImage PictureOf(wxDialog* dialog) {
  // Takes the first wxStaticBitmap child. With none, the image returned is empty, and SamePixels
  // counts it as different.
  for (wxWindow* child : dialog->GetChildren()) {
    if (auto* picture = dynamic_cast<wxStaticBitmap*>(child)) return picture->GetBitmap().ConvertToImage();
  }
  return wxImage();
}

bool SamePixels(const wxImage& a, const wxImage& b) {
  // Compares only the RGB bytes, width × height × 3, ignoring alpha; a 32×32 icon compares 3072
  // bytes.
  return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
         std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

// The about box, which the question's last button opens, and a question
// with its icon. The about box only informs: its icon says so.
TEST_F(QuiddleWindowTest, TheAboutBoxAndTheQuestionsShowTheirPictures) {
  // The question is built only to check its about button, and is never shown.
  auto* question = new CUninstallDlg(nullptr);
  testing::ExpectAboutButton(question, kUninstallAboutLabel);
  question->Destroy();
  wxYield();

  testing::ExpectAboutBox(MakeUninstallAboutDlg(nullptr).get(), "About Quiddle", "Quiddle Version 1.2",
                          testing::ScreenshotPath("quiddle-about.png"));
  // A new about box is made for the pixel check because the previous one is destroyed at the end
  // of its statement. Comparing against both the information and the error icon shows the check
  // can tell the two apart.
  const wxImage about = PictureOf(MakeUninstallAboutDlg(nullptr).get());
  EXPECT_TRUE(SamePixels(about, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX).ConvertToImage()));
  EXPECT_FALSE(SamePixels(about, wxArtProvider::GetBitmap(wxART_ERROR, wxART_MESSAGE_BOX).ConvertToImage()));
  const auto box = MakeUninstallQuestionBox(nullptr, CUninstallQuestion::kStopWebService,
                                            "Can the program stop the service?");
  EXPECT_EQ(box->GetCaption(), "Quiddle");
  testing::ExpectMessageBoxIcon(box.get(), testing::ScreenshotPath("quiddle-question-box.png"));
}

// The longest closing text is wrapped, so its box fits a screen 1280
// pixels wide and loses none of its words at the edge.
TEST_F(QuiddleWindowTest, ALongMessageFitsTheScreen) {
  // Three long paths make this the longest closing text.
  const std::string text = UninstallIncompleteText("/opt/quorvel/velmora/bin/webhost", "/opt/quorvel/velmora/web",
                                                   "/opt/quorvel/velmora/bin/quiddle");
  auto box = MakeMessageBox(nullptr, text, kUninstallTitle, wxOK | wxICON_WARNING);
  int width = 0;
  int widestText = 0;
  // Runs once the modal loop has started and the box is laid out. It measures, then ends the loop
  // so ShowModal returns.
  box->CallAfter([&] {
    width = box->GetClientSize().GetWidth();
    for (wxWindow* child : box->GetChildren()) {
      if (dynamic_cast<wxStaticText*>(child) != nullptr) widestText = std::max(widestText, child->GetBestSize().GetWidth());
    }
    box->EndModal(wxID_OK);
  });
  box->ShowModal();
  EXPECT_GT(widestText, 0);
  EXPECT_LE(widestText, width);  // no line runs past the box
  EXPECT_LE(width, 1280);
  // Turning the inserted line breaks back into spaces must give the original text, which shows
  // that wrapping lost or changed no words.
  std::string words = WrapMessageText(text);
  std::replace(words.begin(), words.end(), '\n', ' ');
  EXPECT_EQ(words, text);
}

// The machine root has no settings key, so the run fails at its first step.
TEST_F(QuiddleWindowTest, TheProgressDialogShowsARunWithoutSettings) {
  auto* progress = new CPicturingProgressDlg(nullptr, m_registry);
  progress->Show();
  testing::DrawPendingWindows(progress);

  EXPECT_EQ(progress->GetTitle(), "Tarnwick 1.2 Uninstall Progress");
  // Called directly rather than waiting for the queued start. Because the dialog is modeless, only
  // its return code is set.
  EXPECT_FALSE(progress->OnStartUninstall());

  EXPECT_EQ(progress->messages,
            (std::vector<std::string>{
                std::string("Registry key '") + kParametersKey + "' does not exists in the registry.",
                kUninstallFailedText}));
  // The status keeps the text of the step that failed.
  EXPECT_EQ(progress->m_pStatus->GetLabel(), "Retrieving entries from the registry...");
  EXPECT_EQ(progress->m_pProgress->GetValue(), 100);
  EXPECT_TRUE(progress->saved);
  EXPECT_GT(progress->colours, 2);
  // The run hid the dialog through HideProgress.
  EXPECT_FALSE(progress->IsShown());
  progress->Destroy();
  wxYield();
}

}  // namespace
}  // namespace velmora
