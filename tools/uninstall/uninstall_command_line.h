// The unattended front of the uninstall program, for scripted removals and
// CI:
//
//   quiddle --unattended --yes | --keep-data
//
// It runs the same uninstallation as the window. The arguments answer its
// questions: every question is answered Yes, except that --keep-data
// answers No to deleting the database directory, the backups and the log
// files. Status texts go to standard output, messages to standard error.
//
// Exit codes: 0 removed; 1 bad usage; 3 uninstallation completed with errors.
#ifndef VELMORA_TOOLS_UNINSTALL_UNINSTALL_COMMAND_LINE_H_
#define VELMORA_TOOLS_UNINSTALL_UNINSTALL_COMMAND_LINE_H_

#include <ostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace velmora {

enum UninstallExit {
  kUninstallExitOk = 0,
  kUninstallExitUsage = 1,
  kUninstallExitErrors = 3,
};

extern const char* const kQuiddleUsage;

// True when the arguments (after the program name) ask for the unattended
// front: --unattended, -h or --help.
bool IsUninstallCommandLine(const std::vector<std::string>& args);

int RunUninstallCommandLine(const std::vector<std::string>& args, CRegistry& registry, std::ostream& out,
                            std::ostream& err);

}  // namespace velmora

#endif  // VELMORA_TOOLS_UNINSTALL_UNINSTALL_COMMAND_LINE_H_
