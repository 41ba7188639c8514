#include "service/host/service_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/registry/registry.h"
#include "platform/root/machine_root.h"
#include "platform/service/service_control.h"
#include "platform/text/utf8_text.h"
#include "shared/db/service_connection.h"
#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"
#include "shared/random/random_source.h"

namespace velmora {

CMutex g_csReload;
CRecursiveMutex g_csModel;
CSpinningMutex g_csBanner;
CMutex g_csFlush;

namespace {

// The room of one event text.
constexpr size_t kEventTextMax = 255;
// The pause at the end of the shutdown order.
constexpr std::chrono::seconds kFinalPause{1};

// There is no message box: installation messages go to standard error under
// the service's name.
void ShowMessage(const std::string& caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text);
}

std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// The manager splits a command line at blanks; a path with blanks is quoted.
std::string CommandLineFor(const std::string& programPath) {
  if (programPath.find_first_of(" \t") == std::string::npos) return programPath;
  return "\"" + programPath + "\"";
}

}  // namespace

int RegistryErrorCode(RegStatus status) {
  switch (status) {
    case RegStatus::kOk:
      return 0;
    case RegStatus::kNotFound:
      return ENOENT;
    case RegStatus::kWrongType:
    case RegStatus::kInvalidName:
      return EINVAL;
    case RegStatus::kCorrupt:
      return EBADMSG;
    case RegStatus::kIoError:
      return EIO;
  }
  return EIO;
}

