/*
 * Asks the operator whether to remove everything and, on Yes, runs the uninstallation in a
 * progress dialog. The application's OnInit shows the question modally; only a wxID_OK result
 * leads it to build a machine-root registry and show CUninstallProgressDlg modally. That dialog is
 * also the IUninstallUi: once it is first shown it queues OnStartUninstall, which hands the dialog
 * itself to RunUninstall. The run then reports through the dialog's status label and progress bar
 * and through modal message boxes, and its result becomes the dialog's return code.
 */
#include "tools/uninstall/window/uninstall_dlg.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "tools/desktop/about_dlg.h"
#include "tools/desktop/message_box.h"
#include "tools/desktop/window_program.h"

namespace velmora {

// Uses the information icon and a single line of version text.
std::unique_ptr<wxDialog> MakeUninstallAboutDlg(wxWindow* parent) {
  return std::make_unique<CAboutDlg>(parent, "About Quiddle", wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX),
                                     std::vector<std::string>{"Quiddle Version 1.2"});
}

CUninstallDlg::CUninstallDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, kUninstallTitle) {
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  body->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_QUESTION, wxART_MESSAGE_BOX)), 0,
            wxALL, 12);
  auto* question = new wxStaticText(
      this, wxID_ANY,
      "Are you sure you want to comletely remove 'Quorvel Tarnwick' and all of its components?");
  question->Wrap(380);
  body->Add(question, 1, wxALL, 12);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* yes = new wxButton(this, wxID_YES, "&Yes");
  yes->SetDefault();
  buttons->Add(yes, 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, wxID_NO, "&No"), 0, wxRIGHT, 24);
  // The about box's entry, which a dialog of this platform has no system
  // menu for.
  buttons->Add(new wxButton(this, wxID_ABOUT, kUninstallAboutLabel));
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(body, 1, wxEXPAND);
  all->Add(buttons, 0, wxALIGN_CENTER | wxBOTTOM, 12);
  SetSizerAndFit(all);
  // Escape and the window's close button both act as a click on No, so every way of dismissing the
  // question without Yes ends it with wxID_CANCEL.
  SetEscapeId(wxID_NO);
  // Yes ends the dialog with wxID_OK rather than wxID_YES, and OnInit tests for wxID_OK.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialogWith(wxID_OK); }, wxID_YES);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialogWith(wxID_CANCEL); }, wxID_NO);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MakeUninstallAboutDlg(this)->ShowModal(); }, wxID_ABOUT);
}

