// webhost: serves the web sites of the machine root and runs the extensions.
//
//   webhost                       the sites recorded in the settings store
//   webhost --root DIR --port N   one site instead: DIR on every address, port N
//
// Either option alone also replaces the recorded sites (the directory then
// defaults to the machine root's web/ folder, the port to 80). Port 0 takes a
// free port. One line "webhost: listening on ADDRESS:PORT" per listener goes
// to standard output once the server accepts connections. The hourly log and
// the access log go to the folder of the setting LogDir (the machine root's
// log/ without it); SIGHUP reopens the access log.
//
// Started by the service manager (the service kWebServiceName, web_service.h)
// it runs as that service: it reports running once it listens, and the stop
// control (SIGTERM too) stops it gracefully. A service without a running
// site keeps running and serves nothing, as setup starts the web service
// before it records the first site and then restarts it. Started by hand it
// runs as a plain process, which SIGTERM or SIGINT stops gracefully and
// which ends at once when no site is recorded.
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/platform_log.h"
#include "platform/registry/registry.h"
#include "platform/root/machine_root.h"
#include "platform/service/service_host.h"
#include "platform/web/http_server.h"
#include "platform/web/site_config.h"
#include "platform/web/site_names.h"
#include "platform/web/web_service.h"
#include "shared/log/log_writer.h"
#include "shared/settings/settings_keys.h"
#include "shared/settings/settings_reader.h"

namespace {

struct CommandLine {
  std::optional<std::string> root;
  std::optional<uint16_t> port;
};

int Usage() {
  std::fprintf(stderr, "usage: webhost [--root DIR] [--port N]\n");
  return 2;
}

bool ParsePortArgument(const char* text, uint16_t* port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool ParseCommandLine(int argc, char** argv, CommandLine* commandLine) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "--root") {
      commandLine->root = value;
    } else if (option == "--port") {
      uint16_t port = 0;
      if (!ParsePortArgument(value, &port)) return false;
      commandLine->port = port;
    } else {
      return false;
    }
  }
  return true;
}

void Report(const std::string& message) {
  std::fprintf(stderr, "webhost: %s\n", message.c_str());
  velmora::PlatformLogError("webhost: %s\r\n", message.c_str());
}

// The host of the ImageSource setting, the address the pages of an
// installation reach it at: every site answers to it (site_names.h).
void AddImageSourceName(std::vector<velmora::CWebSite>* sites) {
  velmora::CRegistry registry = velmora::CRegistry::ForMachineRoot();
  const std::string host = velmora::HostOfWebAddress(
      velmora::CSettingsReader(registry).Text(velmora::kParametersKey, velmora::kImageSourceValue, ""));
  if (host.empty()) return;
  for (velmora::CWebSite& site : *sites) site.m_knownNames.push_back(host);
}

// Reads the sites to serve. `noneIsAnError`: a missing site key is reported
// and fails (a plain process has nothing to do); the service waits instead.
bool LoadRecordedOrCommandLineSites(const CommandLine& commandLine, bool noneIsAnError,
                                    std::vector<velmora::CWebSite>* sites) {
  if (commandLine.root || commandLine.port) {
    sites->push_back(velmora::MakeCommandLineSite(commandLine.root.value_or(velmora::MachineRootPath("web")),
                                                  commandLine.port.value_or(80)));
    return true;
  }
  velmora::CRegistry registry = velmora::CRegistry::ForMachineRoot();
  std::vector<std::string> problems;
  const velmora::RegStatus status = velmora::LoadWebSites(registry, sites, &problems);
  for (const std::string& problem : problems) Report(problem);
  if (status == velmora::RegStatus::kNotFound) {
    if (!noneIsAnError) return true;
    Report("no web sites are recorded in the settings; start with --root DIR --port N");
    return false;
  }
  if (status != velmora::RegStatus::kOk) {
    Report(std::string("cannot read the web sites: ") + velmora::RegStatusText(status));
    return false;
  }
  return true;
}

// The sites to serve, each with the names the web host gives it.
bool LoadSites(const CommandLine& commandLine, bool noneIsAnError, std::vector<velmora::CWebSite>* sites) {
  if (!LoadRecordedOrCommandLineSites(commandLine, noneIsAnError, sites)) return false;
  AddImageSourceName(sites);
  return true;
}

// Whether the server would listen at all: a site is served when it runs and
// has a directory.
bool AnySiteToServe(const std::vector<velmora::CWebSite>& sites) {
  return std::any_of(sites.begin(), sites.end(),
                     [](const velmora::CWebSite& site) { return site.m_running && !site.m_dirs.empty(); });
}

// The log folder the settings name (LogDir), the machine root's log/ when
// they name none: the hourly log and the access log go there.
std::string LogDirectory() {
  velmora::CRegistry registry = velmora::CRegistry::ForMachineRoot();
  return velmora::CSettingsReader(registry).Text(velmora::kParametersKey, velmora::kLogDirValue,
                                                 velmora::MachineRootPath("log"));
}

