/*
 * Implements the manager's calls over two places: the service's record under kServicesKey and the
 * control socket of its running program. Each call that takes a name first resolves it
 * case-insensitively to the stored key name (FindRecord) and uses that stored name for the key
 * path, the socket and the exit record. A start runs as a sequence: read the record, resolve the
 * account, wait until no earlier program answers, spawn, then poll the socket until the program
 * leaves start pending. When no program answers, status comes from the exit record the last
 * program left.
 */
#include "platform/service/service_control.h"

#include <chrono>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/root/machine_root.h"
#include "platform/service/control_channel.h"
#include "platform/service/service_account.h"
#include "platform/service/service_spawn.h"
#include "platform/text/ascii_text.h"

namespace velmora {
namespace {

constexpr RegHive kHive = RegHive::kLocalMachine;
constexpr const char* kDisplayNameValue = "DisplayName";
constexpr const char* kImagePathValue = "ImagePath";
constexpr const char* kStartValue = "Start";
constexpr const char* kTypeValue = "Type";
constexpr const char* kAccountValue = "ObjectName";
constexpr const char* kPrivilegesValue = "RequiredPrivileges";
constexpr const char* kOutputDirectoryValue = "OutputDirectory";

// For example "Spooler" gives "SYSTEM\CurrentControlSet\Services\Spooler".
std::string RecordPath(const std::string& storedName) {
  return std::string(kServicesKey) + "\\" + storedName;
}

bool IsValidStartType(uint32_t startType) {
  return startType == SERVICE_AUTO_START || startType == SERVICE_DEMAND_START ||
         startType == SERVICE_DISABLED;
}

// kControlQueryStatus (0) lies outside both ranges, so ControlService cannot be used to send a
// bare status query.
bool IsValidControl(uint32_t control) {
  return (control >= SERVICE_CONTROL_STOP && control <= SERVICE_CONTROL_SHUTDOWN) ||
         (control >= SERVICE_CONTROL_USER_FIRST && control <= SERVICE_CONTROL_USER_LAST);
}

// The program's words, or false when the line cannot be run: the socket
// path and the working directory "/" leave no meaning to a relative path.
bool ParseCommandLine(const std::string& commandLine, std::vector<std::string>* argv) {
  // For example "\"/opt/my app/run\" -v" passes, while "run -v" fails because its first word is
  // relative.
  return SplitCommandLine(commandLine, argv) && !(*argv)[0].empty() && (*argv)[0][0] == '/';
}

// Finds the record of `name` and gives the name in the case it is stored in,
// which is the one its socket file carries.
ScStatus FindRecord(CRegistry& registry, const std::string& name, std::string* storedName) {
  // Every subkey is compared, so "SPOOLER" finds the key "Spooler" and gives back "Spooler"; the
  // first match in enumeration order wins. A missing Services key means no service exists.
  if (!IsValidServiceName(name)) return ScStatus::kInvalidName;
  std::vector<std::string> names;
  const RegStatus status = registry.EnumSubkeys(kHive, kServicesKey, &names);
  if (status == RegStatus::kNotFound) return ScStatus::kServiceDoesNotExist;
  if (status != RegStatus::kOk) return ScStatus::kRegistryError;
  for (const std::string& candidate : names) {
    if (EqualsNoCase(candidate, name)) {
      *storedName = candidate;
      return ScStatus::kOk;
    }
  }
  return ScStatus::kServiceDoesNotExist;
}

// Each reads one value over *value; a missing value leaves *value as it is.
bool ReadTextOrKeep(CRegistry& registry, const std::string& path, const char* valueName,
                    std::string* value) {
  std::string text;
  const RegStatus status = registry.ReadString(kHive, path, valueName, &text);
  if (status == RegStatus::kOk) *value = text;
  // Any failure other than a missing value, such as a failed read, gives false, which ReadRecord
  // turns into kRegistryError.
  return status == RegStatus::kOk || status == RegStatus::kNotFound;
}

bool ReadNumberOrKeep(CRegistry& registry, const std::string& path, const char* valueName,
                      uint32_t* value) {
  uint32_t number = 0;
  const RegStatus status = registry.ReadDword(kHive, path, valueName, &number);
  if (status == RegStatus::kOk) *value = number;
  return status == RegStatus::kOk || status == RegStatus::kNotFound;
}

ScStatus ReadRecord(CRegistry& registry, const std::string& storedName, ServiceConfig* config) {
  const std::string path = RecordPath(storedName);
  *config = ServiceConfig();
  config->serviceName = storedName;
  config->displayName = storedName;
  const bool ok = ReadTextOrKeep(registry, path, kDisplayNameValue, &config->displayName) &&
                  ReadTextOrKeep(registry, path, kImagePathValue, &config->commandLine) &&
                  ReadNumberOrKeep(registry, path, kStartValue, &config->startType) &&
                  ReadNumberOrKeep(registry, path, kTypeValue, &config->serviceType) &&
                  ReadTextOrKeep(registry, path, kAccountValue, &config->account) &&
                  ReadTextOrKeep(registry, path, kPrivilegesValue, &config->privileges) &&
                  ReadTextOrKeep(registry, path, kOutputDirectoryValue, &config->outputDir);
  return ok ? ScStatus::kOk : ScStatus::kRegistryError;
}

ScStatus WriteRecordValues(CRegistry& registry, const std::string& path,
                           const std::string& displayName, const std::string& commandLine,
                           uint32_t startType) {
  // Type is written as an own-process service; no caller chooses it. The chain stops at the first
  // failed write.
  const bool ok =
      registry.WriteString(kHive, path, kDisplayNameValue, displayName) == RegStatus::kOk &&
      registry.WriteString(kHive, path, kImagePathValue, commandLine) == RegStatus::kOk &&
      registry.WriteDword(kHive, path, kStartValue, startType) == RegStatus::kOk &&
      registry.WriteDword(kHive, path, kTypeValue, SERVICE_WIN32_OWN_PROCESS) == RegStatus::kOk;
  return ok ? ScStatus::kOk : ScStatus::kRegistryError;
}

// A program that has reported stopped may still be on its way out; a new
// program could not take the name before it has gone.
ScStatus WaitUntilNoProgramAnswers(const std::string& socketPath,
                                   std::chrono::steady_clock::time_point deadline) {
  // Only a program that answers as stopped is waited out, polling every 20 ms; any other state
  // ends the wait at once with a refusal, and errors such as kAccessDenied pass through. Each
  // probe may take up to kControlReplyTimeoutMs, so a probe that is already waiting continues
  // after the deadline.
  for (;;) {
    ServiceStatus status;
    const ScStatus probe =
        ExchangeControl(socketPath, kControlQueryStatus, kControlReplyTimeoutMs, &status);
    if (probe == ScStatus::kNotActive) return ScStatus::kOk;
    if (probe != ScStatus::kOk) return probe;
    if (status.currentState == SERVICE_STOP_PENDING) return ScStatus::kStopPending;
    if (status.currentState != SERVICE_STOPPED) return ScStatus::kAlreadyRunning;
    if (std::chrono::steady_clock::now() >= deadline) return ScStatus::kTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Waits until the program that has just begun listening leaves the start
// pending state. A program that ends first has failed its start, and its
// exit record says why.
ScStatus AwaitStartSettled(const std::string& serviceName,
                           std::chrono::steady_clock::time_point deadline, ServiceStatus* status) {
  const std::string socketPath = ControlSocketPath(serviceName);
  for (;;) {
    const ScStatus probe = ExchangeControl(socketPath, kControlQueryStatus, kControlReplyTimeoutMs, status);
    // The program closed its socket before settling; its exit record, when it wrote one, fills
    // *status, and otherwise *status stays a default record.
    if (probe == ScStatus::kNotActive) {
      *status = ServiceStatus();
      ReadExitRecord(serviceName, status);
      return ScStatus::kStoppedAtStart;
    }
    if (probe != ScStatus::kOk) return probe;
    // Reported stopped on its way out: the reason is in this status.
    if (status->currentState == SERVICE_STOPPED) return ScStatus::kStoppedAtStart;
    // Any state other than start pending or stopped, such as running or stop pending, counts as
    // settled and returns kOk with that status.
    if (status->currentState != SERVICE_START_PENDING) return ScStatus::kOk;
    if (std::chrono::steady_clock::now() >= deadline) return ScStatus::kTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

bool IsValidServiceName(const std::string& name) {
  // The name becomes one segment of the key path and of the socket and exit-record file names, so
  // "/" and "\" are refused; bytes of 0x80 and above pass.
  if (name.empty() || name.size() > 256 || name == "." || name == "..") return false;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || ch == '/' || ch == '\\') return false;
  }
  return true;
}

ScStatus InstallService(const std::string& name, const std::string& displayName,
                        const std::string& commandLine, uint32_t startType) {
  if (!IsValidServiceName(name)) return ScStatus::kInvalidName;
  std::vector<std::string> argv;
  if (!IsValidStartType(startType) || !ParseCommandLine(commandLine, &argv)) {
    return ScStatus::kInvalidParameter;
  }
  CRegistry registry = CRegistry::ForMachineRoot();
  const std::string path = RecordPath(name);
  bool createdNow = false;
  // Creating the key is the one atomic step: of two installs at once, one wins.
  if (registry.OpenOrCreateKey(kHive, path, &createdNow) != RegStatus::kOk) {
    return ScStatus::kRegistryError;
  }
  // An existing key, made by another install or in any case, is left as it is.
  if (!createdNow) return ScStatus::kServiceExists;
  const ScStatus written = WriteRecordValues(
      registry, path, displayName.empty() ? name : displayName, commandLine, startType);
  // A failed write removes the new key so that no half-written record blocks a later install;
  // whether that removal succeeds is not checked.
  if (written != ScStatus::kOk) registry.DeleteKeyTree(kHive, path);
  return written;
}

ScStatus UninstallService(const std::string& name) {
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string storedName;
  const ScStatus found = FindRecord(registry, name, &storedName);
  if (found != ScStatus::kOk) return found;
  ServiceStatus ignored;
  // The result is ignored, kNotActive included: the record is deleted whether or not a program
  // answered or has stopped.
  ExchangeControl(ControlSocketPath(storedName), SERVICE_CONTROL_STOP, kControlReplyTimeoutMs,
                  &ignored);
  const RegStatus deleted = registry.DeleteKeyTree(kHive, RecordPath(storedName));
  // A record removed by another call since FindRecord reads as no such service.
  if (deleted == RegStatus::kNotFound) return ScStatus::kServiceDoesNotExist;
  if (deleted != RegStatus::kOk) return ScStatus::kRegistryError;
  // The last program's status belongs to the record.
  RemoveExitRecord(storedName);
  return ScStatus::kOk;
}

ScStatus QueryServiceConfig(const std::string& name, ServiceConfig* config) {
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string storedName;
  const ScStatus found = FindRecord(registry, name, &storedName);
  if (found != ScStatus::kOk) return found;
  return ReadRecord(registry, storedName, config);
}

ScStatus ChangeServiceStartType(const std::string& name, uint32_t startType,
                                const std::optional<std::string>& displayName) {
  if (!IsValidStartType(startType)) return ScStatus::kInvalidParameter;
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string storedName;
  const ScStatus found = FindRecord(registry, name, &storedName);
  if (found != ScStatus::kOk) return found;
  const std::string path = RecordPath(storedName);
  if (registry.WriteDword(kHive, path, kStartValue, startType) != RegStatus::kOk) {
    return ScStatus::kRegistryError;
  }
  // The start type is already written by now; if this write fails, that change stays and the call
  // still reports kRegistryError.
  if (displayName.has_value() &&
      registry.WriteString(kHive, path, kDisplayNameValue, *displayName) != RegStatus::kOk) {
    return ScStatus::kRegistryError;
  }
  return ScStatus::kOk;
}

ScStatus ChangeServiceAccount(const std::string& name, const std::string& account, const std::string& privileges) {
  uint64_t capabilities = 0;
  // Only the privileges are checked here; an account that does not exist is found only at start,
  // as kLogonFailed.
  if (!ParsePrivileges(privileges, &capabilities)) return ScStatus::kInvalidParameter;
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string storedName;
  const ScStatus found = FindRecord(registry, name, &storedName);
  if (found != ScStatus::kOk) return found;
  const std::string path = RecordPath(storedName);
  // If the account is written but the privileges write fails, the record keeps the new account
  // with the old privileges.
  const bool ok = registry.WriteString(kHive, path, kAccountValue, account) == RegStatus::kOk &&
                  registry.WriteString(kHive, path, kPrivilegesValue, privileges) == RegStatus::kOk;
  return ok ? ScStatus::kOk : ScStatus::kRegistryError;
}

ScStatus ChangeServiceOutputDirectory(const std::string& name, const std::string& dir) {
  // Only the first character is checked, so any path that starts with "/" is accepted.
  if (!dir.empty() && dir[0] != '/') return ScStatus::kInvalidParameter;
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string storedName;
  const ScStatus found = FindRecord(registry, name, &storedName);
  if (found != ScStatus::kOk) return found;
  return registry.WriteString(kHive, RecordPath(storedName), kOutputDirectoryValue, dir) == RegStatus::kOk
             ? ScStatus::kOk
             : ScStatus::kRegistryError;
}

std::string ServiceOutputPath(const ServiceConfig& config) {
  // For example "Spooler" with no OutputDirectory gives MachineRootPath("log") + "/Spooler.out".
  const std::string dir = config.outputDir.empty() ? MachineRootPath("log") : config.outputDir;
  return dir + "/" + config.serviceName + ".out";
}

ScStatus StartService(const std::string& name, const std::vector<std::string>& args,
                      ServiceStatus* status) {
  ServiceConfig config;
  const ScStatus found = QueryServiceConfig(name, &config);
  if (found != ScStatus::kOk) return found;
  if (config.startType == SERVICE_DISABLED) return ScStatus::kServiceDisabled;
  std::vector<std::string> argv;
  // The stored command line is checked again, as ReadRecord takes ImagePath from the store as it
  // is.
  if (!ParseCommandLine(config.commandLine, &argv)) return ScStatus::kInvalidParameter;
  CServiceAccount account;
  // The account is resolved in this process before anything waits or forks, since the child can
  // only apply the result.
  const ScStatus resolved = ResolveServiceAccount(config.account, config.privileges, &account);
  if (resolved != ScStatus::kOk) return resolved;

  // One deadline covers both the wait for an earlier program to go and the settling of the new
  // one, so time spent in the first shortens the second; the spawn gets its own full
  // kServiceStartTimeoutMs.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kServiceStartTimeoutMs);
  const ScStatus free = WaitUntilNoProgramAnswers(ControlSocketPath(config.serviceName), deadline);
  if (free != ScStatus::kOk) return free;

  // The service main's first argument is the stored name: starting "spooler" with {"-x"} gives
  // {"Spooler", "-x"}.
  std::vector<std::string> serviceArgs{config.serviceName};
  serviceArgs.insert(serviceArgs.end(), args.begin(), args.end());
  const ScStatus spawned = SpawnServiceProgram(config.serviceName, argv, serviceArgs, account,
                                               ServiceOutputPath(config), kServiceStartTimeoutMs);
  if (spawned != ScStatus::kOk) return spawned;
  ServiceStatus settled;
  const ScStatus result = AwaitStartSettled(config.serviceName, deadline, &settled);
  // *status is written for every result of AwaitStartSettled, so a start that stopped early still
  // hands back its exit code and reason.
  if (status != nullptr) *status = settled;
  return result;
}

ScStatus ControlService(const std::string& name, uint32_t control, ServiceStatus* status) {
  // The control is checked before the store is read, so an invalid control returns
  // kInvalidParameter even for a name with no record.
  if (!IsValidControl(control)) return ScStatus::kInvalidParameter;
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string storedName;
  const ScStatus found = FindRecord(registry, name, &storedName);
  if (found != ScStatus::kOk) return found;
  return ExchangeControl(ControlSocketPath(storedName), control, kControlReplyTimeoutMs, status);
}

ScStatus QueryServiceStatus(const std::string& name, ServiceStatus* status) {
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string storedName;
  const ScStatus found = FindRecord(registry, name, &storedName);
  if (found != ScStatus::kOk) return found;
  const ScStatus answer = ExchangeControl(ControlSocketPath(storedName), kControlQueryStatus,
                                          kControlReplyTimeoutMs, status);
  // Only kNotActive falls back to the exit record; a timeout or refusal is returned as it is. The
  // fallback returns kOk with a default ServiceStatus, filled from the exit record when there is
  // one.
  if (answer != ScStatus::kNotActive) return answer;
  *status = ServiceStatus();
  ReadExitRecord(storedName, status);
  return ScStatus::kOk;
}

}  // namespace velmora
