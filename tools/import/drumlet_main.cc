// drumlet: the import tool. With --from and --to it imports from the
// command line (see import_command_line.h); otherwise it opens its window.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tools/import/import_command_line.h"
#include "tools/import/window/import_app.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (velmora::IsImportCommandLine(args)) {
    velmora::CRegistry registry = velmora::CRegistry::ForMachineRoot();
    return velmora::RunImportCommandLine(args, registry, std::cout, std::cerr,
                                         isatty(STDERR_FILENO) == 1);
  }
  return velmora::RunImportWindow(argc, argv);
}
