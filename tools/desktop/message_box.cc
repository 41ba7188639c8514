#include "tools/desktop/message_box.h"

#include <wx/generic/msgdlgg.h>

namespace velmora {

std::unique_ptr<wxMessageDialogBase> MakeMessageBox(wxWindow* parent, const std::string& text,
                                                    const std::string& caption, long style) {
  return std::make_unique<wxGenericMessageDialog>(parent, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                                                  style);
}

}  // namespace velmora
