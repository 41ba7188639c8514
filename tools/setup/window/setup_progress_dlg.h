// The progress dialog: it runs the installation once it is shown and shows
// its status text and progress; the finish dialog or the closing warning
// follow, and the dialog ends. Cancel does not interrupt a running
// installation (the window takes no input while it runs).
#ifndef VELMORA_TOOLS_SETUP_WINDOW_SETUP_PROGRESS_DLG_H_
#define VELMORA_TOOLS_SETUP_WINDOW_SETUP_PROGRESS_DLG_H_

#include <wx/dialog.h>
#include <wx/stattext.h>

#include <string>

#include "platform/registry/registry.h"
#include "tools/desktop/progress_bar.h"
#include "tools/setup/install_procedure.h"
#include "tools/setup/window/wx_setup_ui.h"

namespace velmora {

enum { IDC_PROGRESS = 1012, IDC_STATUS = 1014 };

class CSetupProgressDlg : public wxDialog, public IInstallUi {
 public:
  CSetupProgressDlg(wxWindow* parent, CRegistry& registry, const CSetupSettings& settings);

  // Runs the installation (once); ends the dialog afterwards. True when it
  // ran without a failure.
  bool OnStartInstall();

  // IInstallUi
  void ShowMessage(const std::string& text) override;
  void DispatchMessages() override;
  void SetText(const std::string& text) override;
  void SetProgress(int position) override;
  void ShowWarning(const std::string& text) override;
  void HideProgress() override;
  void ShowFinish(const std::string& note) override;

  wxStaticText* m_pStatus = nullptr;
  CProgressBar* m_pProgress = nullptr;

 private:
  void OnShow(wxShowEvent& event);

  CRegistry& m_registry;
  const CSetupSettings& m_settings;
  bool m_bStarted = false;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_WINDOW_SETUP_PROGRESS_DLG_H_