std::string ProgramDirectory() {
  const std::string path = ProgramPath();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void CServiceSchedulerWork::FlushStatistics() {
  CPendingStatistics& statistics = m_module.PendingStatistics();
  statistics.SaveStatPageList();
  statistics.SaveStatImageList();
  statistics.SaveStatClickList();
}

void CServiceSchedulerWork::ReInitAllIntervals(const CIntervalPeriod& period) {
  g_csReload.AssertHeld();  // the scheduler's reload lock
  m_module.ReInitAllIntervals(period);
}

CServiceModule::CServiceModule(std::chrono::milliseconds quietPeriod,
                               const CServiceLifeTimes& times)
    : m_quietPeriod(quietPeriod),
      m_pendingStatistics(MachineRootPath("data")),
      m_scheduler(m_schedulerWork, g_csReload, g_csFlush, m_schedulerClock),
      m_life(*this,
             CServiceParts{{m_model, g_csModel, m_exchange, m_placeholders, m_loadStamp},
                           m_nModelState,
                           m_defaultBanners,
                           m_pendingStatistics,
                           m_statisticsPort,
                           m_scheduler},
             &m_procedures, times) {
  m_status.serviceType = SERVICE_WIN32_OWN_PROCESS;
  m_status.currentState = SERVICE_STOPPED;
  m_status.controlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
}

CServiceModule::~CServiceModule() {
  // Only a module that never reached its shutdown order still has a monitor:
  // a signal lets it end after the quiet period.
  if (m_monitorThread.joinable()) {
    RaiseShutdownSignal();
    m_monitorThread.join();
  }
}

// ---- Registration ----

int CServiceModule::RegisterServer(bool /*bRegTypeLib*/, bool bService) {
  // A service recorded for this very program keeps its record and its state:
  // installing over a running service must leave it running.
  if (!bService || !IsInstalledAsThisProgram()) Uninstall();
  CRegistry registry = CRegistry::ForMachineRoot();
  RegStatus status =
      registry.WriteString(RegHive::kClassesRoot, kAppIdServiceKey, "", m_szServiceName);
  if (status == RegStatus::kOk) {
    status = registry.WriteString(RegHive::kClassesRoot, kAppIdExeKey, "AppID", kAppIdGuid);
  }
  if (status != RegStatus::kOk) return RegistryErrorCode(status);

  status = registry.DeleteValue(RegHive::kClassesRoot, kAppIdServiceKey, kLocalServiceValue);
  if (status != RegStatus::kOk && status != RegStatus::kNotFound) return RegistryErrorCode(status);
  if (bService) {
    status = registry.WriteString(RegHive::kClassesRoot, kAppIdServiceKey, kLocalServiceValue,
                                  m_szServiceName);
    if (status == RegStatus::kOk) {
      status = registry.WriteString(RegHive::kClassesRoot, kAppIdServiceKey,
                                    kServiceParametersValue, kServiceSwitch);
    }
    if (status != RegStatus::kOk) return RegistryErrorCode(status);
    Install();
  }
  // The installation's keys are made here, by whoever registers the
  // service: the service and the web host may run under an account that
  // reads the settings but cannot add to them.
  const char* failedKey = nullptr;
  const TrackingKeyStatus keys = MakeInstallationKeys(registry, &failedKey);
  if (keys != TrackingKeyStatus::kOk) LogUnusableInstallationKey(failedKey, keys);
  return 0;
}

int CServiceModule::UnregisterServer() {
  // The "AppID" parent key is shared with other programs and stays.
  CRegistry registry = CRegistry::ForMachineRoot();
  registry.DeleteKeyTree(RegHive::kClassesRoot, kAppIdServiceKey);
  registry.DeleteKeyTree(RegHive::kClassesRoot, kAppIdExeKey);
  Uninstall();
  return 0;
}

bool CServiceModule::IsInstalled() {
  ServiceConfig config;
  return QueryServiceConfig(m_szServiceName, &config) == ScStatus::kOk;
}

bool CServiceModule::IsInstalledAsThisProgram() {
  ServiceConfig config;
  return QueryServiceConfig(m_szServiceName, &config) == ScStatus::kOk &&
         config.commandLine == CommandLineFor(ProgramPath());
}

bool CServiceModule::Install() {
  ServiceConfig config;
  const ScStatus found = QueryServiceConfig(m_szServiceName, &config);
  if (found == ScStatus::kOk) return true;
  if (found != ScStatus::kServiceDoesNotExist) {
    ShowMessage(m_szServiceName, "Couldn't open service manager");
    return false;
  }
  // The bare program path: started without a switch, the program finds its
  // AppID with "LocalService" and takes the dispatcher road.
  const std::string commandLine = CommandLineFor(ProgramPath());
  if (InstallService(m_szServiceName, m_szServiceName, commandLine, SERVICE_AUTO_START) !=
      ScStatus::kOk) {
    ShowMessage(m_szServiceName, "Couldn't create service");
    return false;
  }
  return true;
}

bool CServiceModule::Uninstall() {
  if (!IsInstalled()) return true;
  const ScStatus status = UninstallService(m_szServiceName);
  if (status == ScStatus::kOk) return true;
  ShowMessage(m_szServiceName, status == ScStatus::kServiceDoesNotExist
                                   ? "Couldn't open service"
                                   : "Service could not be deleted");
  return false;
}

// ---- Service side ----

void CServiceModule::Start() {
  if (m_bService) {
    const ScStatus status = StartServiceCtrlDispatcher(
        m_szServiceName, [this](const std::vector<std::string>& args) { ServiceMain(args); });
    if (status == ScStatus::kOk) return;
    if (status != ScStatus::kNotStartedByManager) {
      // Another program serves the name, or the control socket cannot be
      // made: this program must not run the service a second time.
      std::fprintf(stderr, "%s: %s\n", m_szServiceName.c_str(), ScStatusText(status));
      std::lock_guard<std::mutex> lock(m_statusMutex);
      m_status.exitCode = 1;
      return;
    }
    m_bService = false;
  }
  WatchStopSignals([this](uint32_t control) { Handler(control); });
  Run();
}

int CServiceModule::ExitCode() {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  return static_cast<int>(m_status.exitCode);
}

void CServiceModule::ServiceMain(const std::vector<std::string>& /*args*/) {
  {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_status.currentState = SERVICE_START_PENDING;
  }
  ServiceStatusHandle handle =
      RegisterServiceCtrlHandler(m_szServiceName, [this](uint32_t control) { Handler(control); });
  if (handle == nullptr) {
    LogEvent(EVENTLOG_ERROR_TYPE, "Handler not installed");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_hServiceStatus = handle;
    m_status.exitCode = 0;
    m_status.checkPoint = 0;
    m_status.waitHint = 0;
  }
  SetServiceStatus(SERVICE_START_PENDING);
  Run();
  // A tool that sees the service stopped reads its log next: every line
  // taken until now, why a start was refused among them, is in the file
  // first.
  FlushLog();
  SetServiceStatus(SERVICE_STOPPED);
  LogEvent(EVENTLOG_INFORMATION_TYPE, "%s", kServiceStoppedEvent);
}

void CServiceModule::Handler(uint32_t control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      SetServiceStatus(SERVICE_STOP_PENDING);
      m_life.BeginStop();
      RaiseShutdownSignal();
      break;
    case SERVICE_CONTROL_PAUSE:
      SetServiceStatus(SERVICE_PAUSE_PENDING);
      m_bPaused = true;
      SetServiceStatus(SERVICE_PAUSED);
      break;
    case SERVICE_CONTROL_CONTINUE:
      SetServiceStatus(SERVICE_CONTINUE_PENDING);
      m_bPaused = false;
      SetServiceStatus(SERVICE_RUNNING);
      break;
    case SERVICE_CONTROL_INTERROGATE:
      break;
    case kControlReplacingDatabase:
      m_pendingStatistics.SaveForReplacedDatabase();
      break;
    default:
      LogEvent(EVENTLOG_WARNING_TYPE, "Bad service request");
      break;
  }
}

