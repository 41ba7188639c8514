// Quiddle's windows: the question whether to remove the system, then the
// progress dialog that runs the uninstallation once it is on screen and
// shows its status text and progress. Cancel does not interrupt a running
// uninstallation (the window takes no input while it runs).
#ifndef VELMORA_TOOLS_UNINSTALL_WINDOW_UNINSTALL_DLG_H_
#define VELMORA_TOOLS_UNINSTALL_WINDOW_UNINSTALL_DLG_H_

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <memory>
#include <string>

#include "platform/registry/registry.h"
#include "tools/desktop/progress_bar.h"
#include "tools/uninstall/uninstall_procedure.h"

namespace velmora {

inline constexpr const char* kUninstallTitle = "Quiddle";

enum { IDC_UNINSTALL_PROGRESS = 1012, IDC_UNINSTALL_STATUS = 1014 };

// "About Quiddle": the program's picture and "Quiddle Version 1.2"; the
// question's "&About Quiddle..." opens it.
inline constexpr const char* kUninstallAboutLabel = "&About Quiddle...";
std::unique_ptr<wxDialog> MakeUninstallAboutDlg(wxWindow* parent);

// The box of one of the uninstallation's questions, with its question icon:
// Yes and No, and Cancel too for a directory.
std::unique_ptr<wxMessageDialogBase> MakeUninstallQuestionBox(wxWindow* parent, CUninstallQuestion question,
                                                              const std::string& text);

// "&Yes" ends it with wxID_OK, "&No" (or closing it) with wxID_CANCEL.
class CUninstallDlg : public wxDialog {
 public:
  explicit CUninstallDlg(wxWindow* parent);

 private:
  void EndDialogWith(int code);
};

class CUninstallProgressDlg : public wxDialog, public IUninstallUi {
 public:
  CUninstallProgressDlg(wxWindow* parent, CRegistry& registry);

  // Runs the uninstallation (once); ends the dialog afterwards. True when it
  // ran without a failure.
  bool OnStartUninstall();

  // IUninstallUi
  void ShowMessage(const std::string& text) override;
  void DispatchMessages() override;
  void SetText(const std::string& text) override;
  void SetProgress(int position) override;
  CUninstallAnswer Ask(CUninstallQuestion question, const std::string& text) override;
  void HideProgress() override;
  void ShowInformation(const std::string& text) override;
  void ShowWarning(const std::string& text) override;

  wxStaticText* m_pStatus = nullptr;
  CProgressBar* m_pProgress = nullptr;

 private:
  void OnShow(wxShowEvent& event);

  CRegistry& m_registry;
  bool m_bStarted = false;
};

// Runs the window program; the process's exit code.
int RunUninstallWindow(int argc, char** argv);

}  // namespace velmora

#endif  // VELMORA_TOOLS_UNINSTALL_WINDOW_UNINSTALL_DLG_H_
