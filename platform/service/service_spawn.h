// Running a service's command line as a detached program.
//
// Internal to platform/service: StartService (service_control.cc) is the only
// caller.
#ifndef VELMORA_PLATFORM_SERVICE_SERVICE_SPAWN_H_
#define VELMORA_PLATFORM_SERVICE_SERVICE_SPAWN_H_

#include <string>
#include <vector>

#include "platform/service/service_account.h"
#include "platform/service/service_status.h"

namespace velmora {

// Splits a stored command line into the program and its arguments. Blanks and
// tabs separate words; a pair of double quotes groups a stretch with blanks
// into one word (the quotes themselves are dropped), so a program path with
// blanks is written quoted. There is no escape character. False for an
// unbalanced quote or a line without words.
bool SplitCommandLine(const std::string& commandLine, std::vector<std::string>* words);

// Runs `argv` (argv[0] an absolute program path) as a program of its own: a
// new session, reparented away from the caller (double fork), working
// directory "/", default signal handling, stdin from /dev/null, stdout and
// stderr appended to the file `outputPath`, which the program opens itself
// under its account (as root, never through a link and only a regular file
// of one name), or /dev/null when it cannot, and no descriptor of the
// caller but the start channel. The
// caller's environment goes along with kServiceNameEnv and kServiceStartFdEnv
// added. `startArgs` reach the service main. The program runs under
// `account` (AssumeServiceAccount); when that fails it is not run.
//
// Returns when the program listens on its control socket (kOk), or with the
// reason it did not (see AwaitProgramStart) within `startTimeoutMs`.
ScStatus SpawnServiceProgram(const std::string& serviceName, const std::vector<std::string>& argv,
                             const std::vector<std::string>& startArgs, const CServiceAccount& account,
                             const std::string& outputPath, int startTimeoutMs);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_SERVICE_SERVICE_SPAWN_H_
