/*
 * Builds the about dialog: the picture, the text lines stacked in a column, and OK, laid out side
 * by side by sizers.
 */
#include "tools/desktop/about_dlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace velmora {

CAboutDlg::CAboutDlg(wxWindow* parent, const std::string& caption, const wxBitmap& picture,
                     const std::vector<std::string>& lines)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(caption)) {
  auto* texts = new wxBoxSizer(wxVERTICAL);
  for (const std::string& line : lines) {
    texts->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(line)), 0, wxBOTTOM, 6);
  }
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  body->Add(new wxStaticBitmap(this, wxID_ANY, picture), 0, wxALL, 12);
  body->Add(texts, 1, wxTOP | wxBOTTOM, 12);
  body->Add(ok, 0, wxALL, 12);
  // The dialog takes the size the sizers need, so every line fits.
  SetSizerAndFit(body);
}

}  // namespace velmora
