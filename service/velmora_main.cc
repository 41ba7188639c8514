// velmora: the ad-serving service.
//
//   velmora -RegServer     registers the program to run as a plain process
//   velmora -Service       registers it and installs it as the service Velmora
//   velmora -UnregServer   removes both
//   velmora                runs: under the service manager when it started
//                          the program and the registration says "service",
//                          otherwise as a plain process (SIGTERM/SIGINT stop)
//
// A switch starts with "-" or "/", any case, and counts only when nothing
// follows it on the command line. Without registration the program exits
// at once with ENOENT (2).
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"
#include "service/host/service_module.h"
#include "shared/log/background_log_writer.h"
#include "shared/log/log_writer.h"

namespace velmora {

// The one service object; constructed before main and destroyed after it.
CServiceModule _Module;

namespace {

constexpr const char* kSwitchSeparators = "-/";

// The text after the first separator in `text`, or null. The separators are
// ASCII, which never occurs inside a multibyte UTF-8 character, so stepping
// by bytes finds the same characters as stepping by characters.
const char* FindOneOf(const char* text, const char* separators) {
  for (; *text != '\0'; ++text) {
    for (const char* separator = separators; *separator != '\0'; ++separator) {
      if (*text == *separator) return text + 1;
    }
  }
  return nullptr;
}

std::string JoinCommandLine(int argc, char** argv) {
  std::string commandLine;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) commandLine += ' ';
    commandLine += argv[i];
  }
  return commandLine;
}

// Store errors reach the hourly log once its directory is known, standard
// error before that.
void ReportRegistryError(const std::string& line) {
  if (GetLogDir().empty()) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return;
  }
  WriteLog(LOG_ERROR, "%s\r\n", line.c_str());
}

// The registration tells whether the program is to run as the service.
// 0, or the store's error when the program is not registered.
int ReadRegistration(bool* runAsService) {
  CRegistry registry = CRegistry::ForMachineRoot();
  RegStatus status = registry.KeyExists(RegHive::kClassesRoot, kAppIdKey);
  if (status == RegStatus::kOk)
    status = registry.KeyExists(RegHive::kClassesRoot, kAppIdServiceKey);
  if (status != RegStatus::kOk) return RegistryErrorCode(status);
  std::string localService;
  *runAsService = registry.ReadString(RegHive::kClassesRoot, kAppIdServiceKey, kLocalServiceValue,
                                      &localService) == RegStatus::kOk;
  return 0;
}

int Main(int argc, char** argv) {
  SendPlatformLinesToLog();
  CRegistry::SetErrorSink(ReportRegistryError);
  const std::string commandLine = JoinCommandLine(argc, argv);
  _Module.m_bService = true;
  for (const char* token = FindOneOf(commandLine.c_str(), kSwitchSeparators); token != nullptr;
       token = FindOneOf(token, kSwitchSeparators)) {
    if (strcasecmp(token, "UnregServer") == 0) return _Module.UnregisterServer();
    if (strcasecmp(token, "RegServer") == 0) return _Module.RegisterServer(true, false);
    if (strcasecmp(token, "Service") == 0) return _Module.RegisterServer(true, true);
  }

  bool runAsService = false;
  const int notRegistered = ReadRegistration(&runAsService);
  if (notRegistered != 0) return notRegistered;
  _Module.m_bService = runAsService;
  // Banner requests take their log lines without formatting or writing them.
  CBackgroundLogWriter logWriter;
  _Module.Start();
  const int exitCode = _Module.ExitCode();
  // Every line on the disk before the process ends, at once below too.
  logWriter.Stop();
  // Work still waiting on the database must not hold the end of the
  // process, nor see the service object destroyed under it: the stop has
  // put its counts on the disk, and its transaction goes with the process.
  if (_Module.LeftWorkRunning()) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  return exitCode;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Main(argc, argv); }
