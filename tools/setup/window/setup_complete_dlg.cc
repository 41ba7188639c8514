/*
 * Builds the finish dialog: an information icon beside the completion text, an optional note, a
 * checkbox ticked from the start, and a Finish button. Finish opens the logon page under
 * m_imageSource when the box is ticked, using m_opener and telling any failure through m_ui (both
 * can be replaced before Finish). Then the dialog ends, modally or by hiding itself.
 */
#include "tools/setup/window/setup_complete_dlg.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "tools/setup/logon_page.h"
#include "tools/setup/window/wx_setup_ui.h"

namespace velmora {

CSetupCompleteDlg::CSetupCompleteDlg(wxWindow* parent, std::string imageSource, const std::string& note)
    : wxDialog(parent, wxID_ANY, "Setup complete"),
      m_imageSource(std::move(imageSource)),
      m_ui(std::make_unique<CWxSetupDialogUi>(this)) {
  auto* texts = new wxBoxSizer(wxVERTICAL);
  texts->Add(new wxStaticText(this, wxID_ANY, "Setup has finished installing Tarnwick part 2 on your computer."), 0,
             wxBOTTOM, 12);
  // An empty note adds no text control, so no blank 12-pixel gap is left.
  if (!note.empty()) {
    auto* noteText = new wxStaticText(this, wxID_ANY, note);
    // Wrapping at 560 DIP turns a long note into several lines instead of a very wide dialog.
    noteText->Wrap(FromDIP(560));
    texts->Add(noteText, 0, wxBOTTOM, 12);
  }
  texts->Add(new wxStaticText(this, wxID_ANY, "Setup can launch the Remote Administration. Choose option you want bellow."),
             0, wxBOTTOM, 12);
  m_pLaunch = new wxCheckBox(this, IDC_LAUNCH_ADMINISTRATION, "Launch Remote Administration");
  // The operator has to untick the box to skip opening the page.
  m_pLaunch->SetValue(true);
  texts->Add(m_pLaunch, 0, wxBOTTOM, 12);
  texts->Add(new wxStaticText(this, wxID_ANY, "Click Finish to complete Setup."), 0);

  auto* body = new wxBoxSizer(wxHORIZONTAL);
  body->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)), 0,
            wxALL, 12);
  body->Add(texts, 1, wxEXPAND | wxALL, 12);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(body, 1, wxEXPAND);
  auto* finish = new wxButton(this, wxID_OK, "Finish");
  finish->SetDefault();
  all->Add(finish, 0, wxALIGN_RIGHT | wxALL, 12);
  SetSizerAndFit(all);
  // Binding wxID_OK here replaces the dialog's default ending, so the page opens before the dialog
  // closes.
  Bind(wxEVT_BUTTON, &CSetupCompleteDlg::OnOK, this, wxID_OK);
}

void CSetupCompleteDlg::OnOK(wxCommandEvent&) {
  if (m_pLaunch->GetValue()) OpenLogonPage(m_imageSource, *m_ui, m_opener);
  // EndModal only works inside ShowModal's loop; a dialog shown with Show() gets the same return
  // code and is hidden instead.
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    SetReturnCode(wxID_OK);
    Hide();
  }
}

}  // namespace velmora
