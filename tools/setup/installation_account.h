// The account the installation's programs run under.
//
// Started as root, setup makes the system account kInstallationAccount (a
// group of its own, no home, no login shell) unless it is there, gives it
// what the programs write (the data, log and run folders and the database
// file), lets its group read the settings store, and records the service
// Velmora and the web service to run under it, the web host with the one
// capability it needs when its port is below 1024 (platform/service
// service_account.h), and none otherwise. The account stays when the
// installation is removed, as system accounts do.
//
// Started by another user, setup changes none of this: the programs then
// run as whoever starts them, and that user owns what setup makes.
#ifndef VELMORA_TOOLS_SETUP_INSTALLATION_ACCOUNT_H_
#define VELMORA_TOOLS_SETUP_INSTALLATION_ACCOUNT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "tools/installation/install_manifest.h"
#include "tools/installation/setup_ui.h"

namespace velmora {

// True when setup runs as root and so sets the account up.
bool SetsUpInstallationAccount();

// The account the installed programs run under: kInstallationAccount when
// setup runs as root, else the user it runs as.
std::string InstallationAccount();

// Makes the account when it is missing (useradd). True when it exists.
bool EnsureInstallationAccount(ISetupUi& ui);

// True when the account can reach `path` (search every folder above it).
bool InstallationAccountReaches(const std::string& path);

// Runs `work` in a child process that has become the account (when setup
// sets it up; else as whoever runs setup) and holds no descriptor of
// setup's but the standard ones and `handed`. For what setup does in the
// account's own folders: there the account may have put anything under any
// name (a link to a file only root may change, say), and as the account
// the child reaches nothing through it that the account could not reach
// itself. The child goes on in setup's image, so `work` calls only what no
// other thread (the window toolkit's) may hold at the fork: system calls,
// memory, which the C library keeps usable in a child, and SQLite, which
// only setup's own thread calls. `work` may leave a text in its argument,
// which reaches `*told` (when given). True when `work` returned true.
bool RunAsInstallationAccount(const std::vector<int>& handed, const std::function<bool(std::string* told)>& work,
                              std::string* told = nullptr);

// Gives `path`, and everything below it when it is a folder, to the account
// and its group: for the installation's own folders. A reinstall finds them
// the account's, filled as it liked: no link is followed (a link is given
// itself) and a regular file of more than one name is left as it is. True
// when done; also when setup does not set the account up.
bool GiveToInstallationAccount(const std::string& path);

// The folder the installation logs to, for the log folder `requested`:
// that folder when it is missing (setup makes it), when setup made it
// (`madeBySetup`) or when the account owns it; in a folder of another owner,
// such as /var/log, a folder of the account's own in it, named after the
// account. So the account never gets a right in a folder where other
// programs keep their files: it could rename or delete them, or put files
// where they expect their own.
std::string InstallationLogFolder(const std::string& requested, bool madeBySetup);

// True when setup may take `dir` as the log folder (InstallationLogFolder):
// it is missing (setup makes it), setup made it (`madeBySetup`) or it is
// the account's already; also when setup does not set the account up. A
// folder of another account, or one the account does not have yet, is
// refused before anything is written or recorded.
bool InstallationAccountMayTake(const std::string& dir, bool madeBySetup);

// The name of the account owning `path` ("root"), or its number when it
// has no name; empty when there is no such file.
std::string OwnerNameOf(const std::string& path);

// Lets the account write the log folder `dir` (InstallationLogFolder): a
// folder setup made (`madeBySetup`) becomes the account's with the hourly
// files ("adYYMMDDHH.log", "accessYYMMDDHH.log") setup itself wrote there
// before (as GiveToInstallationAccount gives them); any other folder must
// be the account's already, and nothing in it changes owner. True when
// done; also when setup does not set the account up.
bool GiveLogFolderToInstallationAccount(const std::string& dir, bool madeBySetup);

// True for the name of an hourly log file the programs write.
bool IsHourlyLogName(std::string_view name);

// Lets the account's group read the settings store. True when done.
bool ShareSettingsWithInstallationAccount(CRegistry& registry);

// Records the service Velmora and the web service to run under the account;
// the web host may bind a port below 1024 when `port` is one.
bool RecordInstallationAccount(int port);

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_INSTALLATION_ACCOUNT_H_