// Works whether the dialog was shown with ShowModal or with Show. When it is modeless, it stores
// the return code and hides, so GetReturnCode still reports the choice.
void CUninstallDlg::EndDialogWith(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

CUninstallProgressDlg::CUninstallProgressDlg(wxWindow* parent, CRegistry& registry)
    : wxDialog(parent, wxID_ANY, "Tarnwick 1.2 Uninstall Progress"), m_registry(registry) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Uninstallation status:"), 0, wxLEFT | wxRIGHT | wxTOP, 12);
  // The fixed width and wxST_NO_AUTORESIZE keep a long status from resizing the dialog. Middle
  // ellipsizing keeps both the start and the end of a long path visible.
  m_pStatus = new wxStaticText(this, IDC_UNINSTALL_STATUS, "", wxDefaultPosition, wxSize(460, -1),
                               wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
  sizer->Add(m_pStatus, 0, wxEXPAND | wxALL, 12);
  m_pProgress = new CProgressBar(this, IDC_UNINSTALL_PROGRESS, 100, wxSize(460, -1));
  sizer->Add(m_pProgress, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
  sizer->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALIGN_RIGHT | wxALL, 12);
  SetSizerAndFit(sizer);
  Bind(wxEVT_SHOW, &CUninstallProgressDlg::OnShow, this);
}

// Skip lets the default show handling go on. CallAfter defers the run until the show event has
// been handled, so the dialog is on screen before work starts.
void CUninstallProgressDlg::OnShow(wxShowEvent& event) {
  event.Skip();
  // The uninstallation starts once the dialog is on screen.
  if (event.IsShown() && !m_bStarted) CallAfter([this] { OnStartUninstall(); });
}

// m_bStarted guards against a second run when the show event queues this more than once or a
// caller invokes it directly.
bool CUninstallProgressDlg::OnStartUninstall() {
  if (m_bStarted) return false;
  m_bStarted = true;
  // The operator cannot cancel or close a running uninstallation.
  wxWindowDisabler disableInput(this);
  // RunUninstall calls back into the IUninstallUi methods below on this thread. Events are handled
  // only while DispatchMessages yields or a modal box is open.
  const bool removed = RunUninstall(m_registry, *this);
  // A modeless dialog only gets its return code set; nothing ends it.
  if (IsModal()) {
    EndModal(removed ? wxID_OK : wxID_CANCEL);
  } else {
    SetReturnCode(removed ? wxID_OK : wxID_CANCEL);
  }
  return removed;
}

void CUninstallProgressDlg::ShowMessage(const std::string& text) {
  MakeMessageBox(this, text, kUninstallTitle, wxOK)->ShowModal();
}

void CUninstallProgressDlg::DispatchMessages() {
  // Yield(true) does not complain when a yield is already in progress. The null check lets this be
  // called when there is no application object.
  if (wxTheApp != nullptr) wxTheApp->Yield(true);
}

void CUninstallProgressDlg::SetText(const std::string& text) {
  // Update repaints the label at once, and the yield in DispatchMessages then lets pending events
  // through, so the new text shows before the next long step.
  m_pStatus->SetLabel(wxString::FromUTF8(text));
  m_pStatus->Update();
  DispatchMessages();
}

void CUninstallProgressDlg::SetProgress(int position) {
  m_pProgress->SetValue(position);
}

std::unique_ptr<wxMessageDialogBase> MakeUninstallQuestionBox(wxWindow* parent, CUninstallQuestion question,
                                                              const std::string& text) {
  // Only the question about deleting a directory offers Cancel. Ask maps any result other than Yes
  // or No, including a closed box, to kCancel.
  const long buttons = question == CUninstallQuestion::kDeleteDirectory ? wxYES_NO | wxCANCEL : wxYES_NO;
  return MakeMessageBox(parent, text, kUninstallTitle, buttons | wxICON_QUESTION);
}

CUninstallAnswer CUninstallProgressDlg::Ask(CUninstallQuestion question, const std::string& text) {
  switch (MakeUninstallQuestionBox(this, question, text)->ShowModal()) {
    case wxID_YES: return CUninstallAnswer::kYes;
    case wxID_NO: return CUninstallAnswer::kNo;
    default: return CUninstallAnswer::kCancel;
  }
}

void CUninstallProgressDlg::HideProgress() { Hide(); }

void CUninstallProgressDlg::ShowInformation(const std::string& text) {
  // The closing boxes are parented to the dialog's parent because HideProgress may already have
  // hidden this dialog.
  MakeMessageBox(GetParent(), text, kUninstallTitle, wxOK | wxICON_INFORMATION)->ShowModal();
}

void CUninstallProgressDlg::ShowWarning(const std::string& text) {
  MakeMessageBox(GetParent(), text, kUninstallTitle, wxOK | wxICON_WARNING)->ShowModal();
}

namespace {

class CUninstallApp : public wxApp {
 public:
  // Both dialogs live on the stack and run modally. Returning false keeps wxWidgets from entering
  // its main loop, so the process exits after them.
  bool OnInit() override {
    SetAppDisplayName(kUninstallTitle);
    CUninstallDlg question(nullptr);
    if (question.ShowModal() == wxID_OK) {
      CRegistry registry = CRegistry::ForMachineRoot();
      CUninstallProgressDlg progress(nullptr, registry);
      progress.ShowModal();
    }
    // The program ends with its dialogs.
    return false;
  }
};

}  // namespace

int RunUninstallWindow(int argc, char** argv) {
  // The text passed along describes the command-line way to uninstall without a window.
  return RunWindowProgram(new CUninstallApp, argc, argv, "quiddle",
                          "remove the installation without a window with quiddle --unattended --yes "
                          "(or --keep-data to keep the data)");
}

}  // namespace velmora
