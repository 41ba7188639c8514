// The import window on a private X display: its menu, toolbar, status bar
// and boxes, and an import driven through the window with the dialogs
// answered from a script. Screenshots go to the build's screenshots/.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "tools/import/import_test_support.h"
#include "tools/import/window/import_app.h"
#include "tools/test_support/window_test_support.h"

namespace velmora {
namespace {

using testing::CImportTest;
using testing::CRows;
using testing::CScriptedImportUi;

// The window's own status bar and busy cursor, with the dialogs answered by
// a script; a picture of the window is taken while the statistics prompt
// would be open.
class CScriptedWindowUi : public CWxImportUi {
 public:
  CScriptedWindowUi(wxFrame* frame, CScriptedImportUi* script)
      : CWxImportUi(frame), m_pScript(script) {}

  bool ChooseFile(const CFileDialogRequest& request, std::string* path) override {
    return m_pScript->ChooseFile(request, path);
  }

  CMessageAnswer ShowMessage(const CMessageRequest& request) override {
    if (request.kind == CMessageRequest::Kind::kImportStatistics) {
      busyAtPrompt = wxIsBusy();
      paneAtPrompt = Frame()->GetStatusBar()->GetStatusText(0).utf8_string();
      savedAtPrompt = testing::SaveWindowScreenshot(
          Frame(), testing::ScreenshotPath("drumlet-statistics-prompt.png"), &coloursAtPrompt);
    }
    return m_pScript->ShowMessage(request);
  }

  bool busyAtPrompt = false;
  std::string paneAtPrompt;
  bool savedAtPrompt = false;
  int coloursAtPrompt = 0;

 private:
  CScriptedImportUi* m_pScript;
};

// The toolkit starts once a process: the display and the application (with
// its main window) serve every test of the suite; each test gets its own
// files.
class DrumletWindowTest : public CImportTest {
 protected:
  static void SetUpTestSuite() {
    s_app = new CImportApp;
    ASSERT_TRUE(testing::StartToolkit("drumlet", s_app));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    ASSERT_NE(s_app->GetMainFrame(), nullptr);
    testing::DrawPendingWindows(s_app->GetMainFrame());
  }

  static void TearDownTestSuite() {
    if (wxTheApp != nullptr && s_app->GetMainFrame() != nullptr) s_app->GetMainFrame()->Destroy();
    testing::StopToolkit();
  }

  void SetUp() override {
    CImportTest::SetUp();
    ASSERT_NE(wxTheApp, nullptr);
    m_pFrame = s_app->GetMainFrame();
  }

  void Command(int id) {
    wxCommandEvent command(wxEVT_MENU, id);
    command.SetEventObject(m_pFrame);
    m_pFrame->ProcessWindowEvent(command);
  }

