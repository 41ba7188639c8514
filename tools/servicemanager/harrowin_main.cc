// harrowin: the service manager program, a window that watches and controls
// the Velmora service on this machine. It takes no command line.
#include <wx/app.h>

#include "tools/servicemanager/window/service_manager_dlg.h"
#include "tools/setup/service_helpers.h"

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
  wxApp::SetInstance(new velmora::CServiceManagerApp);
  wxEntry(argc, argv);
  return 0;
}
