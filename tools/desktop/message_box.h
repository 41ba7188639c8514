// The message boxes of the desktop programs. The toolkit's own message box
// on this platform shows no icon, so the boxes are drawn by its generic one,
// which shows the information, question, warning and error icons the
// programs ask for.
#ifndef VELMORA_TOOLS_DESKTOP_MESSAGE_BOX_H_
#define VELMORA_TOOLS_DESKTOP_MESSAGE_BOX_H_

#include <wx/msgdlg.h>

#include <memory>
#include <string>

namespace velmora {

// A modal message box owned by `parent`; `style` as for wxMessageDialog
// (wxOK or wxYES_NO, wxCANCEL, wxNO_DEFAULT, one wxICON_...). Its window is
// made by ShowModal.
std::unique_ptr<wxMessageDialogBase> MakeMessageBox(wxWindow* parent, const std::string& text,
                                                    const std::string& caption, long style);

}  // namespace velmora

#endif  // VELMORA_TOOLS_DESKTOP_MESSAGE_BOX_H_
