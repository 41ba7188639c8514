// quiddle: the uninstall program. With --unattended it removes the
// installation from the command line (see uninstall_command_line.h);
// otherwise it asks in a window and shows the removal's progress.
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tools/uninstall/uninstall_command_line.h"
#include "tools/uninstall/window/uninstall_dlg.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (velmora::IsUninstallCommandLine(args)) {
    velmora::CRegistry registry = velmora::CRegistry::ForMachineRoot();
    return velmora::RunUninstallCommandLine(args, registry, std::cout, std::cerr);
  }
  return velmora::RunUninstallWindow(argc, argv);
}
