// The import run's UI on the main window: real file dialogs and message
// boxes owned by the frame, the status bar's message pane and the busy
// cursor. Tests derive from it to answer the dialogs from a script while the
// status bar and the cursor stay real.
#ifndef VELMORA_TOOLS_IMPORT_WINDOW_WX_IMPORT_UI_H_
#define VELMORA_TOOLS_IMPORT_WINDOW_WX_IMPORT_UI_H_

#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>

#include <memory>
#include <string>

#include "tools/import/import_ui.h"

namespace velmora {

// The application title: the caption of every message box.
inline constexpr const char* kImportAppTitle = "Import";

class CWxImportUi : public IImportUi {
 public:
  // `frame` owns the dialogs and the status bar and outlives this object.
  explicit CWxImportUi(wxFrame* frame) : m_pFrame(frame) {}

  bool ChooseFile(const CFileDialogRequest& request, std::string* path) override;
  CMessageAnswer ShowMessage(const CMessageRequest& request) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  // Repaints the pane at once: the run holds the event loop meanwhile.
  void SetStatusText(const std::string& text) override;

  // The dialogs as they are shown.
  std::unique_ptr<wxFileDialog> MakeFileDialog(const CFileDialogRequest& request) const;
  std::unique_ptr<wxMessageDialogBase> MakeMessageDialog(const CMessageRequest& request) const;

 protected:
  wxFrame* Frame() const { return m_pFrame; }

 private:
  wxFrame* m_pFrame;
};

// The path a file dialog returned, with the default extension added to a
// name typed without one that names no file.
std::string CompleteDefaultExtension(const std::string& path, const std::string& extension);

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_WINDOW_WX_IMPORT_UI_H_
