// The command-line front of the import, for scripts and CI:
//
//   drumlet --from OLD --to NEW [--stats]
//
// It runs the same import as the window: the arguments answer the file
// dialogs, the import is confirmed, the statistics prompt is answered by
// --stats, and the status pane's texts go to standard error, one line for
// each table (a terminal sees every row's text in place). Nothing is asked.
//
// Exit codes: 0 every table copied; 1 bad usage or a file that does not
// exist; 2 refused (the same file twice); 3 some tables or rows were not
// copied (the closing text names them, and the log, or without one the
// closing text, says why).
#ifndef VELMORA_TOOLS_IMPORT_IMPORT_COMMAND_LINE_H_
#define VELMORA_TOOLS_IMPORT_IMPORT_COMMAND_LINE_H_

#include <ostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace velmora {

enum ImportExit {
  kImportExitOk = 0,
  kImportExitUsage = 1,
  kImportExitRefused = 2,
  kImportExitNotAllImported = 3,
};

// The usage text, also the answer to -h / --help.
extern const char* const kDrumletUsage;

// True when the arguments (after the program name) ask for the command-line
// import rather than the window: any of --from, --to, --stats, -h, --help.
bool IsImportCommandLine(const std::vector<std::string>& args);

// Runs the import the arguments describe, reading the settings from
// `registry`; messages go to `err`. `errIsTerminal` rewrites the progress
// text in place instead of one line per table.
int RunImportCommandLine(const std::vector<std::string>& args, CRegistry& registry,
                         std::ostream& out, std::ostream& err, bool errIsTerminal);

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_IMPORT_COMMAND_LINE_H_
