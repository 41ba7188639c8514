// The application: one document, its main frame, the about box. Starts with
// a new document, or with the file named on the command line, which only
// names the window (a file that cannot be read ends the program).
#ifndef VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_APP_H_
#define VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_APP_H_

#include <wx/app.h>
#include <wx/dialog.h>

#include <memory>

#include "tools/import/window/import_doc.h"
#include "tools/import/window/main_frame.h"

namespace velmora {

class CImportApp : public wxApp {
 public:
  bool OnInit() override;
  void OnAppAbout(wxCommandEvent& event);

  CMainFrame* GetMainFrame() const { return m_pFrame; }

 private:
  CImportDoc m_document;
  CMainFrame* m_pFrame = nullptr;  // owned by the toolkit
};

// "About Import": the program's picture, "Import database data file version
// 1.2" and what the program does; "&About Import..." in the Help menu opens it.
std::unique_ptr<wxDialog> MakeImportAboutDlg(wxWindow* parent);

// Runs the window program; the process's exit code.
int RunImportWindow(int argc, char** argv);

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_APP_H_
