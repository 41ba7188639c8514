// The main window: the menu (File, View, Help), a toolbar with the one
// Import Wizard button, an empty view, and the status bar whose message pane
// shows the import's progress, followed by the CAP, NUM and SCRL key
// indicators.
#ifndef VELMORA_TOOLS_IMPORT_WINDOW_MAIN_FRAME_H_
#define VELMORA_TOOLS_IMPORT_WINDOW_MAIN_FRAME_H_

#include <wx/frame.h>

#include <memory>
#include <string>

#include "tools/import/window/import_doc.h"
#include "tools/import/window/import_view.h"
#include "tools/import/window/wx_import_ui.h"

namespace velmora {

// The commands of the menu and the toolbar (Exit and About use the
// toolkit's own ids).
enum ImportCommand : int {
  ID_IMPORT_WIZARD = 201,
  ID_VIEW_TOOLBAR = 202,
  ID_VIEW_STATUS_BAR = 203,
};

class CMainFrame : public wxFrame {
 public:
  // The window of `document`, titled after it ("Untitled - Import").
  explicit CMainFrame(CImportDoc* document);

  // Names the window after a newly opened document.
  void UpdateTitle();
  // The UI the import runs through; tests put a scripted one in place.
  void SetImportUi(std::unique_ptr<CWxImportUi> ui) { m_ui = std::move(ui); }
  // What the Import Wizard command does.
  CImportOutcome RunImportWizard();

 private:
  void CreateBars();
  void OnImportWizard(wxCommandEvent& event);
  void OnToggleBar(wxCommandEvent& event);
  void OnUpdateToggleBar(wxUpdateUIEvent& event);
  void OnDropFiles(wxDropFilesEvent& event);
  void OnIdle(wxIdleEvent& event);

  CImportDoc* m_pDocument;
  CImportView* m_pView = nullptr;
  std::unique_ptr<CWxImportUi> m_ui;
  std::string m_indicators;  // the key states shown last, to repaint only on change
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_WINDOW_MAIN_FRAME_H_
