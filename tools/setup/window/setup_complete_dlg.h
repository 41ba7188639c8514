// The finish dialog: it offers to open the administration's logon page in
// the browser.
#ifndef VELMORA_TOOLS_SETUP_WINDOW_SETUP_COMPLETE_DLG_H_
#define VELMORA_TOOLS_SETUP_WINDOW_SETUP_COMPLETE_DLG_H_

#include <wx/checkbox.h>
#include <wx/dialog.h>

#include <memory>
#include <string>

#include "tools/installation/setup_ui.h"

namespace velmora {

enum { IDC_LAUNCH_ADMINISTRATION = 1029 };

class CSetupCompleteDlg : public wxDialog {
 public:
  // `imageSource`: the WWW address the logon page lies under; `note`, when
  // not empty, is shown below the first text.
  CSetupCompleteDlg(wxWindow* parent, std::string imageSource, const std::string& note = std::string());

  // Where the failure to open the page is told; tests put a recorder in.
  void SetUi(std::unique_ptr<ISetupUi> ui) { m_ui = std::move(ui); }
  // The program the page is opened with.
  void SetOpener(std::string opener) { m_opener = std::move(opener); }

  void OnOK(wxCommandEvent& event);

  wxCheckBox* m_pLaunch = nullptr;

 private:
  std::string m_imageSource;
  std::string m_opener = "/usr/bin/xdg-open";
  std::unique_ptr<ISetupUi> m_ui;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_WINDOW_SETUP_COMPLETE_DLG_H_
