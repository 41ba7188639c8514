// velmora-sc: installs, removes, starts, controls and queries services from
// the command line, through the same calls setup and the service manager use.
// Exit status 0 on success, 1 when the operation failed, 2 for a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/service/control_channel.h"
#include "platform/service/service_control.h"

namespace velmora {
namespace {

// The exit codes match the usage text's promise: 0 success, 1 failed operation, 2 usage error.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Applies when stop is given no WAIT_SECONDS, and matches the 30 seconds the usage text states.
constexpr int kDefaultStopWaitSeconds = 30;

constexpr const char* kUsage =
    "usage: velmora-sc install NAME DISPLAY \"COMMAND LINE\" [auto|demand|disabled]\n"
    "       velmora-sc uninstall NAME\n"
    "       velmora-sc start NAME [ARG]\n"
    "       velmora-sc stop NAME [WAIT_SECONDS]\n"
    "       velmora-sc pause NAME\n"
    "       velmora-sc continue NAME\n"
    "       velmora-sc query NAME\n"
    "       velmora-sc config NAME [start=auto|demand|disabled] [obj=ACCOUNT] [privileges=LIST]\n"
    "       velmora-sc start-auto\n"
    "install defaults to demand; start waits until the service runs or has stopped at its\n"
    "start; query prints the state with what the service says beside it (\"4 running,\n"
    "loading its data since ...\"); stop waits up to 30 seconds for the service to stop;\n"
    "start-auto starts every service whose start type is auto (the boot unit runs it);\n"
    "obj= names the account the service runs under (empty: whoever starts it), privileges=\n"
    "the capabilities it keeps there (CAP_NET_BIND_SERVICE: ports below 1024).\n";

// Every argument-count or syntax error ends here, so a malformed command prints the full usage and
// exits with 2.
int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// Both overloads print one line, "velmora-sc: COMMAND NAME: REASON", to stderr and return
// kExitFailed.
int Fail(const std::string& command, const std::string& name, const std::string& reason) {
  std::fprintf(stderr, "velmora-sc: %s %s: %s\n", command.c_str(), name.c_str(), reason.c_str());
  return kExitFailed;
}

int Fail(const std::string& command, const std::string& name, ScStatus status) {
  return Fail(command, name, ScStatusText(status));
}

// On an unknown word *startType is left unchanged, so a caller's default survives a false return.
bool ParseStartType(const std::string& text, uint32_t* startType) {
  if (text == "auto")
    *startType = SERVICE_AUTO_START;
  else if (text == "demand")
    *startType = SERVICE_DEMAND_START;
  else if (text == "disabled")
    *startType = SERVICE_DISABLED;
  else
    return false;
  return true;
}

const char* StartTypeName(uint32_t startType) {
  switch (startType) {
    case SERVICE_AUTO_START:
      return "auto";
    case SERVICE_DEMAND_START:
      return "demand";
    case SERVICE_DISABLED:
      return "disabled";
  }
  // Values outside the three known start types reach here, for example a start type a record holds
  // that this tool never writes.
  return "unknown";
}

// "4 running", and what the program says beside its state: running is not
// serving ("4 running, not answering: ..."), and a program that stopped
// with an exit code said why ("1 stopped, exit code 1: ...").
void PrintState(const ServiceStatus& status) {
  std::printf("%s\n", DescribeServiceStatus(status).c_str());
}

// Why a start failed, with the reason a program that stopped at its start
// left.
std::string StartFailure(const std::string& name, ScStatus status, const ServiceStatus& reported) {
  // A refused lock gets a message naming the lock path and the remedy, in place of the generic
  // status text.
  if (status == ScStatus::kLockRefused) {
    return "the lock file " + HostLockPath(name) + " is a link or not a file of its own: remove it, then start the service again";
  }
  std::string reason = ScStatusText(status);
  // Only a program that stopped during its start left a reason, so only kStoppedAtStart appends
  // the text it reported.
  if (status == ScStatus::kStoppedAtStart && !reported.statusText.empty()) {
    reason += ": " + reported.statusText;
  }
  return reason;
}

// Prints the state the service is in now.
int PrintCurrentState(const std::string& command, const std::string& name) {
  ServiceStatus status;
  // Used after start as well as for query, so start prints the state at the moment of this second
  // query, which may already differ from what StartService saw.
  const ScStatus queried = QueryServiceStatus(name, &status);
  if (queried != ScStatus::kOk) return Fail(command, name, queried);
  PrintState(status);
  return 0;
}

int Install(const std::vector<std::string>& args) {
  if (args.size() != 3 && args.size() != 4) return Usage();
  uint32_t startType = SERVICE_DEMAND_START;
  // Example: "install web Web \"/usr/bin/web -p 80\" auto" gives four arguments; with three, the
  // type stays demand.
  if (args.size() == 4 && !ParseStartType(args[3], &startType)) return Usage();
  const ScStatus status = InstallService(args[0], args[1], args[2], startType);
  return status == ScStatus::kOk ? 0 : Fail("install", args[0], status);
}

int Uninstall(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  const ScStatus status = UninstallService(args[0]);
  return status == ScStatus::kOk ? 0 : Fail("uninstall", args[0], status);
}

int Start(const std::vector<std::string>& args) {
  if (args.size() != 1 && args.size() != 2) return Usage();
  // Everything after NAME becomes the start arguments; the count check above allows at most one.
  std::vector<std::string> startArgs(args.begin() + 1, args.end());
  ServiceStatus reported;
  const ScStatus status = StartService(args[0], startArgs, &reported);
  // StartService fills reported so that StartFailure can add a program's own reason for stopping
  // at its start.
  if (status != ScStatus::kOk) return Fail("start", args[0], StartFailure(args[0], status, reported));
  return PrintCurrentState("start", args[0]);
}

int Control(const std::string& command, uint32_t control, const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  ServiceStatus status;
  // ControlService fills status with the state the service returned, so pause and continue print
  // it without another query.
  const ScStatus result = ControlService(args[0], control, &status);
  if (result != ScStatus::kOk) return Fail(command, args[0], result);
  PrintState(status);
  return 0;
}

// Sends stop, then waits until no program serves the service any more.
int Stop(const std::vector<std::string>& args) {
  if (args.size() != 1 && args.size() != 2) return Usage();
  int waitSeconds = kDefaultStopWaitSeconds;
  if (args.size() == 2) {
    char* end = nullptr;
    const long parsed = std::strtol(args[1].c_str(), &end, 10);
    // Only a whole decimal number from 0 to 86400 is accepted; trailing text such as "10s" and
    // out-of-range values, including strtol's overflow result, give usage.
    if (*end != '\0' || parsed < 0 || parsed > 86400) return Usage();
    waitSeconds = static_cast<int>(parsed);
  }
  ServiceStatus status;
  const ScStatus result = ControlService(args[0], SERVICE_CONTROL_STOP, &status);
  if (result != ScStatus::kOk) return Fail("stop", args[0], result);

  // With WAIT_SECONDS 0 the loop queries once and fails unless the service already reports
  // stopped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    const ScStatus queried = QueryServiceStatus(args[0], &status);
    // A failed query ends the wait at once instead of retrying until the deadline.
    if (queried != ScStatus::kOk) return Fail("stop", args[0], queried);
    if (status.currentState == SERVICE_STOPPED) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      return Fail("stop", args[0],
                  "the service did not stop within " + std::to_string(waitSeconds) + " seconds");
    }
    // The state is polled every 100 ms, so a 30-second wait makes about 300 queries at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  PrintState(status);
  return 0;
}

int Query(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  return PrintCurrentState("query", args[0]);
}

// The value of "name=value" in `arg` when it has that name.
bool OptionValue(const std::string& arg, const std::string& name, std::string* value) {
  // An argument shorter than "name=" compares unequal, so "obj" without "=" is not taken as an
  // option; "obj=" gives an empty value.
  if (arg.compare(0, name.size() + 1, name + "=") != 0) return false;
  *value = arg.substr(name.size() + 1);
  return true;
}

int PrintConfig(const std::string& name) {
  ServiceConfig config;
  const ScStatus status = QueryServiceConfig(name, &config);
  if (status != ScStatus::kOk) return Fail("config", name, status);
  std::printf("name: %s\ndisplay: %s\ncommand: %s\nstart: %u %s\ntype: %u\naccount: %s\nprivileges: %s\n",
              config.serviceName.c_str(), config.displayName.c_str(), config.commandLine.c_str(),
              config.startType, StartTypeName(config.startType), config.serviceType, config.account.c_str(),
              config.privileges.c_str());
  return 0;
}

int Config(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  if (args.size() == 1) return PrintConfig(args[0]);
  std::optional<uint32_t> startType;
  std::optional<std::string> account;
  std::optional<std::string> privileges;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string value;
    uint32_t type = 0;
    // A start= value that ParseStartType rejects matches neither later prefix, so it ends in usage
    // rather than being ignored.
    if (OptionValue(args[i], "start", &value) && ParseStartType(value, &type)) {
      // A repeated option overrides the earlier one, so the last value given wins.
      startType = type;
    } else if (OptionValue(args[i], "obj", &value)) {
      account = value;
    } else if (OptionValue(args[i], "privileges", &value)) {
      privileges = value;
    } else {
      return Usage();
    }
  }
  if (startType.has_value()) {
    // The start type is changed first; if the account change below then fails, the new start type
    // stays in place.
    const ScStatus status = ChangeServiceStartType(args[0], *startType);
    if (status != ScStatus::kOk) return Fail("config", args[0], status);
  }
  if (account.has_value() || privileges.has_value()) {
    ServiceConfig config;
    ScStatus status = QueryServiceConfig(args[0], &config);
    if (status == ScStatus::kOk) {
      // Fields not given keep their recorded values: "obj=svc" alone rewrites the account and
      // passes the current privileges back unchanged.
      status = ChangeServiceAccount(args[0], account.value_or(config.account), privileges.value_or(config.privileges));
    }
    if (status != ScStatus::kOk) return Fail("config", args[0], status);
  }
  return 0;
}

