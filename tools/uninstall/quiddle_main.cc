// quiddle: the uninstall program. With --unattended it removes the
// installation from the command line (see uninstall_command_line.h).
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tools/uninstall/uninstall_command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  velmora::CRegistry registry = velmora::CRegistry::ForMachineRoot();
  if (!velmora::IsUninstallCommandLine(args)) {
    std::cerr << velmora::kQuiddleUsage;
    return velmora::kUninstallExitUsage;
  }
  return velmora::RunUninstallCommandLine(args, registry, std::cout, std::cerr);
}
