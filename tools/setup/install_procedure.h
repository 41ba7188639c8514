// The installation: one pass, in a fixed order, over the settings the
// settings dialog (or the unattended front) left in the record. It writes
// the settings, makes the directories, gives the web host's account access
// to the data directory, stops the services asked for, copies every staged
// file to its place (backing up the database file first), installs the
// Velmora service and the web service, records the web site, starts the web
// service and Velmora and deletes the staging directory.
//
// A step that fails tells the operator in a message box and clears the run
// flag; every later step that depends on the flag is skipped, so the run goes
// to its end without further work and closes with "Installation completed
// with errors.". Nothing done before a failure is undone. Whatever the
// outcome, the files and directories placed are added to the record the
// uninstall program reads (installed_files.h).
#ifndef VELMORA_TOOLS_SETUP_INSTALL_PROCEDURE_H_
#define VELMORA_TOOLS_SETUP_INSTALL_PROCEDURE_H_

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tools/installation/setup_settings.h"
#include "tools/installation/setup_ui.h"

namespace velmora {

inline constexpr const char* kInstallFailedText = "Installation completed with errors.";
// What the web host's account is given on the data directory: generic read,
// write and execute, and delete.
inline constexpr uint32_t kDataDirectoryAccess = 0xE0010000;

// What the installation needs of the progress dialog: the status window
// (IStatusWindow), the progress bar (0 to 100), the closing message with a
// warning icon and the finish dialog.
class IInstallUi : public ISetupUi, public IStatusWindow {
 public:
  virtual void SetProgress(int position) = 0;
  // A modal message box with an OK button and a warning icon.
  virtual void ShowWarning(const std::string& text) = 0;
  virtual void HideProgress() = 0;
  // The finish dialog, modal; `note` (when not empty) is shown in it too:
  // what the installation kept aside, such as the database it replaced.
  virtual void ShowFinish(const std::string& note) = 0;
};

// Puts the log folder the installation writes in place of the one the
// settings name (InstallationLogFolder, installation_account.h), before the
// log and the installation use it. False when setup may not take that
// folder (InstallationAccountMayTake), `*told` then saying why: the
// installation must not begin, so that nothing is written there or
// recorded. Else true, `*told` saying where the logs go when that is not
// the folder named (empty when it is).
bool ChooseInstallationLogFolder(CSetupSettings* settings, std::string* told);

// Runs the installation. True when it ran without a failure.
bool RunInstall(CRegistry& registry, const CSetupSettings& settings, IInstallUi& ui);

// Path + "/Temp", Path + "/BackUp".
std::string StagingDirectory(const CSetupSettings& settings);
std::string BackupDirectory(const CSetupSettings& settings);

// The finish dialog's note on the database file that a reinstall replaced,
// kept as `backup`.
std::string DatabaseBackupNote(const std::string& backup);

// The name the database file is backed up under at the local time `when`:
// "velmora" + YYYYmmddHHMMSS + ".db".
std::string DatabaseBackupName(time_t when);

// The database backups in `dir`: the regular files named as
// DatabaseBackupName names them, nothing else there.
std::vector<std::string> DatabaseBackupsIn(const std::string& dir);

// Deletes the database backups in `dir` (the files named as
// DatabaseBackupName names them, with the dump files that went with each:
// backup_dump_files.h; nothing else there) but the `keep` newest; 0 keeps
// every one. Returns the paths deleted.
std::vector<std::string> RemoveOldDatabaseBackups(const std::string& dir, uint32_t keep);

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_INSTALL_PROCEDURE_H_
