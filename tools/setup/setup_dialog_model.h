// What the settings dialog does, apart from its window: the proposed
// defaults, the existing port-80 web sites to choose from, the switch between
// a web site of its own and a virtual directory of an existing one, the
// checks of "Install" and "Write to registry", the service restarts and the
// question before leaving. The window (window/setup_dlg.h) moves values
// between its controls and this model; the unattended front drives it from
// its arguments.
#ifndef VELMORA_TOOLS_SETUP_SETUP_DIALOG_MODEL_H_
#define VELMORA_TOOLS_SETUP_SETUP_DIALOG_MODEL_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "shared/settings/settings_keys.h"
#include "tools/installation/setup_settings.h"
#include "tools/installation/setup_ui.h"

namespace velmora {

inline constexpr const char* kNewIPAddressText = "<New IP Address>";
inline constexpr const char* kAllUnassigned = "All Unassigned";
inline constexpr const char* kEmptyWWWAddress = "http://";

// The questions of the settings dialog, for fronts that answer without asking.
enum class CSetupQuestion { kSiteExists, kExit };
enum class CSetupAnswer { kYes, kNo, kCancel };

class ISetupDialogUi : public ISetupUi {
 public:
  // A modal question with Yes, No and Cancel (No the default for kExit).
  virtual CSetupAnswer Ask(CSetupQuestion question, const std::string& text) = 0;
  // Message boxes with an information or a warning icon.
  virtual void ShowInformation(const std::string& text) = 0;
  virtual void ShowWarning(const std::string& text) = 0;
};

class CSetupDialogModel {
 public:
  // `settings` is the program's record; the model reads and fills it.
  CSetupDialogModel(CSetupSettings& settings, CRegistry& registry, bool startedWithCommandLine);

  // The start of the dialog: the values of the record over the defaults, the
  // existing sites, the mode, and the stop boxes from the services' states.
  void Init(ISetupDialogUi& ui);

  // The radio buttons: true for a virtual directory. Switching swaps the
  // shown mode's WWW address, WWW directory and port with the other mode's
  // remembered ones (each mode keeps its own IP entry); choosing the mode
  // shown does nothing.
  void SwitchMode(bool virtualDir);
  // An existing site chosen in the list (its entry text).
  void SiteSelected(const std::string& entry, ISetupDialogUi& ui);
  // The new site's IP address edited: the WWW address follows it.
  void NewIPAddressEdited(const std::string& text);

  // "Install": stores the entries in the record and checks them, and puts
  // the log folder the installation writes in the record (telling the
  // operator when it is not the one entered). True when the installation
  // may start.
  bool Install(ISetupDialogUi& ui);
  // "Write to registry": the same checks (without the question), then the
  // settings are written and the outcome told.
  void WriteToRegistry(ISetupDialogUi& ui);
  // "Restart W3SVC" / "Restart Velmora".
  void RestartService(const std::string& name, ISetupDialogUi& ui);
  // "Exit": true when the dialog may end.
  bool ConfirmExit(ISetupDialogUi& ui);

  // The entries, as the controls show them.
  std::string m_strConnectionString;
  std::string m_strProvider = kDefaultProvider;
  std::string m_strWWWAddress = kEmptyWWWAddress;
  std::string m_strSiteChoice = kNewIPAddressText;
  std::string m_strLogDir;
  std::string m_strWWWDir;
  int32_t m_nTCPPort = 80;
  std::string m_strNewIPAddress = kNewIPAddressText;
  bool m_bLogEnabled = false;
  bool m_bStopW3svc = false;
  bool m_bStopVelmora = false;

  // What the window shows and enables.
  bool IsVirtualDir() const { return m_settings.IsVirtualDir != 0; }
  bool FirstInstall() const { return m_settings.FirstInstall; }
  bool InstallEnabled() const { return m_bInstallEnabled; }
  // The database entries and the maintenance buttons (write, restarts).
  bool MaintenanceEnabled() const { return !m_settings.FirstInstall; }
  const std::vector<std::string>& SiteEntries() const { return m_siteEntries; }
  std::string NewWebSiteLabel() const;
  std::string VirtualDirectoryLabel() const;

 private:
  void ListSites();
  // Stores the entries in the record; false (with the message) when a check
  // fails. `ask` asks the existing-site question of "Install".
  bool StoreAndCheck(ISetupDialogUi& ui, bool ask);

  CSetupSettings& m_settings;
  CRegistry& m_registry;
  bool m_bInstallEnabled;
  std::map<std::string, uint32_t> m_mapSites;  // address ("localhost", "All Unassigned") -> site
  std::vector<std::string> m_siteEntries;
  std::string m_strOtherWWWAddress;
  std::string m_strOtherWWWDir;
  int32_t m_nOtherTCPPort = 80;
};

// The text before the first blank of `text` (all of it when it has none).
std::string TextBeforeFirstBlank(const std::string& text);

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_SETUP_DIALOG_MODEL_H_
