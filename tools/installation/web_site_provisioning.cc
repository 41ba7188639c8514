#include "tools/installation/web_site_provisioning.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/root/machine_root.h"
#include "platform/web/query_decoder.h"
#include "platform/web/site_config.h"
#include "tools/installation/directory_tree.h"
#include "tools/installation/web_site_records.h"

namespace velmora {
namespace {

constexpr const char* kSitesContainerFailed = "ADsGetObject for 'IIS://Localhost/W3SVC' failed.";
constexpr const char* kSiteOperationsFailed = "ADsGetObject for IID_IADsServiceOperations failed.";
// After a start, the site's state is read up to 21 times, 500 ms apart.
constexpr int kStartPolls = 21;
constexpr auto kStartPollInterval = std::chrono::milliseconds(500);

// One run of ProvisionWebSite or RemoveWebSite.
struct CSiteRun {
  CRegistry& registry;
  IStatusWindow* status;
  ISetupUi& ui;
  bool ok = true;  // cleared by the first failure; later steps are skipped
  // The records of the site changed: a running web host reads them only
  // when it starts.
  bool changed = false;

  void Status(const std::string& text) {
    if (status != nullptr) status->SetText(text);
  }
  void Fail(const std::string& message) {
    ui.ShowMessage(message);
    ok = false;
  }
};

std::string SiteDisplayPath(uint32_t number) { return "IIS://Localhost/W3SVC/" + std::to_string(number); }

uint32_t SiteNumberOf(const std::string& name) {
  return static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
}

// The number of the site bound to `binding` (the last one when several
// are); the names of all sites go to *usedNames when it is given.
std::optional<uint32_t> FindSite(CSiteRun& run, const std::string& binding, std::set<std::string>* usedNames) {
  std::vector<CWebSiteEntry> sites;
  if (ListWebSites(run.registry, &sites) != RegStatus::kOk) {
    run.Fail(kSitesContainerFailed);
    return std::nullopt;
  }
  if (usedNames != nullptr) run.Status("Testing for bindings duplicity...");
  std::optional<uint32_t> found;
  for (const CWebSiteEntry& site : sites) {
    if (usedNames != nullptr) usedNames->insert(site.name);
    if (site.bindings == binding) found = SiteNumberOf(site.name);
  }
  return found;
}

uint32_t SmallestFreeNumber(const std::set<std::string>& usedNames) {
  uint32_t number = 1;
  while (usedNames.count(std::to_string(number)) != 0) ++number;
  return number;
}

std::optional<uint32_t> CreateSite(CSiteRun& run, const std::string& binding, const std::set<std::string>& usedNames) {
  run.Status("Finding free web site number...");
  const uint32_t number = SmallestFreeNumber(usedNames);
  run.Status("Creating new web server...");
  const std::string key = WebSiteKey(number);
  bool createdNow = false;
  if (run.registry.OpenOrCreateKey(kWebSiteHive, key, &createdNow) != RegStatus::kOk) {
    run.Fail("pIADsContainer->Create for IIsWebServer failed.");
    return std::nullopt;
  }
  // A new site is served only once it is started, with its directory made.
  run.registry.WriteDword(kWebSiteHive, key, "ServerState", 1);
  run.registry.WriteString(kWebSiteHive, key, "ServerBindings", binding);
  run.registry.WriteDword(kWebSiteHive, key, "ServerSize", 1);
  run.registry.WriteString(kWebSiteHive, key, "ServerComment", kWebSiteComment);
  return number;
}

// Writes one value of the site's records unless it holds it already.
void Put(CSiteRun& run, const std::string& key, const char* name, const std::string& value) {
  std::string held;
  if (run.registry.ReadString(kWebSiteHive, key, name, &held) == RegStatus::kOk && held == value) return;
  run.registry.WriteString(kWebSiteHive, key, name, value);
  run.changed = true;
}

void Put(CSiteRun& run, const std::string& key, const char* name, uint32_t value) {
  uint32_t held = 0;
  if (run.registry.ReadDword(kWebSiteHive, key, name, &held) == RegStatus::kOk && held == value) return;
  run.registry.WriteDword(kWebSiteHive, key, name, value);
  run.changed = true;
}

bool SiteExists(CSiteRun& run, uint32_t number) {
  return run.registry.KeyExists(kWebSiteHive, WebSiteKey(number)) == RegStatus::kOk;
}

// Finds or creates the virtual directory `name` of the site. In site mode an
// existing root is taken over; in virtual-directory mode the directory is
// made beside the site's own root, never in its place.
bool OpenOrCreateVirtualDir(CSiteRun& run, uint32_t number, const std::string& name) {
  const std::string key = VirtualDirKey(number, name);
  if (run.registry.KeyExists(kWebSiteHive, key) == RegStatus::kOk) return true;
  run.changed = true;
  bool createdNow = false;
  return run.registry.OpenOrCreateKey(kWebSiteHive, key, &createdNow) == RegStatus::kOk;
}

void PutVirtualDirProperties(CSiteRun& run, const std::string& key, const std::string& webDir) {
  Put(run, key, "Path", webDir);
  Put(run, key, "AccessRead", 1);
  Put(run, key, "AccessWrite", 0);
  Put(run, key, "EnableDirBrowsing", 0);
  Put(run, key, "AccessExecute", 1);
  Put(run, key, "EnableDefaultDoc", 1);
  Put(run, key, "DefaultDoc", std::string(kWebDefaultDocuments));
}

void MakeVirtualDir(CSiteRun& run, uint32_t number, const std::string& name, bool virtualDirMode,
                    const std::string& webDir) {
  run.Status("Creating virtual root directory...");
  if (!SiteExists(run, number)) return run.Fail("ADsGetObject for '" + SiteDisplayPath(number) + "' failed.");
  if (!OpenOrCreateVirtualDir(run, number, name)) {
    return run.Fail("pIADsContainer->Create / GetObject for IIsWebVirtualDir failed.");
  }
  if (virtualDirMode) WriteVirtualDirName(run.registry, name, run.ui);
  PutVirtualDirProperties(run, VirtualDirKey(number, name), webDir);
}

void PollUntilRunning(CSiteRun& run, uint32_t number) {
  for (int poll = 0; poll < kStartPolls; ++poll) {
    std::this_thread::sleep_for(kStartPollInterval);
    const uint32_t state = GetWebSiteState(run.registry, number);
    if (state == kServerStateRunning || state == 0) return;
  }
}

// "Failed to start web site.", and on the next line why, when the web host
// said so.
std::string StartFailure(const std::string& reason) {
  return reason.empty() ? "Failed to start web site." : "Failed to start web site.\n" + reason;
}

void StartSite(CSiteRun& run, uint32_t number, bool isNew) {
  run.Status("Starting web site...");
  if (!SiteExists(run, number)) return run.Fail(kSiteOperationsFailed);
  if (isNew) run.Status("Starting new web site...");
  const uint32_t state = isNew ? 1 : GetWebSiteState(run.registry, number);
  if (state == 0) return;
  std::string reason;
  if (state == kServerStateRunning) {
    // Running already: the web service takes in what was recorded, and is
    // left serving when nothing was (a reinstall over a running one).
    if (run.changed && !ReloadWebService(&reason)) run.Fail(StartFailure(reason));
    return;
  }
  if (!StartWebSite(run.registry, number, &reason)) return run.Fail(StartFailure(reason));
  PollUntilRunning(run, number);
}


// A name that VirtualDirNameOf can give: below the site, never a path
// through other keys.
bool IsVirtualDirName(const std::string& name) {
  return name.size() >= 4 && EqualsNoCase(name.substr(0, 4), "ROOT") &&
         name.find('\\') == std::string::npos;
}

// Clears the application flag of `name` and of the directories below it.
void DeleteApplication(CRegistry& registry, uint32_t number, const std::string& name) {
  std::vector<std::string> dirs;
  registry.EnumSubkeys(kWebSiteHive, WebSiteKey(number), &dirs);
  for (const std::string& dir : dirs) {
    const bool below = dir.size() > name.size() && dir[name.size()] == '/' &&
                       EqualsNoCase(std::string_view(dir).substr(0, name.size()), name);
    if (EqualsNoCase(dir, name) || below) registry.DeleteValue(kWebSiteHive, VirtualDirKey(number, dir), "Application");
  }
}

}  // namespace

std::string DataDirectoryRefusal(const CSetupSettings& settings) {
  std::vector<std::string> dataDirs{MachineRootPath(kDataDirName)};
  if (!settings.Path.empty()) dataDirs.insert(dataDirs.begin(), DataDirectory(settings));
  for (const std::string& dataDir : dataDirs) {
    if (IsWithinDirectory(dataDir, settings.WWWDir)) {
      return "The web directory '" + settings.WWWDir + "' holds the data directory '" + dataDir +
             "', whose database files it would serve to anyone. Choose a web directory outside it.";
    }
  }
  return {};
}

std::string BuildBindingText(const std::string& ipAddress, int32_t tcpPort) {
  const std::string port = std::to_string(tcpPort);
  if (ipAddress == "All Unassigned" || ipAddress == "localhost") return ":" + port + ":";
  return ipAddress + ":" + port + ":";
}

std::string VirtualDirNameOf(const std::string& imageSource) {
  const size_t scheme = imageSource.find("//");
  if (scheme == std::string::npos) return kDefaultVirtualDirName;
  const size_t path = imageSource.find('/', scheme + 2);
  if (path == std::string::npos) return kDefaultVirtualDirName;
  std::string name = "ROOT" + imageSource.substr(path);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

int ProvisionWebSite(CRegistry& registry, const CSetupSettings& settings, IStatusWindow* status, ISetupUi& ui) {
  const std::string refusal = DataDirectoryRefusal(settings);
  if (!refusal.empty()) {
    ui.ShowMessage(refusal);
    return 0;
  }
  CSiteRun run{registry, status, ui};
  const std::string binding = BuildBindingText(settings.IPAddress, settings.TCPPort);
  std::set<std::string> usedNames;
  std::optional<uint32_t> number = FindSite(run, binding, &usedNames);
  const bool isNew = run.ok && !number.has_value();
  if (isNew) number = CreateSite(run, binding, usedNames);

  const bool virtualDirMode = settings.IsVirtualDir != 0;
  const std::string name = virtualDirMode ? VirtualDirNameOf(settings.ImageSource) : "ROOT";
  if (run.ok) MakeVirtualDir(run, *number, name, virtualDirMode, settings.WWWDir);
  if (run.ok) {
    run.Status("Creating application...");
    Put(run, VirtualDirKey(*number, name), "Application", 1);
  }
  if (run.ok) StartSite(run, *number, isNew);
  return run.ok ? 1 : 0;
}

int RemoveWebSite(CRegistry& registry, const std::string& ipAddress, int32_t tcpPort,
                  const std::string& virtualDirName, uint32_t isVirtualDir, ISetupUi& ui) {
  CSiteRun run{registry, nullptr, ui};
  const std::optional<uint32_t> number = FindSite(run, BuildBindingText(ipAddress, tcpPort), nullptr);
  if (!run.ok) return 0;
  // No site has the binding: there is nothing to remove (an installation
  // that failed before its site was recorded, or one removed already).
  if (!number.has_value()) return 1;
  const bool virtualDirMode = isVirtualDir != 0;
  const std::string name = virtualDirMode ? virtualDirName : "ROOT";
  if (!virtualDirMode) {
    if (!SiteExists(run, *number)) {
      run.Fail(kSiteOperationsFailed);
    } else {
      StopWebSite(registry, *number);
    }
  }
  if (run.ok) {
    DeleteApplication(registry, *number, name);
    if (!SiteExists(run, *number)) {
      run.Fail("ADsGetObject for '" + SiteDisplayPath(*number) + "' failed.");
    } else if (!IsVirtualDirName(name) || registry.DeleteKeyTree(kWebSiteHive, VirtualDirKey(*number, name)) != RegStatus::kOk) {
      run.Fail("pIADsContainer->Delete for IIsWebVirtualDir failed.");
    } else if (virtualDirMode) {
      // The site stays and goes on being served, now without the directory.
      ReloadWebService();
    }
  }
  if (run.ok && !virtualDirMode && registry.DeleteKeyTree(kWebSiteHive, WebSiteKey(*number)) != RegStatus::kOk) {
    run.Fail("pIADsContainer->Delete for IIsWebServer failed.");
  }
  return run.ok ? 1 : 0;
}

}  // namespace velmora
