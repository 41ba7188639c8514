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

// The widest line of a message box, in characters: with the icon and the
// margins the box stays within a screen 1280 pixels wide.
inline constexpr size_t kMessageBoxLineChars = 100;

// `text` with each of its lines broken at blanks into lines of at most
// `width` characters (UTF-8 counted by character). A word longer than that
// (a long path) starts a line of its own and is broken too, after a path
// separator where one is near the line's end.
std::string WrapMessageText(const std::string& text, size_t width = kMessageBoxLineChars);

// A modal message box owned by `parent`; `style` as for wxMessageDialog
// (wxOK or wxYES_NO, wxCANCEL, wxNO_DEFAULT, one wxICON_...). Its window is
// made by ShowModal. The text is wrapped (WrapMessageText): the toolkit's box
// would show a long line cut at the screen's edge.
std::unique_ptr<wxMessageDialogBase> MakeMessageBox(wxWindow* parent, const std::string& text,
                                                    const std::string& caption, long style);

}  // namespace velmora

#endif  // VELMORA_TOOLS_DESKTOP_MESSAGE_BOX_H_
