// What the setup and uninstall helpers need of the program's windows: a
// modal message box with an OK button, the dispatch of the window messages
// queued for the program's one thread (while a helper waits for a child
// process), and the status text control of a progress dialog. The programs
// implement these over their toolkit; tests record what the helpers show.
#ifndef VELMORA_TOOLS_INSTALLATION_SETUP_UI_H_
#define VELMORA_TOOLS_INSTALLATION_SETUP_UI_H_

#include <string>

namespace velmora {

class ISetupUi {
 public:
  virtual ~ISetupUi() = default;
  // Shows `text` in a modal message box with an OK button; returns once the
  // operator has closed it.
  virtual void ShowMessage(const std::string& text) = 0;
  // Handles the window messages queued for the program's thread, so its
  // windows keep painting and answering during a long wait.
  virtual void DispatchMessages() = 0;
};

// The status text control under "Installation status:" (or "Uninstallation
// status:"): a helper given one names there the step it is doing.
class IStatusWindow {
 public:
  virtual ~IStatusWindow() = default;
  virtual void SetText(const std::string& text) = 0;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_SETUP_UI_H_