void CServiceModule::SetServiceStatus(uint32_t state) {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  m_status.currentState = state;
  if (m_hServiceStatus != nullptr) ::velmora::SetServiceStatus(m_hServiceStatus, m_status);
}

void CServiceModule::LogEvent(uint16_t type, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  ::velmora::LogEvent(type, std::string(CutUtf8ToBytes(text, kEventTextMax)));
}

void CServiceModule::WriteEvent(uint16_t type, const std::string& text) {
  LogEvent(type, "%s", text.c_str());
}

void CServiceModule::ReportRunning(const std::string& statusText) {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  m_status.statusText = statusText;
  if (!m_bService) return;
  m_status.currentState = SERVICE_RUNNING;
  if (m_hServiceStatus != nullptr) ::velmora::SetServiceStatus(m_hServiceStatus, m_status);
}

void CServiceModule::ReportStatusText(const std::string& statusText) {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  m_status.statusText = statusText;
  if (m_hServiceStatus != nullptr) ::velmora::SetServiceStatus(m_hServiceStatus, m_status);
}

// The program ends with the exit code, and a service says why beside its
// stopped state (ServiceMain reports it); a plain process says it on its
// output.
void CServiceModule::ReportStartRefused(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_status.exitCode = kStartRefusedExitCode;
    m_status.statusText = why;
  }
  LogEvent(EVENTLOG_ERROR_TYPE, "The service cannot start: %s", why.c_str());
}

// ---- Run ----

void CServiceModule::Run() {
  if (!m_life.Start()) return;
  RunMessageLoop();
  m_life.Stop();
  m_strExeDir.clear();
  std::this_thread::sleep_for(kFinalPause);
  if (m_monitorThread.joinable()) m_monitorThread.join();
}

void CServiceModule::PrepareStart() {
  GetRandomSource().Seed(static_cast<uint32_t>(std::time(nullptr)));
  m_strExeDir = ProgramDirectory();
  ReadSettings();
  // The dump files go into the data folder, which the service's account
  // owns; a root whose database is not a file may not have it yet.
  mkdir(MachineRootPath("data").c_str(), 0700);
  m_pendingStatistics.KeepDumpFilesFor(GetDbSettings());

  m_dwThreadID = gettid();
  WriteLog(LOG_TRACE, "Primary Thread Id: %ld\r\n", static_cast<long>(m_dwThreadID));
  WriteLog(LOG_TRACE, "Provider: %s\r\n", m_settings.m_szProvider.c_str());
  WriteLog(LOG_TRACE, "ConnectionString: %s\r\n",
           MaskConnectionPassword(m_settings.m_szConnectionString).c_str());
  m_bPaused = false;
}

