/*
 * Handles the web sites' records under kWebSitesKey: lists each site with its bindings, builds the
 * key of a site or of one of its virtual directories, and reads or sets a site's ServerState. The
 * web host reads these records only when it starts, so a state change takes effect through
 * ReloadWebService, which restarts the service when it is running.
 */
#include "tools/setup/web_site_records.h"

#include "platform/service/service_control.h"
#include "platform/web/site_config.h"
#include "platform/web/web_service.h"
#include "tools/setup/service_helpers.h"

namespace velmora {
namespace {

constexpr uint32_t kServerStateStopped = 1;
// How long a restart of the web service may take, each way.
constexpr int kRestartPolls = 100;
constexpr int kRestartPollIntervalMs = 100;

// False when the site's key is missing, the write fails or the reload fails; the new state is
// written before the reload, so it stays stored even when the reload fails.
bool SetWebSiteState(CRegistry& registry, uint32_t number, uint32_t state) {
  const std::string key = WebSiteKey(number);
  if (registry.KeyExists(kWebSiteHive, key) != RegStatus::kOk) return false;
  if (registry.WriteDword(kWebSiteHive, key, "ServerState", state) != RegStatus::kOk) return false;
  return ReloadWebService();
}

}  // namespace

RegStatus ListWebSites(CRegistry& registry, std::vector<CWebSiteEntry>* sites) {
  sites->clear();
  std::vector<std::string> names;
  const RegStatus status = registry.EnumSubkeys(kWebSiteHive, kWebSitesKey, &names);
  // No sites key at all is an empty list, not an error.
  if (status == RegStatus::kNotFound) return RegStatus::kOk;
  if (status != RegStatus::kOk) return status;
  for (const std::string& name : names) {
    CWebSiteEntry entry{name, {}};
    // A failed bindings read is not reported; the site is listed all the same.
    registry.ReadString(kWebSiteHive, std::string(kWebSitesKey) + "\\" + name, "ServerBindings", &entry.bindings);
    sites->push_back(std::move(entry));
  }
  return RegStatus::kOk;
}

// For example, site 3 is kWebSitesKey + "\\3".
std::string WebSiteKey(uint32_t number) { return std::string(kWebSitesKey) + "\\" + std::to_string(number); }

std::string VirtualDirKey(uint32_t number, const std::string& name) { return WebSiteKey(number) + "\\" + name; }

// 0 for a site that does not exist; the state is preset to kServerStateRunning before the read.
uint32_t GetWebSiteState(CRegistry& registry, uint32_t number) {
  const std::string key = WebSiteKey(number);
  if (registry.KeyExists(kWebSiteHive, key) != RegStatus::kOk) return 0;
  uint32_t state = kServerStateRunning;
  registry.ReadDword(kWebSiteHive, key, "ServerState", &state);
  return state;
}

bool ReloadWebService() {
  // The web host reads the records when it starts; one that is not running
  // reads them at its next start.
  if (GetServiceState(kWebServiceName) != SERVICE_RUNNING) return true;
  // Stop, wait for stopped, start, wait for running; any step failing makes the result false,
  // possibly with the service left stopped.
  if (!StopService(kWebServiceName) ||
      !WaitForServiceState(kWebServiceName, SERVICE_STOPPED, kRestartPolls, kRestartPollIntervalMs)) {
    return false;
  }
  return StartService(kWebServiceName) == ScStatus::kOk &&
         WaitForServiceState(kWebServiceName, SERVICE_RUNNING, kRestartPolls, kRestartPollIntervalMs);
}

bool StartWebSite(CRegistry& registry, uint32_t number) {
  return SetWebSiteState(registry, number, kServerStateRunning);
}

bool StopWebSite(CRegistry& registry, uint32_t number) {
  return SetWebSiteState(registry, number, kServerStateStopped);
}

}  // namespace velmora