std::unique_ptr<velmora::CWebServer> MakeServer(std::vector<velmora::CWebSite> sites) {
  velmora::WebServerOptions options;
  options.libDir = velmora::MachineRootPath("lib");
  options.accessLogDir = LogDirectory();
  velmora::CRegistry registry = velmora::CRegistry::ForMachineRoot();
  options.maxConnectionsPerAddress =
      velmora::ReadMaxConnectionsPerAddress(registry, velmora::kDefaultMaxConnectionsPerAddress);
  options.serviceCallDeadline = velmora::ReadServiceCallTimeout(registry, velmora::kDefaultServiceCallDeadline);
  return std::make_unique<velmora::CWebServer>(std::move(sites), std::move(options));
}

bool Listen(velmora::CWebServer& server) {
  std::string error;
  if (!server.Listen(&error)) {
    Report(error);
    return false;
  }
  for (const std::string& endpoint : server.ListeningEndpoints()) {
    std::printf("webhost: listening on %s\n", endpoint.c_str());
  }
  std::fflush(stdout);
  return true;
}

int RunPlainProcess(const CommandLine& commandLine) {
  std::vector<velmora::CWebSite> sites;
  if (!LoadSites(commandLine, /*noneIsAnError=*/true, &sites)) return 1;
  const std::unique_ptr<velmora::CWebServer> server = MakeServer(std::move(sites));
  if (!Listen(*server)) return 1;
  server->HandleSignals();
  server->Run();
  return 0;
}

// The web service: the handler runs on the dispatcher's thread, the service
// main on its own; they meet under m_mutex.
class CWebService {
 public:
  explicit CWebService(const CommandLine& commandLine) : m_commandLine(commandLine) {}

  void Main() {
    m_statusHandle = velmora::RegisterServiceCtrlHandler(velmora::kWebServiceName,
                                                         [this](uint32_t control) { Handler(control); });
    if (m_statusHandle == nullptr) return Report("the service control handler could not be installed");
    ReportState(velmora::SERVICE_START_PENDING);
    std::vector<velmora::CWebSite> sites;
    if (!LoadSites(m_commandLine, /*noneIsAnError=*/false, &sites)) return ReportState(velmora::SERVICE_STOPPED, 1);
    if (!AnySiteToServe(sites)) {
      ReportRunning(nullptr);
      WaitForStop();
      return ReportState(velmora::SERVICE_STOPPED);
    }
    const std::unique_ptr<velmora::CWebServer> server = MakeServer(std::move(sites));
    if (!Listen(*server)) return ReportState(velmora::SERVICE_STOPPED, 1);
    server->HandleSignals(/*stopSignals=*/false);
    ReportRunning(server.get());
    server->Run();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_server = nullptr;
    }
    ReportState(velmora::SERVICE_STOPPED);
  }

 private:
  void Handler(uint32_t control) {
    if (control != velmora::SERVICE_CONTROL_STOP && control != velmora::SERVICE_CONTROL_SHUTDOWN) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    ReportState(velmora::SERVICE_STOP_PENDING);
    m_stopAsked = true;
    if (m_server != nullptr) m_server->Stop();
    m_stopped.notify_all();
  }

  // Hands the handler the server (or none) and reports running, unless a
  // stop came during the start: then the server stops at once instead.
  void ReportRunning(velmora::CWebServer* server) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_server = server;
    if (!m_stopAsked) {
      ReportState(velmora::SERVICE_RUNNING);
    } else if (server != nullptr) {
      server->Stop();
    }
  }

  void WaitForStop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopped.wait(lock, [this] { return m_stopAsked; });
  }

  void ReportState(uint32_t state, uint32_t exitCode = 0) {
    velmora::ServiceStatus status;
    status.currentState = state;
    status.controlsAccepted = state == velmora::SERVICE_RUNNING ? velmora::SERVICE_ACCEPT_STOP : 0;
    status.exitCode = exitCode;
    velmora::SetServiceStatus(m_statusHandle, status);
  }

  const CommandLine m_commandLine;
  velmora::ServiceStatusHandle m_statusHandle = nullptr;
  std::mutex m_mutex;  // guards m_server and m_stopAsked, and orders the reports
  velmora::CWebServer* m_server = nullptr;  // while it runs
  bool m_stopAsked = false;
  std::condition_variable m_stopped;
};

}  // namespace

int main(int argc, char** argv) {
  velmora::SendPlatformLinesToLog();
  CommandLine commandLine;
  if (!ParseCommandLine(argc, argv, &commandLine)) return Usage();

  // A browser that leaves while an extension writes must not end the host.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string logDir = LogDirectory();
  mkdir(logDir.c_str(), 0750);
  velmora::SetLogDir(logDir);
  velmora::CRegistry::SetErrorSink(
      [](const std::string& line) { velmora::PlatformLogError("%s\r\n", line.c_str()); });

  CWebService service(commandLine);
  const velmora::ScStatus status = velmora::StartServiceCtrlDispatcher(
      velmora::kWebServiceName, [&service](const std::vector<std::string>&) { service.Main(); });
  if (status == velmora::ScStatus::kNotStartedByManager) return RunPlainProcess(commandLine);
  if (status != velmora::ScStatus::kOk) {
    Report(std::string("cannot run as a service: ") + velmora::ScStatusText(status));
    return 1;
  }
  return 0;
}
