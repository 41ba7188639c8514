// The setup settings: the one record of the setup program, filled from the
// settings store at start, edited by the settings dialog, stored back by
// WriteSettings before the installation uses it.
//
//   HKLM "SOFTWARE\Quorvel\Velmora\Connection"  ConnectionString, Provider
//   HKLM "SOFTWARE\Quorvel\Velmora\Parameters"  Path, FolderName, ImageSource,
//        IPAddress, TCPPort, IsVirtualDir, LogDir, LogEnabled, WWWDir,
//        VirtualDirName (written by the web site provisioning), KeepBackups
//        and SetupReloadSeconds (only read: the operator's)
//   HKLM "SYSTEM\CurrentControlSet\Control\ProductOptions"  ProductType
//
// Path and FolderName are written by the first stage of the installation,
// never here. ProductType, FirstInstall and the two stop flags live in the
// record alone. Everything runs on the program's one user-interface thread.
#ifndef VELMORA_TOOLS_INSTALLATION_SETUP_SETTINGS_H_
#define VELMORA_TOOLS_INSTALLATION_SETUP_SETTINGS_H_

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"
#include "tools/installation/setup_ui.h"

namespace velmora {

inline constexpr const char* kProductOptionsKey = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
inline constexpr const char* kDefaultFolderName = "Quorvel Tarnwick";
inline constexpr const char* kDefaultProductType = "WINNT";

// The longest text a setting holds, in characters (the settings dialog allows
// no more, and the uninstall program reads no more).
inline constexpr size_t kSetupTextMaxChars = 255;

// How many database backups a reinstall keeps in Path + "/BackUp" when
// KeepBackups does not say: each is a whole database, so they must not pile
// up with every reinstall, yet a reinstall run again and again (a retry,
// a wrong option) would back up only the fresh database it installed the
// time before, so the data before those runs must survive a few of them.
inline constexpr uint32_t kDefaultKeepBackups = 5;

// How long setup waits for a service it left running to reload its data
// when SetupReloadSeconds does not say (or says 0), so that a service that
// takes the call and never answers holds an unattended install no longer.
// A whole reload of the large bench site (bench/README.md) took 51 s from
// call to answer on a loaded machine (15.6 s of the reloading thread's
// CPU); five minutes leaves room for a larger inventory on a slower one.
inline constexpr uint32_t kDefaultSetupReloadSeconds = 300;

// The uninstall entries, one key each, named after the program folder
// (FolderName): setup makes its entry, the uninstall deletes it.
inline constexpr const char* kUninstallKeyPrefix = "SYSTEM\\Velmora\\Uninstall\\";

// The installation's database directory, below Path.
inline constexpr const char* kDataDirName = "data";

struct CSetupSettings {
  std::string Path;              // installation directory; staging is Path + "/Temp"
  std::string FolderName = kDefaultFolderName;  // program folder and uninstall entry
  std::string ConnectionString;  // the database connection string
  std::string Provider;          // the database provider
  std::string ImageSource;       // "http://" + host, + the virtual directory's path in that mode
  std::string IPAddress;         // the web site's address; "All Unassigned": every address
  int32_t TCPPort = 0;           // the web site's port
  uint32_t IsVirtualDir = 0;     // 1: a virtual directory of an existing site; 0: a site of its own
  std::string LogDir;            // the hourly log files
  uint32_t LogEnabled = 0;       // 1: every level is logged
  std::string WWWDir;            // the web directory: extensions, templates, style sheet, pictures
  uint32_t KeepBackups = kDefaultKeepBackups;  // database backups kept; 0: every one
  uint32_t SetupReloadSeconds = kDefaultSetupReloadSeconds;  // the most a running service's reload may take
  std::string ProductType = kDefaultProductType;  // upper case
  bool FirstInstall = true;      // the Connection key did not exist at start
  bool StopW3svc = false;        // stop the web service before copying
  bool StopVelmora = false;      // stop the Velmora service before copying
};

// Fills `settings` from the store over the values it holds already (the
// initial values, on a fresh record): a value that is missing, of the other
// type or too long to read leaves its field as it was. An existing
// Connection key clears FirstInstall. True when "Path" was read.
bool ReadSetupSettings(CRegistry& registry, CSetupSettings* settings);

// Writes ConnectionString and Provider, then (only when both were written)
// ImageSource, IPAddress, TCPPort, LogDir, LogEnabled, IsVirtualDir and
// WWWDir. Each failure is shown in its own message ("Failed to create
// 'Connection' registry key.", "Failed to set 'LogDir' registry value.")
// and the writing goes on with the next value. A text longer than
// kSetupTextMaxChars counts as a failed write: it is never cut short.
// 1 when every value was written, else 0.
int WriteSettings(CRegistry& registry, const CSetupSettings& settings, ISetupUi& ui);

// Stores the web site's virtual directory name as "VirtualDirName" under the
// Parameters key. 1 when written, else 0 after a message.
int WriteVirtualDirName(CRegistry& registry, const std::string& name, ISetupUi& ui);

// Path + "/data": where the installation keeps its database files.
std::string DataDirectory(const CSetupSettings& settings);

// A folder of the settings without the "/" typed after it, so that paths
// built from it and compared with it have one form; "/" stays "/".
std::string WithoutTrailingSlash(std::string path);

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_SETUP_SETTINGS_H_
