// The unattended front of setup, for scripted installations and CI:
//
//   ombrel --unattended [--new-site | --virtual-dir] [--site ENTRY]
//          [--ip-address A] [--port N] [--www-address URL] [--www-dir DIR]
//          [--log-dir DIR] [--log-enabled | --log-disabled]
//          [--connection-string S] [--provider P]
//          [--stop-w3svc yes|no] [--stop-velmora yes|no] [--yes]
//          [--launch-admin]
//
// It starts as the window does (the settings from the store, the uninstall
// entry), proposes the same defaults, applies the arguments as an operator
// would enter them in the settings dialog, runs the same checks and the same
// installation. The arguments answer the message boxes: --yes answers the
// question about an existing web site with Yes (else No), and
// --launch-admin ticks "Launch Remote Administration" in the finish dialog.
// Status texts go to standard output, messages to standard error.
//
// Exit codes: 0 installed; 1 bad usage or nothing staged (no "Path");
// 2 refused by a check of the settings; 3 installation completed with errors.
#ifndef VELMORA_TOOLS_SETUP_SETUP_COMMAND_LINE_H_
#define VELMORA_TOOLS_SETUP_SETUP_COMMAND_LINE_H_

#include <ostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace velmora {

enum SetupExit {
  kSetupExitOk = 0,
  kSetupExitUsage = 1,
  kSetupExitRefused = 2,
  kSetupExitErrors = 3,
};

extern const char* const kOmbrelUsage;

// True when the arguments (after the program name) ask for the unattended
// front: --unattended, -h or --help.
bool IsSetupCommandLine(const std::vector<std::string>& args);

int RunSetupCommandLine(const std::vector<std::string>& args, CRegistry& registry, std::ostream& out,
                        std::ostream& err);

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_SETUP_COMMAND_LINE_H_
