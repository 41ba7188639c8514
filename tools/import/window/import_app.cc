/*
 * Starts the window program. OnInit names the application, then either opens the file given as the
 * first argument or starts a new document. It then creates and shows the main frame over that
 * document and binds About. RunImportWindow hands a fresh application to the shared window runner.
 */
#include "tools/import/window/import_app.h"

#include "tools/desktop/about_dlg.h"
#include "tools/desktop/message_box.h"
#include "tools/desktop/window_program.h"
#include "tools/import/window/import_bitmap.h"

namespace velmora {

bool CImportApp::OnInit() {
  SetAppName(kImportAppTitle);
  SetAppDisplayName(kImportAppTitle);
  if (argc > 1) {
    const std::string path = argv[1].utf8_string();
    // An unreadable file gets an error box with no parent, since no frame exists yet, and
    // returning false ends the program.
    if (!m_document.OnOpenDocument(path)) {
      MakeMessageBox(nullptr, "Cannot open the file \"" + path + "\".", kImportAppTitle, wxOK | wxICON_ERROR)
          ->ShowModal();
      return false;
    }
  } else {
    m_document.OnNewDocument();
  }
  m_pFrame = new CMainFrame(&m_document);
  // Bound on the application, so the frame's About menu command reaches it as the event propagates
  // upward.
  Bind(wxEVT_MENU, &CImportApp::OnAppAbout, this, wxID_ABOUT);
  m_pFrame->Show();
  SetTopWindow(m_pFrame);
  return true;
}

std::unique_ptr<wxDialog> MakeImportAboutDlg(wxWindow* parent) {
  return std::make_unique<CAboutDlg>(
      parent, "About Import", MakeImportBitmap(40, 40),
      std::vector<std::string>{"Import database data file version 1.2", "Copies an older database into a current one."});
}

void CImportApp::OnAppAbout(wxCommandEvent&) { MakeImportAboutDlg(m_pFrame)->ShowModal(); }

int RunImportWindow(int argc, char** argv) {
  return RunWindowProgram(new CImportApp, argc, argv, "drumlet",
                          "import from the command line with drumlet --from OLD --to NEW [--stats]");
}

}  // namespace velmora