// Nothing starts services at boot on its own: the system's boot unit runs
// this to start the automatic ones, in the order they were recorded. One
// that cannot start does not keep the others from starting.
int StartAutomatic(const std::vector<std::string>& args) {
  if (!args.empty()) return Usage();
  CRegistry registry = CRegistry::ForMachineRoot();
  std::vector<std::string> names;
  const RegStatus listed = registry.EnumSubkeys(RegHive::kLocalMachine, kServicesKey, &names);
  // No services key means no service was ever installed, which counts as success with nothing to
  // start.
  if (listed == RegStatus::kNotFound) return 0;
  if (listed != RegStatus::kOk) return Fail("start-auto", kServicesKey, "the service records cannot be read");
  int result = 0;
  for (const std::string& name : names) {
    ServiceConfig config;
    // Services whose configuration cannot be read are skipped silently, as are demand and disabled
    // ones.
    if (QueryServiceConfig(name, &config) != ScStatus::kOk || config.startType != SERVICE_AUTO_START) continue;
    ServiceStatus reported;
    const ScStatus status = StartService(name, {}, &reported);
    // A service that is already running counts as started, so running start-auto again reports no
    // failure for it.
    if (status == ScStatus::kOk || status == ScStatus::kAlreadyRunning) {
      std::printf("%s started\n", name.c_str());
    } else {
      // A failure sets the exit status to 1, but the loop goes on to the remaining services.
      result = Fail("start-auto", name, StartFailure(name, status, reported));
    }
  }
  return result;
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // Arguments after the command word go to the handlers; each handler checks its own count.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "install") return Install(args);
  if (command == "uninstall") return Uninstall(args);
  if (command == "start") return Start(args);
  if (command == "stop") return Stop(args);
  if (command == "pause") return Control(command, SERVICE_CONTROL_PAUSE, args);
  if (command == "continue") return Control(command, SERVICE_CONTROL_CONTINUE, args);
  if (command == "query") return Query(args);
  if (command == "config") return Config(args);
  if (command == "start-auto") return StartAutomatic(args);
  return Usage();
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Main(argc, argv); }
