// The about box of the desktop programs: the program's picture, its lines
// (the name and version first), and OK. Laid out by the toolkit, so every
// line shows whole in any font.
#ifndef VELMORA_TOOLS_DESKTOP_ABOUT_DLG_H_
#define VELMORA_TOOLS_DESKTOP_ABOUT_DLG_H_

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <string>
#include <vector>

namespace velmora {

class CAboutDlg : public wxDialog {
 public:
  // `caption`: "About Harrowin"; `lines`: "Harrowin Version 1.2", ...
  CAboutDlg(wxWindow* parent, const std::string& caption, const wxBitmap& picture,
            const std::vector<std::string>& lines);
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_DESKTOP_ABOUT_DLG_H_
