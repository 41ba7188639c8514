// The about box: the program's picture, its name and version line, what it
// does, and OK.
#ifndef VELMORA_TOOLS_IMPORT_WINDOW_ABOUT_DLG_H_
#define VELMORA_TOOLS_IMPORT_WINDOW_ABOUT_DLG_H_

#include <wx/dialog.h>

namespace velmora {

class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_WINDOW_ABOUT_DLG_H_
