// The uninstallation: one pass, in a fixed order, behind the progress
// dialog (or the unattended front). It reads the installation's settings,
// stops the web service (when the operator agrees) and the Velmora service,
// removes the web site, deletes what setup placed in the installation, log
// and web directories, removes the two services' records, and deletes the
// settings and the uninstall entry.
//
// Only what setup recorded as placed is deleted (installed_files.h), never a
// directory named by a setting as a whole tree: files an operator keeps
// beside the installation stay. Gone whole are the staging directory (what
// a failed installation leaves for a retry) and, unless the operator keeps
// the data, the data directory, private to the service; kept with the data
// are the database backups and the log files. The services' lock files go
// with their records, and the settings store and the service's name-service
// store with their locks once they hold nothing any more.
//
// A service or web site that does not exist counts as removed, so an
// installation that failed half way is removed as completely as a good one.
// A web service the operator keeps running is neither stopped nor started
// again, and keeps what it runs from: its program, the extensions, its web
// site with the web directory, and its record. So that running the
// uninstallation again (and letting it stop the service) removes them, the
// uninstall program, its entry, the settings and the record of placed
// files stay too; the run closes with UninstallIncompleteText.
//
// What cannot be removed (a file, a folder the account put under a lock's
// name, a service record) is told in a message box and passed over: the
// rest goes all the same. The uninstall program, its entry, the settings
// and the record of placed files go last, once nothing else is left, so
// that the uninstallation can run again until it is done; a run that left
// something lists it (UninstallLeftText) and closes with "Uninstallation
// completed with errors.". A step that fails otherwise (the settings
// unreadable, a service that does not stop, the web site) tells the
// operator and clears the run flag; every later step is skipped, and the
// run closes so too. Nothing removed before a failure is restored.
#ifndef VELMORA_TOOLS_UNINSTALL_UNINSTALL_PROCEDURE_H_
#define VELMORA_TOOLS_UNINSTALL_UNINSTALL_PROCEDURE_H_

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tools/installation/setup_ui.h"

namespace velmora {

inline constexpr const char* kUninstallDoneText = "Uninstallation completed successfully.\n";
inline constexpr const char* kUninstallFailedText = "Uninstallation completed with errors.";

enum class CUninstallQuestion {
  kStopWebService,   // Yes or No
  kDeleteDirectory,  // Yes, No or Cancel; only Yes deletes
  kDeleteData,       // Yes or No: the data directory, the backups and the log files
};
enum class CUninstallAnswer { kYes, kNo, kCancel };

// What the uninstallation needs of the progress dialog: the status window,
// the progress bar (0 to 100), the questions and the closing messages.
class IUninstallUi : public ISetupUi, public IStatusWindow {
 public:
  virtual void SetProgress(int position) = 0;
  virtual CUninstallAnswer Ask(CUninstallQuestion question, const std::string& text) = 0;
  virtual void HideProgress() = 0;
  // Modal message boxes with an information or a warning icon.
  virtual void ShowInformation(const std::string& text) = 0;
  virtual void ShowWarning(const std::string& text) = 0;
};

// The closing warning of a run that kept the running web service: what was
// left and how to remove it.
std::string UninstallIncompleteText(const std::string& webHostProgram, const std::string& wwwDir,
                                    const std::string& uninstallProgram);

// The message of a run that could not remove everything: what it left
// (`left`, one a line) and how to finish the uninstallation.
std::string UninstallLeftText(const std::vector<std::string>& left, const std::string& uninstallProgram);

// Runs the uninstallation. True when it ran without a failure and removed
// everything.
bool RunUninstall(CRegistry& registry, IUninstallUi& ui);

}  // namespace velmora

#endif  // VELMORA_TOOLS_UNINSTALL_UNINSTALL_PROCEDURE_H_
