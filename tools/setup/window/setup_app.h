// The setup program's window front: the settings read at start, the
// settings dialog, then (after "Install") the progress dialog that runs the
// installation. A start without "Path" in the settings ends at once and
// shows nothing.
#ifndef VELMORA_TOOLS_SETUP_WINDOW_SETUP_APP_H_
#define VELMORA_TOOLS_SETUP_WINDOW_SETUP_APP_H_

#include <wx/app.h>

namespace velmora {

class CSetupApp : public wxApp {
 public:
  bool OnInit() override;
};

// Runs the window program; the process's exit code, as the unattended
// front's (setup_command_line.h): 2 when the settings dialog ended without
// an installation, 3 when the installation ended with errors.
int RunSetupWindow(int argc, char** argv);

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_WINDOW_SETUP_APP_H_
