// The settings store's keys (HKLM) and the names of their values, as every
// program of the system reads and writes them. Read them with
// CSettingsReader (settings_reader.h).
//
//   Connection  Provider, ConnectionString
//   Parameters  the installation's folders and web site, logging, StatType,
//               ImageSource, and the other settings of each program
#ifndef VELMORA_SHARED_SETTINGS_SETTINGS_KEYS_H_
#define VELMORA_SHARED_SETTINGS_SETTINGS_KEYS_H_

namespace velmora {

inline constexpr const char* kConnectionKey = "SOFTWARE\\Quorvel\\Velmora\\Connection";
inline constexpr const char* kParametersKey = "SOFTWARE\\Quorvel\\Velmora\\Parameters";

// Connection: the database.
inline constexpr const char* kProviderValue = "Provider";
inline constexpr const char* kConnectionStringValue = "ConnectionString";

// Parameters written by setup and read back by every program.
inline constexpr const char* kPathValue = "Path";                      // installation folder
inline constexpr const char* kFolderNameValue = "FolderName";          // program folder, uninstall entry
inline constexpr const char* kImageSourceValue = "ImageSource";        // base of the tracking links
inline constexpr const char* kIPAddressValue = "IPAddress";            // the web site's address
inline constexpr const char* kTCPPortValue = "TCPPort";                // and port
inline constexpr const char* kIsVirtualDirValue = "IsVirtualDir";      // 1: a virtual directory
inline constexpr const char* kVirtualDirNameValue = "VirtualDirName";  // its name
inline constexpr const char* kWWWDirValue = "WWWDir";                  // templates and static files
inline constexpr const char* kLogDirValue = "LogDir";                  // hourly log files
inline constexpr const char* kLogEnabledValue = "LogEnabled";          // non-zero: every level logged

// Parameters of setup, which it only reads: how many database backups a
// reinstall keeps, and how long it waits for a service it left running to
// reload its data (setup_settings.h).
inline constexpr const char* kKeepBackupsValue = "KeepBackups";
inline constexpr const char* kSetupReloadSecondsValue = "SetupReloadSeconds";

// Parameters of the service.
inline constexpr const char* kStatTypeValue = "StatType";  // bit 1 daily rows, bit 2 hourly rows
inline constexpr const char* kRpcTcpAddressValue = "RpcTcpAddress";
inline constexpr const char* kRpcSharedKeyValue = "RpcSharedKey";
inline constexpr const char* kRpcIdleSecondsValue = "RpcIdleSeconds";
// How long a load or reload of the service's data may take before it is
// ended and tried again.
inline constexpr const char* kLoadTimeoutSecondsValue = "LoadTimeoutSeconds";
// The installation's key of the tracking-link signatures (tracking_link_key.h).
inline constexpr const char* kTrackingLinkKeyValue = "TrackingLinkKey";

// Parameters of the administration and the import tool.
inline constexpr const char* kLangIdValue = "LangId";
inline constexpr const char* kAdminPasswordValue = "AdminPassword";
inline constexpr const char* kLogonFailureLimitValue = "LogonFailureLimit";
inline constexpr const char* kLogonFailureMinutesValue = "LogonFailureMinutes";
// How long an administration command waits for the service in all, and
// for the answer of the service's test call.
inline constexpr const char* kAdminServiceCallSecondsValue = "AdminServiceCallSeconds";
inline constexpr const char* kAdminServiceTestSecondsValue = "AdminServiceTestSeconds";
// The installation's key of the administration's LogonDevice cookies
// (made like the key of the tracking links).
inline constexpr const char* kLogonDeviceKeyValue = "LogonDeviceKey";

// Parameters of the delivery extension: the hosts its image relay may reach
// by name (relay_address_rule.h).
inline constexpr const char* kRelayAllowedHostsValue = "RelayAllowedHosts";

// Defaults that more than one program falls back on.
inline constexpr const char* kDefaultProvider = "SQLite";
inline constexpr const char* kDefaultConnectionString = "velmora.db";
// The built-in login's password when AdminPassword gives none: velmora-db
// creates the database with it and the logon page checks it alike.
inline constexpr const char* kDefaultAdminPassword = "Tumble";

}  // namespace velmora

#endif  // VELMORA_SHARED_SETTINGS_SETTINGS_KEYS_H_
