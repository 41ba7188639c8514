#include "tools/installation/web_site_records.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/service/service_control.h"
#include "platform/web/site_config.h"
#include "platform/web/web_service.h"
#include "tools/installation/service_helpers.h"

namespace velmora {
namespace {

constexpr uint32_t kServerStateStopped = 1;
// How long a restart of the web service may take, each way.
constexpr int kRestartPolls = 100;
constexpr int kRestartPollIntervalMs = 100;

// The lines the web host writes on its output (the service's ".out" file)
// begin so, each saying what went wrong.
constexpr const char* kWebHostLinePrefix = "webhost: ";

bool SetWebSiteState(CRegistry& registry, uint32_t number, uint32_t state, std::string* reason) {
  const std::string key = WebSiteKey(number);
  if (registry.KeyExists(kWebSiteHive, key) != RegStatus::kOk) return false;
  if (registry.WriteDword(kWebSiteHive, key, "ServerState", state) != RegStatus::kOk) return false;
  return ReloadWebService(reason);
}

// A web host that cannot serve (its address taken) stops again at once:
// that ends the wait as well.
bool WaitUntilRunning() {
  for (int poll = 0; poll <= kRestartPolls; ++poll) {
    const uint32_t state = GetServiceState(kWebServiceName);
    if (state == SERVICE_RUNNING) return true;
    if (state == SERVICE_STOPPED) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRestartPollIntervalMs));
  }
  return false;
}

std::string WebServiceOutputPath() {
  ServiceConfig config;
  config.serviceName = kWebServiceName;
  QueryServiceConfig(kWebServiceName, &config);
  return ServiceOutputPath(config);
}

off_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// The last line the web host wrote on its output after `offset`, without
// its prefix; empty when it wrote none.
std::string LastWebHostLine(const std::string& path, off_t offset) {
  std::ifstream in(path);
  in.seekg(offset);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (line.rfind(kWebHostLinePrefix, 0) == 0) last = line.substr(std::char_traits<char>::length(kWebHostLinePrefix));
  }
  return last;
}

}  // namespace

RegStatus ListWebSites(CRegistry& registry, std::vector<CWebSiteEntry>* sites) {
  sites->clear();
  std::vector<std::string> names;
  const RegStatus status = registry.EnumSubkeys(kWebSiteHive, kWebSitesKey, &names);
  if (status == RegStatus::kNotFound) return RegStatus::kOk;
  if (status != RegStatus::kOk) return status;
  for (const std::string& name : names) {
    CWebSiteEntry entry{name, {}};
    registry.ReadString(kWebSiteHive, std::string(kWebSitesKey) + "\\" + name, "ServerBindings", &entry.bindings);
    sites->push_back(std::move(entry));
  }
  return RegStatus::kOk;
}

std::string WebSiteKey(uint32_t number) { return std::string(kWebSitesKey) + "\\" + std::to_string(number); }

std::string VirtualDirKey(uint32_t number, const std::string& name) { return WebSiteKey(number) + "\\" + name; }

uint32_t GetWebSiteState(CRegistry& registry, uint32_t number) {
  const std::string key = WebSiteKey(number);
  if (registry.KeyExists(kWebSiteHive, key) != RegStatus::kOk) return 0;
  uint32_t state = kServerStateRunning;
  registry.ReadDword(kWebSiteHive, key, "ServerState", &state);
  return state;
}

bool ReloadWebService(std::string* reason) {
  // The web host reads the records when it starts; one that is not running
  // reads them at its next start.
  if (GetServiceState(kWebServiceName) != SERVICE_RUNNING) return true;
  if (!StopService(kWebServiceName) ||
      !WaitForServiceState(kWebServiceName, SERVICE_STOPPED, kRestartPolls, kRestartPollIntervalMs)) {
    return false;
  }
  const std::string output = WebServiceOutputPath();
  const off_t before = FileSize(output);
  if (StartService(kWebServiceName) == ScStatus::kOk && WaitUntilRunning()) return true;
  if (reason != nullptr) *reason = LastWebHostLine(output, before);
  return false;
}

bool StartWebSite(CRegistry& registry, uint32_t number, std::string* reason) {
  return SetWebSiteState(registry, number, kServerStateRunning, reason);
}

bool StopWebSite(CRegistry& registry, uint32_t number) {
  return SetWebSiteState(registry, number, kServerStateStopped, nullptr);
}

}  // namespace velmora
