#include "tools/setup/window/wx_setup_ui.h"

#include <wx/app.h>

namespace velmora {

std::unique_ptr<wxMessageDialog> MakeSetupMessageDialog(wxWindow* parent, const std::string& text, CSetupIcon icon,
                                                        bool question, bool defaultIsNo) {
  long style = question ? wxYES_NO | wxCANCEL : wxOK;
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
  return std::make_unique<wxMessageDialog>(parent, wxString::FromUTF8(text), kSetupTitle, style);
}

void CWxSetupDialogUi::ShowMessage(const std::string& text) {
  MakeSetupMessageDialog(m_pParent, text, CSetupIcon::kNone)->ShowModal();
}

void CWxSetupDialogUi::DispatchMessages() {
  if (wxTheApp != nullptr) wxTheApp->Yield(true);
}

CSetupAnswer CWxSetupDialogUi::Ask(CSetupQuestion question, const std::string& text) {
  const bool exit = question == CSetupQuestion::kExit;
  switch (MakeSetupMessageDialog(m_pParent, text, exit ? CSetupIcon::kWarning : CSetupIcon::kQuestion, true, exit)
              ->ShowModal()) {
    case wxID_YES:
      return CSetupAnswer::kYes;
    case wxID_NO:
      return CSetupAnswer::kNo;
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
