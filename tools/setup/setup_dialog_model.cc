/*
 * Holds the settings dialog's field values and the rules that tie them together, reporting to the
 * operator through ISetupDialogUi. The constructor and Init propose defaults from the stored
 * settings, the registry's port-80 web sites and the states of the services. SwitchMode,
 * SiteSelected and NewIPAddressEdited change fields as an operator's edits would. StoreAndCheck
 * copies the fields into the referenced CSetupSettings and refuses incomplete input, and Install
 * and WriteToRegistry build on it. Settings and registry are held by reference and must outlive
 * the model.
 */
#include "tools/setup/setup_dialog_model.h"

#include <chrono>
#include <strings.h>
#include <thread>
#include <utility>

#include "platform/service/service_status.h"
#include "platform/web/web_service.h"
#include "tools/installation/service_helpers.h"
#include "tools/installation/web_site_provisioning.h"
#include "tools/installation/web_site_records.h"
#include "tools/setup/install_procedure.h"

namespace velmora {
namespace {

constexpr RegHive kHive = RegHive::kLocalMachine;
// Matched as a substring of a site's bindings; only the sites that contain it are listed.
constexpr const char* kPort80 = ":80:";

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string WithoutPort80(std::string binding) {
  for (size_t at; (at = binding.find(kPort80)) != std::string::npos;) binding.erase(at, 4);
  return binding;
}

}  // namespace

std::string TextBeforeFirstBlank(const std::string& text) { return text.substr(0, text.find(' ')); }

CSetupDialogModel::CSetupDialogModel(CSetupSettings& settings, CRegistry& registry, bool startedWithCommandLine)
    : m_settings(settings), m_registry(registry), m_bInstallEnabled(startedWithCommandLine) {
  const std::string path = WithoutTrailingSlash(settings.Path);
  m_strConnectionString = DataDirectory(settings) + "/velmora.db";
  m_strLogDir = settings.LogDir.empty() ? path + "/log" : settings.LogDir;
  m_strWWWDir = settings.WWWDir.empty() ? path + "/web" : settings.WWWDir;
}

std::string CSetupDialogModel::NewWebSiteLabel() const {
  return m_settings.FirstInstall ? "New web site" : "Web site";
}

std::string CSetupDialogModel::VirtualDirectoryLabel() const {
  return m_settings.FirstInstall ? "New virtual directory on existing web site" : "Virtual directory on existing web site";
}

// Order matters: ListSites must fill m_siteEntries before the virtual-directory default is
// decided, and the Other fields are copied last so the other mode starts from the same address,
// directory and port.
void CSetupDialogModel::Init(ISetupDialogUi& ui) {
  (void)ui;
  if (!m_settings.ConnectionString.empty()) m_strConnectionString = m_settings.ConnectionString;
  if (!m_settings.Provider.empty()) m_strProvider = m_settings.Provider;
  if (!m_settings.ImageSource.empty()) m_strWWWAddress = m_settings.ImageSource;
  if (!m_settings.IPAddress.empty()) {
    m_strSiteChoice = m_settings.IPAddress;
    m_strNewIPAddress = m_settings.IPAddress;
  }
  ListSites();
  if (m_settings.TCPPort != 0) m_nTCPPort = m_settings.TCPPort;
  // A first install on a machine that already has port-80 sites defaults to virtual-directory
  // mode, unless the product type is SERVERNT, compared case-insensitively.
  if (m_settings.FirstInstall && !m_siteEntries.empty() && strcasecmp(m_settings.ProductType.c_str(), "SERVERNT") != 0) {
    m_settings.IsVirtualDir = 1;
  }
  if (!m_settings.WWWDir.empty()) m_strWWWDir = m_settings.WWWDir;
  if (!m_settings.LogDir.empty()) m_strLogDir = m_settings.LogDir;
  m_bLogEnabled = m_settings.LogEnabled != 0;
  m_bStopW3svc = GetServiceState(kWebServiceName) == SERVICE_RUNNING && !m_settings.FirstInstall;
  m_bStopVelmora = GetServiceState(kVelmoraServiceName) == SERVICE_RUNNING;
  m_strOtherWWWAddress = m_strWWWAddress;
  m_strOtherWWWDir = m_strWWWDir;
  m_nOtherTCPPort = m_nTCPPort;
}

// Appends to m_mapSites and m_siteEntries without clearing them first; a later site with the same
// address replaces the earlier one's number in the map.
void CSetupDialogModel::ListSites() {
  std::vector<CWebSiteEntry> sites;
  ListWebSites(m_registry, &sites);
  for (const CWebSiteEntry& site : sites) {
    if (!Contains(site.bindings, kPort80)) continue;
    std::string comment;
    m_registry.ReadString(kHive, WebSiteKey(static_cast<uint32_t>(std::stoul(site.name))), "ServerComment", &comment);
    const uint32_t number = static_cast<uint32_t>(std::stoul(site.name));
    const std::string address = WithoutPort80(site.bindings);
    // A site bound to every address is reachable as localhost, so it is entered under both keys,
    // and its list entry starts with kAllUnassigned so that SiteSelected can recognise it.
    if (address.empty()) {
      m_mapSites["localhost"] = number;
      m_mapSites[kAllUnassigned] = number;
      m_siteEntries.push_back(std::string(kAllUnassigned) + " - " + comment);
    } else {
      m_mapSites[address] = number;
      m_siteEntries.push_back(address + " - " + comment);
    }
  }
}

// Switching to the current mode returns at once, so values are swapped only on a real change;
// meanwhile the inactive mode's address, directory and port wait in the Other fields.
void CSetupDialogModel::SwitchMode(bool virtualDir) {
  if (virtualDir == IsVirtualDir()) return;
  m_settings.IsVirtualDir = virtualDir ? 1 : 0;
  std::swap(m_strWWWAddress, m_strOtherWWWAddress);
  // The two IP entries (the site chosen, the new address) are a mode's each
  // and stay as they are.
  std::swap(m_strWWWDir, m_strOtherWWWDir);
  std::swap(m_nTCPPort, m_nOtherTCPPort);
}

void CSetupDialogModel::SiteSelected(const std::string& entry, ISetupDialogUi& ui) {
  if (entry.empty()) return;
  // The host is the text before the first blank of an entry built by ListSites, or localhost for
  // the all-unassigned entry; both are keys of m_mapSites.
  const std::string host = Contains(entry, kAllUnassigned) ? "localhost" : TextBeforeFirstBlank(entry);
  const auto site = m_mapSites.find(host);
  if (site == m_mapSites.end()) {
    ui.ShowMessage("Required web site does not exist.");
    return;
  }
  std::string rootPath;
  const std::string rootKey = VirtualDirKey(site->second, "ROOT");
  if (m_registry.ReadString(kHive, rootKey, "Path", &rootPath) != RegStatus::kOk) {
    ui.ShowMessage("The root directory of web site " + std::to_string(site->second) + " was not found.");
    return;
  }
  m_strSiteChoice = entry;
  m_strWWWDir = rootPath + "/Velmora";
  m_strWWWAddress = "http://" + host + "/Velmora";
  m_nTCPPort = 80;
}

void CSetupDialogModel::NewIPAddressEdited(const std::string& text) {
  m_strNewIPAddress = text;
  // Replaces the WWW address on every edit with the kEmptyWWWAddress prefix plus the host; empty
  // text leaves only the prefix, which StoreAndCheck refuses.
  m_strWWWAddress = kEmptyWWWAddress;
  if (!text.empty()) m_strWWWAddress += Contains(text, kAllUnassigned) ? "localhost" : TextBeforeFirstBlank(text);
}

bool CSetupDialogModel::StoreAndCheck(ISetupDialogUi& ui, bool ask) {
  // Every field is copied into the shared settings before checking, so a refused check still
  // leaves them in m_settings.
  m_settings.ConnectionString = m_strConnectionString;
  m_settings.Provider = m_strProvider;
  m_settings.ImageSource = m_strWWWAddress;
  if (IsVirtualDir()) {
    // The host part of the chosen entry, so it matches a key of m_mapSites only for a listed site;
    // for the all-unassigned entry it is kAllUnassigned itself.
    m_settings.IPAddress = Contains(m_strSiteChoice, kAllUnassigned) ? kAllUnassigned : TextBeforeFirstBlank(m_strSiteChoice);
  } else {
    m_settings.IPAddress = m_strNewIPAddress;
  }
  m_settings.TCPPort = m_nTCPPort;
  m_settings.WWWDir = m_strWWWDir;
  m_settings.LogDir = m_strLogDir;
  m_settings.LogEnabled = m_bLogEnabled ? 1 : 0;

  // A virtual directory goes on a listed site: with none chosen the address
  // would be the start of the placeholder.
  const bool noSite = IsVirtualDir() && m_mapSites.count(m_settings.IPAddress) == 0;
  if (m_settings.IPAddress.empty() || m_settings.IPAddress == kNewIPAddressText || noSite) {
    ui.ShowMessage("IP Address was not specified.");
    return false;
  }
  if (ask && !IsVirtualDir() && m_settings.FirstInstall && m_mapSites.count(m_settings.IPAddress) != 0) {
    const CSetupAnswer answer = ui.Ask(
        CSetupQuestion::kSiteExists,
        "IP Address has already been existed. If you will continue, parameters of the appropriate website will be "
        "changed by this one from Web settings subform above.\n\nDo you really want to continue?");
    if (answer != CSetupAnswer::kYes) return false;
  }
  if (m_settings.ImageSource.empty() || m_settings.ImageSource == kEmptyWWWAddress) {
    ui.ShowMessage("WWW Address was not specified.");
    return false;
  }
  if (m_settings.WWWDir.empty()) {
    ui.ShowMessage("WWW Directory was not specified.");
    return false;
  }
  if (m_settings.LogDir.empty()) {
    ui.ShowMessage("Log directory was not specified.");
    return false;
  }
  if (const std::string refusal = DataDirectoryRefusal(m_settings); !refusal.empty()) {
    ui.ShowMessage(refusal);
    return false;
  }
  return true;
}

bool CSetupDialogModel::Install(ISetupDialogUi& ui) {
  // The stop flags are copied here and not in StoreAndCheck, so WriteToRegistry never changes
  // them.
  m_settings.StopW3svc = m_bStopW3svc;
  m_settings.StopVelmora = m_bStopVelmora;
  if (!StoreAndCheck(ui, true)) return false;
  std::string logFolder;
  // On failure logFolder carries the refusal text; on success it carries an optional note that is
  // shown as information.
  if (!ChooseInstallationLogFolder(&m_settings, &logFolder)) {
    ui.ShowMessage(logFolder);
    return false;
  }
  if (!logFolder.empty()) ui.ShowInformation(logFolder);
  return true;
}

void CSetupDialogModel::WriteToRegistry(ISetupDialogUi& ui) {
  if (!StoreAndCheck(ui, false)) return;
  if (WriteSettings(m_registry, m_settings, ui) == 1) {
    ui.ShowInformation("Write entered values to the registry completed successfully.");
  } else {
    ui.ShowWarning("Write entered values to the registry completed with errors.");
  }
}

void CSetupDialogModel::RestartService(const std::string& name, ISetupDialogUi& ui) {
  const bool web = name == kWebServiceName;
  const std::string display = web ? "World Wide Web Publishing Service" : "Velmora Advertising Service";
  bool ok = true;
  // A service in any state but stopped is stopped and waited for, then paused for
  // kPauseAfterServiceStopMs before it is started; a failed stop skips the start.
  if (GetServiceState(name) != SERVICE_STOPPED) {
    if (StopService(name) == 0) {
      ui.ShowMessage("Failed to stop " + display + ".");
      ok = false;
    } else {
      WaitForServiceState(name, SERVICE_STOPPED);
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterServiceStopMs));
    }
  }
  if (ok) {
    if (StartOrContinueService(name) == 0) {
      ui.ShowMessage(WithServiceWords("Failed to start " + display + ".", name));
      ok = false;
    } else {
      WaitForServiceState(name, SERVICE_RUNNING);
    }
  }
  const std::string shortName = web ? "W3SVC" : "Velmora";
  if (ok) {
    ui.ShowInformation(shortName + " service restart completed successfully.");
  } else {
    ui.ShowWarning(shortName + " service restart completed with errors.");
  }
}

bool CSetupDialogModel::ConfirmExit(ISetupDialogUi& ui) {
  // Outside a first install, exit needs no confirmation; during one it needs an explicit Yes,
  // which the unattended front never gives.
  if (!m_settings.FirstInstall) return true;
  return ui.Ask(CSetupQuestion::kExit,
                "If you will not finish whole the installation process the system will not work properly!\n"
                "It is strongly recommended to continue in the installation.\n\n"
                "Do you really want to exit from the installation?") == CSetupAnswer::kYes;
}

}  // namespace velmora