  static CImportApp* s_app;
  CMainFrame* m_pFrame = nullptr;
};

CImportApp* DrumletWindowTest::s_app = nullptr;

TEST_F(DrumletWindowTest, ShowsItsMenuToolbarStatusBarAndBoxes) {
  EXPECT_EQ(m_pFrame->GetTitle(), "Untitled - Import");
  wxMenuBar* menus = m_pFrame->GetMenuBar();
  ASSERT_EQ(menus->GetMenuCount(), 3u);
  EXPECT_EQ(menus->GetMenuLabel(0), "&File");
  EXPECT_EQ(menus->GetMenuLabel(1), "&View");
  EXPECT_EQ(menus->GetMenuLabel(2), "&Help");
  const struct {
    int id;
    const char* label;
  } items[] = {{ID_IMPORT_WIZARD, "&Import Wizard..."},
               {wxID_EXIT, "E&xit"},
               {ID_VIEW_TOOLBAR, "&Toolbar"},
               {ID_VIEW_STATUS_BAR, "&Status Bar"},
               {wxID_ABOUT, "&About Import..."}};
  for (const auto& item : items) {
    ASSERT_NE(menus->FindItem(item.id), nullptr) << item.label;
    EXPECT_EQ(menus->FindItem(item.id)->GetItemLabel(), item.label);
  }
  EXPECT_EQ(menus->GetMenu(0)->GetMenuItemCount(), 3u);  // no New, Open or Save

  wxToolBar* toolbar = m_pFrame->GetToolBar();
  ASSERT_NE(toolbar, nullptr);
  ASSERT_EQ(toolbar->GetToolsCount(), 1u);
  EXPECT_EQ(toolbar->GetToolShortHelp(ID_IMPORT_WIZARD), "Import Wizard");
  wxStatusBar* statusBar = m_pFrame->GetStatusBar();
  ASSERT_EQ(statusBar->GetFieldsCount(), 4);
  EXPECT_EQ(statusBar->GetStatusText(0), "Ready");

  // The View items show and hide the bars.
  Command(ID_VIEW_TOOLBAR);
  EXPECT_FALSE(toolbar->IsShown());
  Command(ID_VIEW_TOOLBAR);
  EXPECT_TRUE(toolbar->IsShown());

  testing::ExpectAboutBox(MakeImportAboutDlg(m_pFrame).get(), "About Import", "Import database data file version 1.2",
                          testing::ScreenshotPath("drumlet-about.png"));

  CWxImportUi ui(m_pFrame);
  const auto source = ui.MakeFileDialog(SourceFileDialog());
  EXPECT_EQ(source->GetMessage(), "Import from file");
  EXPECT_EQ(source->GetWildcard(), "Database files 1.0 (*.db)|*.db|All files (*.*)|*.*");
  CMessageRequest statistics;
  statistics.text = kImportStatisticsText;
  statistics.icon = CMessageIcon::kQuestion;
  statistics.buttons = CMessageButtons::kYesNoCancel;
  statistics.defaultIsNo = true;
  const auto prompt = ui.MakeMessageDialog(statistics);
  EXPECT_EQ(prompt->GetCaption(), "Import");
  const long style = wxYES_NO | wxCANCEL | wxNO_DEFAULT | wxICON_QUESTION;
  EXPECT_EQ(prompt->GetMessageDialogStyle() & style, style);
  testing::ExpectMessageBoxIcon(prompt.get(), testing::ScreenshotPath("drumlet-question.png"));
}

TEST_F(DrumletWindowTest, ImportsThroughTheWindowAndReportsInTheStatusBar) {
  Exec(OldPath(), "UPDATE orders SET order_paid = 'abc' WHERE order_id = 2");
  CScriptedImportUi script = Ui();
  auto ui = std::make_unique<CScriptedWindowUi>(m_pFrame, &script);
  CScriptedWindowUi* shown = ui.get();
  m_pFrame->SetImportUi(std::move(ui));

  Command(ID_IMPORT_WIZARD);

  EXPECT_TRUE(shown->busyAtPrompt);
  EXPECT_FALSE(wxIsBusy());
  EXPECT_EQ(shown->paneAtPrompt, "Importing table campaign_zones /");
  EXPECT_TRUE(shown->savedAtPrompt);
  EXPECT_GT(shown->coloursAtPrompt, 2);  // a drawn window, not a blank rectangle
  // The last message names the skipped row's table.
  EXPECT_EQ(script.messages.back().text, "Import finished.\n\nRows skipped for a value that does not fit, or with a row they "
                                         "belong to: orders 1, campaigns 1, campaign_zones 1.\n"
                                         "The log in " + LogDir() + " names each of them.");
  EXPECT_EQ(m_pFrame->GetStatusBar()->GetStatusText(0), "Ready");
  int colours = 0;
  EXPECT_TRUE(testing::SaveWindowScreenshot(m_pFrame, testing::ScreenshotPath("drumlet-finished.png"),
                                            &colours));
  EXPECT_EQ(Query(NewPath(), "SELECT COUNT(*) FROM campaigns"), (CRows{{"1"}}));
}

}  // namespace
}  // namespace velmora
