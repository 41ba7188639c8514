// Running a program from setup and waiting for it to end.
#ifndef VELMORA_TOOLS_INSTALLATION_RUN_AND_WAIT_H_
#define VELMORA_TOOLS_INSTALLATION_RUN_AND_WAIT_H_

#include <string>
#include <vector>

#include "tools/installation/setup_ui.h"

namespace velmora {

// Runs `argv` (argv[0] the program's path; no search of PATH) as a child
// process with the caller's environment and working directory, and returns
// once it has ended. No shell sees the words, so blanks, quotes and ";" in
// them reach the program as they are. While the child runs, the program's
// window messages are dispatched every 30 ms.
//
// 1 when the process was created (whatever its exit status: the caller
// judges the outcome by its effects), 0 when it could not be created.
int RunAndWait(const std::vector<std::string>& argv, ISetupUi& ui);

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_RUN_AND_WAIT_H_
