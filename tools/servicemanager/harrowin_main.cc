// harrowin: the service manager program, a window that watches and controls
// the Velmora service on this machine. It takes no command line.
#include <wx/app.h>

#include "tools/desktop/window_program.h"
#include "tools/installation/service_helpers.h"
#include "tools/servicemanager/window/service_manager_dlg.h"

namespace velmora {

class CServiceManagerApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppDisplayName(kServiceManagerTitle);
    CServiceManagerDlg dialog(nullptr, kVelmoraServiceName);
    dialog.ShowModal();
    // The program ends with its dialog.
    return false;
  }
};

}  // namespace velmora

int main(int argc, char** argv) {
  return velmora::RunWindowProgram(new velmora::CServiceManagerApp, argc, argv, "harrowin",
                                   "control the service without a window with velmora-sc "
                                   "(query, start, pause, continue or stop Velmora)");
}
