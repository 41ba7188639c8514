// ombrel: the setup program. With --unattended it installs from the command
// line (see setup_command_line.h); otherwise it opens its settings dialog.
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tools/setup/setup_command_line.h"
#include "tools/setup/window/setup_app.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (velmora::IsSetupCommandLine(args)) {
    velmora::CRegistry registry = velmora::CRegistry::ForMachineRoot();
    return velmora::RunSetupCommandLine(args, registry, std::cout, std::cerr);
  }
  return velmora::RunSetupWindow(argc, argv);
}
