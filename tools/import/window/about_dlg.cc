/*
 * Builds the about box in its constructor: a drawn picture on the left, two lines of text beside
 * it and OK on the right. Every position and size is converted from dialog units to pixels, and
 * the client area is sized to fit them.
 */
#include "tools/import/window/about_dlg.h"

#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "tools/import/window/import_bitmap.h"

namespace velmora {

// Laid out in dialog units, so the box keeps its proportions in any font.
CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About Import") {
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int width, int height) {
    return ConvertDialogToPixels(wxSize(width, height));
  };
  const wxSize iconSize = size(20, 20);
  // The picture is drawn at the pixel size of its 20 by 20 unit box, so it fills the control
  // unscaled.
  new wxStaticBitmap(this, wxID_ANY, MakeImportBitmap(iconSize.GetWidth(), iconSize.GetHeight()),
                     at(11, 17), iconSize);
  new wxStaticText(this, wxID_ANY, "Import database data file version 1.2", at(40, 10),
                   size(119, 8));
  new wxStaticText(this, wxID_ANY, "Copies an older database into a current one.", at(40, 25),
                   size(119, 8));
  auto* ok = new wxButton(this, wxID_OK, "OK", at(178, 7), size(50, 14));
  // Enter presses OK.
  ok->SetDefault();
  SetClientSize(size(235, 55));
  SetIcon(MakeImportIcon(32));
}

}  // namespace velmora
