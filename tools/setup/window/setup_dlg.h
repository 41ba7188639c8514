// The settings dialog, the main window of setup: the database, web and log
// entries with their proposed defaults, the choice between a web site of its
// own and a virtual directory of an existing one, "Install", "Write to
// registry", the stop boxes and the service restarts. The logic is
// CSetupDialogModel's; this class moves values between it and the controls.
#ifndef VELMORA_TOOLS_SETUP_WINDOW_SETUP_DLG_H_
#define VELMORA_TOOLS_SETUP_WINDOW_SETUP_DLG_H_

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

#include "tools/setup/setup_dialog_model.h"
#include "tools/setup/window/wx_setup_ui.h"

namespace velmora {

// Control ids.
enum {
  IDC_CONNECTION_STRING = 1000,
  IDC_BROWSE_DATABASE = 1001,
  IDC_PROVIDER = 1003,
  IDC_WWW_ADDRESS = 1004,
  IDC_LOG_DIR = 1005,
  IDC_LOG_ENABLED = 1007,
  IDC_STOP_W3SVC = 1009,
  IDC_STOP_VELMORA = 1010,
  IDC_WWW_DIR = 1015,
  IDC_BROWSE_WWW_DIR = 1016,
  IDC_BROWSE_LOG_DIR = 1017,
  IDC_WRITE_TO_REGISTRY = 1018,
  IDC_RESTART_W3SVC = 1020,
  IDC_RESTART_VELMORA = 1021,
  IDC_SITE_CHOICE = 1026,
  IDC_TCP_PORT = 1027,
  IDC_NEW_WEB_SITE = 1032,
  IDC_VIRTUAL_DIRECTORY = 1033,
  IDC_NEW_IP_ADDRESS = 1034,
};

class CSetupDlg : public wxDialog {
 public:
  // `model` has been initialised (Init) and outlives the dialog.
  CSetupDlg(wxWindow* parent, CSetupDialogModel* model);

  // The message boxes; tests put scripted ones in.
  void SetUi(std::unique_ptr<ISetupDialogUi> ui) { m_ui = std::move(ui); }

  // Controls to members, and back.
  void ReadControls();
  void LoadControls();

  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnBrowseDatabase(wxCommandEvent& event);
  void OnBrowseWWWDir(wxCommandEvent& event);
  void OnBrowseLogDir(wxCommandEvent& event);
  void OnLogEnabled(wxCommandEvent& event);
  void OnWriteToRegistry(wxCommandEvent& event);
  void OnRestartW3svc(wxCommandEvent& event);
  void OnRestartVelmora(wxCommandEvent& event);
  void OnSiteSelected(wxCommandEvent& event);
  void OnNewIPAddressEdited(wxCommandEvent& event);
  void OnNewWebSite(wxCommandEvent& event);
  void OnVirtualDirectory(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  wxTextCtrl* m_pConnectionString = nullptr;
  wxChoice* m_pProvider = nullptr;
  wxTextCtrl* m_pWWWAddress = nullptr;
  wxChoice* m_pSiteChoice = nullptr;
  wxTextCtrl* m_pLogDir = nullptr;
  wxTextCtrl* m_pWWWDir = nullptr;
  wxTextCtrl* m_pTCPPort = nullptr;
  wxTextCtrl* m_pNewIPAddress = nullptr;
  wxCheckBox* m_pLogEnabled = nullptr;
  wxCheckBox* m_pStopW3svc = nullptr;
  wxCheckBox* m_pStopVelmora = nullptr;
  wxRadioButton* m_pNewWebSite = nullptr;
  wxRadioButton* m_pVirtualDirectory = nullptr;
  wxButton* m_pInstall = nullptr;

 private:
  void BuildControls();
  // Shows the IP control and port state of the current mode.
  void ShowMode();
  void EndWith(int code);

  CSetupDialogModel* m_pModel;
  std::unique_ptr<ISetupDialogUi> m_ui;
  bool m_bLoading = false;  // the controls are being loaded: no edit handlers
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_WINDOW_SETUP_DLG_H_
