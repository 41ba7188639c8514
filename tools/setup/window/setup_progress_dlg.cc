/*
 * Runs the installation from its progress dialog. Showing the dialog queues OnStartInstall, which
 * disables input, runs RunInstall with this dialog as its IInstallUi, and sets the end code to
 * wxID_OK or wxID_CANCEL. The IInstallUi methods update the status line and the bar, and show the
 * message, warning and finish dialogs.
 */
#include "tools/setup/window/setup_progress_dlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>

#include "tools/setup/crash_handler.h"
#include "tools/setup/window/setup_complete_dlg.h"

namespace velmora {

// The registry and settings are held by reference and must outlive the dialog. The bar's range is
// 0 to 100.
CSetupProgressDlg::CSetupProgressDlg(wxWindow* parent, CRegistry& registry, const CSetupSettings& settings)
    : wxDialog(parent, wxID_ANY, "Tarnwick 1.2 Setup Progress"), m_registry(registry), m_settings(settings) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Installation status:"), 0, wxLEFT | wxRIGHT | wxTOP, 12);
  // The fixed 460-pixel width with middle ellipsizing keeps a long status text from resizing the
  // dialog.
  m_pStatus = new wxStaticText(this, IDC_STATUS, "", wxDefaultPosition, wxSize(460, -1),
                               wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
  sizer->Add(m_pStatus, 0, wxEXPAND | wxALL, 12);
  m_pProgress = new CProgressBar(this, IDC_PROGRESS, 100, wxSize(460, -1));
  sizer->Add(m_pProgress, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
  sizer->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALIGN_RIGHT | wxALL, 12);
  SetSizerAndFit(sizer);
  Bind(wxEVT_SHOW, &CSetupProgressDlg::OnShow, this);
}

// CallAfter runs the start after this event returns, once the window is up. m_bStarted stops a
// later show from queueing another run.
void CSetupProgressDlg::OnShow(wxShowEvent& event) {
  event.Skip();
  // The installation starts once the dialog is on screen.
  if (event.IsShown() && !m_bStarted) CallAfter([this] { OnStartInstall(); });
}

bool CSetupProgressDlg::OnStartInstall() {
  // A second call, such as the queued one after a direct call, returns false without running
  // anything.
  if (m_bStarted) return false;
  m_bStarted = true;
  InstallCrashHandler();
  // The operator cannot cancel or close a running installation.
  wxWindowDisabler disableInput(this);
  const bool installed = RunInstall(m_registry, m_settings, *this);
  // A non-modal dialog only gets the code here; hiding it is left to HideProgress.
  if (IsModal()) {
    EndModal(installed ? wxID_OK : wxID_CANCEL);
  } else {
    SetReturnCode(installed ? wxID_OK : wxID_CANCEL);
  }
  return installed;
}

void CSetupProgressDlg::ShowMessage(const std::string& text) {
  MakeSetupMessageDialog(this, text, CSetupIcon::kNone)->ShowModal();
}

void CSetupProgressDlg::DispatchMessages() {
  // Yield(true) does nothing when a yield is already running. It lets the status and the bar
  // repaint while the wxWindowDisabler blocks input.
  if (wxTheApp != nullptr) wxTheApp->Yield(true);
}

void CSetupProgressDlg::SetText(const std::string& text) {
  m_pStatus->SetLabel(wxString::FromUTF8(text));
  // Update repaints the label at once, before the yield.
  m_pStatus->Update();
  DispatchMessages();
}

// Nothing is yielded here, so a new position appears with the next SetText.
void CSetupProgressDlg::SetProgress(int position) { m_pProgress->SetValue(position); }

void CSetupProgressDlg::ShowWarning(const std::string& text) {
  // Parented to the dialog's parent rather than to this dialog, which HideProgress may already
  // have hidden.
  MakeSetupMessageDialog(GetParent(), text, CSetupIcon::kWarning)->ShowModal();
}

void CSetupProgressDlg::HideProgress() { Hide(); }

void CSetupProgressDlg::ShowFinish(const std::string& note) {
  // The finish dialog runs modally over the parent and is destroyed on return.
  CSetupCompleteDlg finish(GetParent(), m_settings.ImageSource, note);
  finish.ShowModal();
}

}  // namespace velmora
