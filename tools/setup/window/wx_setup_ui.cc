/*
 * Builds the setup program's message boxes and about box on wxWidgets, and implements the setup
 * dialog's UI interface with them. Each CWxSetupDialogUi method makes a box with the stored
 * parent, shows it modally and lets it go on return; Ask maps the button pressed to an answer.
 */
#include "tools/setup/window/wx_setup_ui.h"

#include <wx/app.h>
#include <wx/artprov.h>

#include "tools/desktop/about_dlg.h"
#include "tools/desktop/message_box.h"

namespace velmora {

std::unique_ptr<wxMessageDialogBase> MakeSetupMessageDialog(wxWindow* parent, const std::string& text,
                                                            CSetupIcon icon, bool question, bool defaultIsNo) {
  // A question gets Yes, No and Cancel; anything else gets OK alone.
  long style = question ? wxYES_NO | wxCANCEL : wxOK;
  // Makes No the default button in place of Yes.
  if (defaultIsNo) style |= wxNO_DEFAULT;
  switch (icon) {
    case CSetupIcon::kNone:
      break;
    case CSetupIcon::kInformation:
      style |= wxICON_INFORMATION;
      break;
    case CSetupIcon::kWarning:
      style |= wxICON_WARNING;
      break;
    case CSetupIcon::kQuestion:
      style |= wxICON_QUESTION;
      break;
  }
  return MakeMessageBox(parent, text, kSetupTitle, style);
}

std::unique_ptr<wxDialog> MakeSetupAboutDlg(wxWindow* parent) {
  return std::make_unique<CAboutDlg>(parent, "About Tarnwick 1.2 Setup",
                                     wxArtProvider::GetBitmap(wxART_HARDDISK, wxART_MESSAGE_BOX),
                                     std::vector<std::string>{"Tarnwick Setup Version 1.2"});
}

void CWxSetupDialogUi::ShowMessage(const std::string& text) {
  MakeSetupMessageDialog(m_pParent, text, CSetupIcon::kNone)->ShowModal();
}

void CWxSetupDialogUi::DispatchMessages() {
  // Yield(true) returns quietly when called inside another yield; with no application (before the
  // toolkit starts) there is nothing to handle.
  if (wxTheApp != nullptr) wxTheApp->Yield(true);
}

CSetupAnswer CWxSetupDialogUi::Ask(CSetupQuestion question, const std::string& text) {
  // A question about exiting gets the warning icon and No as default, so a stray Enter does not
  // quit; other questions get the question icon with Yes as default.
  const bool exit = question == CSetupQuestion::kExit;
  switch (MakeSetupMessageDialog(m_pParent, text, exit ? CSetupIcon::kWarning : CSetupIcon::kQuestion, true, exit)
              ->ShowModal()) {
    case wxID_YES:
      return CSetupAnswer::kYes;
    case wxID_NO:
      return CSetupAnswer::kNo;
    // Cancel, closing the box and any other result all count as cancel.
    default:
      return CSetupAnswer::kCancel;
  }
}

void CWxSetupDialogUi::ShowInformation(const std::string& text) {
  MakeSetupMessageDialog(m_pParent, text, CSetupIcon::kInformation)->ShowModal();
}

void CWxSetupDialogUi::ShowWarning(const std::string& text) {
  MakeSetupMessageDialog(m_pParent, text, CSetupIcon::kWarning)->ShowModal();
}

}  // namespace velmora
