// The message boxes of the setup program on wxWidgets: every box carries the
// program's title, an OK button or Yes, No and Cancel, and its icon. Tests
// derive from it to answer from a script. Also the program's about box.
#ifndef VELMORA_TOOLS_SETUP_WINDOW_WX_SETUP_UI_H_
#define VELMORA_TOOLS_SETUP_WINDOW_WX_SETUP_UI_H_

#include <wx/msgdlg.h>
#include <wx/window.h>

#include <memory>
#include <string>

#include "tools/setup/setup_dialog_model.h"

namespace velmora {

inline constexpr const char* kSetupTitle = "Tarnwick 1.2 Setup";

enum class CSetupIcon { kNone, kInformation, kWarning, kQuestion };

// A message box owned by `parent`: OK, or Yes/No/Cancel when `question`.
std::unique_ptr<wxMessageDialogBase> MakeSetupMessageDialog(wxWindow* parent, const std::string& text,
                                                            CSetupIcon icon, bool question = false,
                                                            bool defaultIsNo = false);

// "About Tarnwick 1.2 Setup": the program's picture and "Tarnwick Setup
// Version 1.2"; the settings dialog's "&About Tarnwick 1.2 Setup..." opens it.
inline constexpr const char* kSetupAboutLabel = "&About Tarnwick 1.2 Setup...";
std::unique_ptr<wxDialog> MakeSetupAboutDlg(wxWindow* parent);

class CWxSetupDialogUi : public ISetupDialogUi {
 public:
  explicit CWxSetupDialogUi(wxWindow* parent) : m_pParent(parent) {}

  void ShowMessage(const std::string& text) override;
  void DispatchMessages() override;
  CSetupAnswer Ask(CSetupQuestion question, const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  void ShowWarning(const std::string& text) override;

 private:
  wxWindow* m_pParent;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_WINDOW_WX_SETUP_UI_H_
