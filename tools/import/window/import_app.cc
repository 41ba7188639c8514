#include "tools/import/window/import_app.h"

#include <wx/msgdlg.h>

#include "tools/import/window/about_dlg.h"

namespace velmora {

bool CImportApp::OnInit() {
  SetAppName(kImportAppTitle);
  SetAppDisplayName(kImportAppTitle);
  if (argc > 1) {
    const std::string path = argv[1].utf8_string();
    if (!m_document.OnOpenDocument(path)) {
      wxMessageBox(wxString::FromUTF8("Cannot open the file \"" + path + "\"."), kImportAppTitle,
                   wxOK | wxICON_ERROR);
      return false;
    }
  } else {
    m_document.OnNewDocument();
  }
  m_pFrame = new CMainFrame(&m_document);
  Bind(wxEVT_MENU, &CImportApp::OnAppAbout, this, wxID_ABOUT);
  m_pFrame->Show();
  SetTopWindow(m_pFrame);
  return true;
}

void CImportApp::OnAppAbout(wxCommandEvent&) {
  CAboutDlg about(m_pFrame);
  about.ShowModal();
}

int RunImportWindow(int argc, char** argv) {
  wxApp::SetInstance(new CImportApp);
  return wxEntry(argc, argv);
}

}  // namespace velmora