void CServiceModule::ReadSettings() {
  CRegistry registry = CRegistry::ForMachineRoot();
  const CSettingsDefaults defaults{m_strExeDir, MachineRootPath("log"), MachineRootPath("data")};
  m_settings.Read(registry, defaults);
  SetLogDir(m_settings.m_szLogDir);
  SetLogEnabled(m_settings.m_bLogEnabled);
  SetDbKind(m_settings.m_nDbKind);
  SetDbSettings({m_settings.m_szProvider, m_settings.m_szConnectionString});
  m_pendingStatistics.SetStatType(m_settings.m_nStatType);
  ReloadLinkKey(registry);
}

void CServiceModule::ReloadLinkKey() {
  CRegistry registry = CRegistry::ForMachineRoot();
  ReloadLinkKey(registry);
}

void CServiceModule::ReloadLinkKey(CRegistry& registry) {
  std::string key;
  const TrackingKeyStatus keyStatus = LoadTrackingLinkKey(registry, &key);
  if (keyStatus != TrackingKeyStatus::kOk) {
    WriteLog(LOG_ERROR, "%s cannot be used: %s; the tracking links served until the next start do not count\r\n",
             kTrackingLinkKeyValue, TrackingKeyStatusText(keyStatus));
    return;
  }
  CTrackingLinkSigner signer(key);
  CLock<CSpinningMutex> banner(g_csBanner);
  m_linkSigner = std::move(signer);
}

// ---- Message loop and monitor ----

void CServiceModule::RunMessageLoop() {
  // Without a monitor nothing could ever end the loop.
  if (!m_monitorThread.joinable()) return;
  std::unique_lock<std::mutex> lock(m_quitMutex);
  m_quitPosted.wait(lock, [this] { return m_quitPostedAt.has_value(); });
}

void CServiceModule::PostQuitMessage() {
  std::lock_guard<std::mutex> lock(m_quitMutex);
  m_quitPostedAt = std::chrono::steady_clock::now();
  m_quitPosted.notify_all();
}

std::optional<std::chrono::steady_clock::time_point> CServiceModule::QuitPostedAt() {
  std::lock_guard<std::mutex> lock(m_quitMutex);
  return m_quitPostedAt;
}

bool CServiceModule::StartMonitor() {
  WriteLog(LOG_TRACE, "Monitor Procedure: StartMonitor()\r\n");
  if (m_monitorThread.joinable()) return false;
  try {
    m_monitorThread = std::thread([this] { MonitorProc(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CServiceModule::MonitorProc() {
  WriteLog(LOG_TRACE, "Monitor Procedure: MonitorProc()\r\n");
  WriteLog(LOG_TRACE, "MonitorProc Thread Id: %ld\r\n", static_cast<long>(gettid()));
  MonitorShutdown();
}

void CServiceModule::MonitorShutdown() {
  WriteLog(LOG_TRACE, "Monitor Procedure: MonitorShutdown()\r\n");
  for (;;) {
    WaitForShutdownSignal(std::nullopt);
    // Every further signal within the quiet period starts it again.
    do {
      m_bActivity = false;
    } while (WaitForShutdownSignal(m_quietPeriod));
    if (!m_bActivity) break;
  }
  CloseShutdownSignal();
  PostQuitMessage();
}

bool CServiceModule::RaiseShutdownSignal() {
  m_bActivity = true;
  m_life.RaiseStop();
  std::lock_guard<std::mutex> lock(m_signalMutex);
  if (m_bSignalClosed) return false;
  m_bSignalled = true;
  m_signalRaised.notify_all();
  return true;
}

bool CServiceModule::WaitForShutdownSignal(std::optional<std::chrono::milliseconds> timeout) {
  std::unique_lock<std::mutex> lock(m_signalMutex);
  const auto signalled = [this] { return m_bSignalled; };
  if (!timeout.has_value()) {
    m_signalRaised.wait(lock, signalled);
  } else if (!m_signalRaised.wait_for(lock, *timeout, signalled)) {
    return false;
  }
  m_bSignalled = false;
  return true;
}

void CServiceModule::CloseShutdownSignal() {
  std::lock_guard<std::mutex> lock(m_signalMutex);
  m_bSignalClosed = true;
  m_bSignalled = false;
}

}  // namespace velmora
