#include "tools/uninstall/uninstall_procedure.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/root/machine_root.h"
#include "platform/rpc/rpc_name_service.h"
#include "platform/service/control_channel.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "platform/web/web_service.h"
#include "service/host/service_registration.h"
#include "shared/settings/settings_reader.h"
#include "tools/installation/directory_access.h"
#include "tools/installation/directory_tree.h"
#include "tools/installation/install_manifest.h"
#include "tools/installation/installed_files.h"
#include "tools/installation/log_folder_users.h"
#include "tools/installation/registry_tree.h"
#include "tools/installation/run_and_wait.h"
#include "tools/installation/service_helpers.h"
#include "tools/installation/setup_settings.h"
#include "tools/installation/web_site_provisioning.h"
#include "tools/uninstall/installed_files_removal.h"

namespace velmora {
namespace {

constexpr RegHive kHive = RegHive::kLocalMachine;
constexpr const char* kCompanyKey = "SOFTWARE\\Quorvel";
constexpr const char* kProductKeyName = "Velmora";
// How long the run gives a stopped service to let go of its files.
constexpr int kPauseAfterStopMs = 3000;
constexpr const char* kBootUnitName = "velmora-boot.service";
constexpr const char* kSystemdRunDir = "/run/systemd/system";
constexpr const char* kSystemctl = "/bin/systemctl";

namespace fs = std::filesystem;

struct CUninstallSettings {
  std::string FolderName;
  std::string IPAddress;
  std::string Path;
  std::string LogDir;
  std::string WWWDir;
  int32_t TCPPort = 80;
  uint32_t IsVirtualDir = 0;
  std::string VirtualDirName;
};

// The log files the system writes: the log writer's hourly "adYYMMDDHH.log",
// the web host's hourly "accessYYMMDDHH.log" and the services' outputs.
bool IsLogFileName(const std::string& name) {
  static const std::regex kLogFile("(ad|access)[0-9]{8}\\.log");
  return std::regex_match(name, kLogFile) || name == std::string(kVelmoraServiceName) + ".out" ||
         name == std::string(kWebServiceName) + ".out";
}

// The installation's account, which writes the log files; none when it is
// gone.
std::optional<uid_t> AccountUid() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(kInstallationAccount, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return found->pw_uid;
}

// True when the folder `dir` is root's, the uninstallation's own user's or
// `account`'s (when given): no other account's.
bool IsTheInstallationsOwn(const std::string& dir, std::optional<uid_t> account) {
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) return false;
  return info.st_uid == 0 || info.st_uid == geteuid() || (account && info.st_uid == *account);
}

bool ServiceExists(const char* name) {
  ServiceConfig config;
  return QueryServiceConfig(name, &config) != ScStatus::kServiceDoesNotExist;
}

// Removes `path` when it is a regular file (never a link or a directory of
// that name), and when given, `owner`'s; one already gone is no failure.
void RemoveRegularFile(const std::string& path, IStatusWindow& status, std::optional<uid_t> owner = std::nullopt) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (owner && info.st_uid != *owner) return;
  status.SetText("Deleting file '" + path + "'...");
  unlink(path.c_str());
}

class CUninstallRun {
 public:
  CUninstallRun(CRegistry& registry, IUninstallUi& ui) : m_registry(registry), m_ui(ui) {}

  bool Run();

 private:
  void Fail(const std::string& message) {
    m_ui.ShowMessage(message);
    m_flag = false;
  }
  // What could not be removed is told and listed, and the run goes on with
  // the rest; what runs the uninstallation again then stays (FinishStep).
  void Leave(const std::string& message, const std::string& what) {
    m_ui.ShowMessage(message);
    m_left.push_back(what);
  }
  void Status(const std::string& text) { m_ui.SetText(text); }

  void ReadSettingsStep();
  void StopServiceStep(const char* name, const char* status, const char* failure);
  void WebServiceStopStep();
  void WebSiteStep();
  void InstallationDirectoryStep();
  void DirectoryStep(const std::string& dir, const std::vector<std::string>& kept);
  bool DeleteLogFiles();
  // True when setup gave the account an entry of `dir`'s access list.
  bool IsAccessGiven(const std::string& dir) const;
  void RevokeAccessStep();
  void ServiceRecordsStep();
  void RemoveLockFile(const std::string& path);
  void BootUnitStep();
  void NameServiceStep();
  void FinishStep();
  void RegistryStep();
  void MachineRootStep();
  std::string WebHostProgram() const { return WithoutTrailingSlash(m_settings.Path) + "/" + kWebHostProgram; }
  std::string UninstallProgramPath() const { return WithoutTrailingSlash(m_settings.Path) + "/" + kUninstallProgram; }
  // The program the uninstall entry names, which runs the uninstallation
  // again: the staged one of an installation that failed before its copy.
  std::string EntryProgramPath();

  CRegistry& m_registry;
  IUninstallUi& m_ui;
  CUninstallSettings m_settings;
  CInstalledFiles m_record{""};
  bool m_flag = true;
  // The operator kept the running web service: its program and its record
  // stay, and the uninstallation is incomplete.
  bool m_webServiceKept = false;
  bool m_deleteData = false;
  // The operator let the installation directory go: what setup placed
  // there is removed (the uninstall program and the record last).
  bool m_installDirRemoved = false;
  // What the operator keeps below the installation directory: the data, or
  // what a web service kept running runs from.
  std::vector<std::string> m_kept;
  // What could not be removed (Leave).
  std::vector<std::string> m_left;
};

void CUninstallRun::ReadSettingsStep() {
  Status("Retrieving entries from the registry...");
  if (m_registry.KeyExists(kHive, kParametersKey) != RegStatus::kOk) {
    Fail(std::string("Registry key '") + kParametersKey + "' does not exists in the registry.");
  } else {
    // An installation that never wrote its settings (setup was refused or
    // left before its first step) has only what the first stage wrote:
    // nothing was made with the values it lacks, and what it has goes.
    const bool halfMade = m_registry.KeyExists(kHive, kConnectionKey) != RegStatus::kOk;
    const CSettingsReader settings(m_registry);
    const auto required = [&](const char* name, std::string* value) {
      if (!m_flag) return;
      const SettingStatus read = settings.ReadText(kParametersKey, name, value);
      if (read == SettingStatus::kRead || (read == SettingStatus::kMissing && halfMade)) return;
      Fail(std::string("Parameter '") + name + "' does not exists in the registry.");
    };
    required(kFolderNameValue, &m_settings.FolderName);
    if (m_settings.FolderName.empty()) m_settings.FolderName = kDefaultFolderName;
    required(kIPAddressValue, &m_settings.IPAddress);
    required(kPathValue, &m_settings.Path);
    required(kLogDirValue, &m_settings.LogDir);
    required(kWWWDirValue, &m_settings.WWWDir);
    if (m_flag) {
      m_settings.TCPPort = static_cast<int32_t>(
          settings.Number(kParametersKey, kTCPPortValue, static_cast<uint32_t>(m_settings.TCPPort)));
      m_settings.IsVirtualDir = settings.Number(kParametersKey, kIsVirtualDirValue, m_settings.IsVirtualDir);
      if (m_settings.IsVirtualDir != 0) required(kVirtualDirNameValue, &m_settings.VirtualDirName);
    }
  }
  if (m_settings.VirtualDirName.empty()) m_settings.VirtualDirName = kDefaultVirtualDirName;
  m_ui.SetProgress(10);
}

void CUninstallRun::StopServiceStep(const char* name, const char* status, const char* failure) {
  Status(status);
  // A service never installed (an installation that failed before) has
  // nothing to stop.
  if (!ServiceExists(name) || GetServiceState(name) == SERVICE_STOPPED) return;
  if (StopService(name) == 0) {
    Fail(failure);
    return;
  }
  WaitForServiceState(name, SERVICE_STOPPED);
  std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterStopMs));
}

void CUninstallRun::WebServiceStopStep() {
  if (m_ui.Ask(CUninstallQuestion::kStopWebService,
               "Uninstall program needs to stop World Wide Web Publishing Service to unlock and remove some "
               "components previously locked by the system.\nIf you answer 'No' it is possible some components "
               "will remain on disk and instalation will fail.\n\nCan the program stop the service?") ==
      CUninstallAnswer::kYes) {
    StopServiceStep(kWebServiceName, "Stopping World Wide Web Publishing Service...",
                    "Failed to stop World Wide Web Publishing Service.");
    return;
  }
  // A web host left running must not lose what it runs from; one that is
  // stopped (or was never installed) goes all the same.
  m_webServiceKept = ServiceExists(kWebServiceName) && GetServiceState(kWebServiceName) != SERVICE_STOPPED;
}

void CUninstallRun::WebSiteStep() {
  // The web host goes on serving the site: left as it is. Without an
  // address no site was made.
  if (m_webServiceKept || m_settings.IPAddress.empty()) return;
  m_flag = RemoveWebSite(m_registry, m_settings.IPAddress, m_settings.TCPPort, m_settings.VirtualDirName,
                         m_settings.IsVirtualDir, m_ui) == 1;
}

// Deletes what setup placed below `dir`, after the operator's Yes.
void CUninstallRun::DirectoryStep(const std::string& dir, const std::vector<std::string>& kept) {
  Status("Deleting the directory '" + dir + "'...");
  if (dir.empty()) return;
  if (m_ui.Ask(CUninstallQuestion::kDeleteDirectory, "Do you really want to delete the directory '" + dir + "'?") !=
      CUninstallAnswer::kYes) {
    return;
  }
  const std::vector<std::string> left = RemoveInstalledFiles(m_record.Entries(), WithoutTrailingSlash(dir), kept, m_ui, m_ui);
  if (!left.empty()) {
    m_ui.ShowMessage("Failed to delete the directory '" + dir + "'.");
    m_left.insert(m_left.end(), left.begin(), left.end());
  }
}

void CUninstallRun::InstallationDirectoryStep() {
  const std::string& path = m_settings.Path;
  Status("Deleting the directory '" + path + "'...");
  if (path.empty()) return;
  if (m_ui.Ask(CUninstallQuestion::kDeleteDirectory, "Do you really want delete the directory '" + path + "'?") !=
      CUninstallAnswer::kYes) {
    return;
  }
  m_installDirRemoved = true;
  const std::string root = WithoutTrailingSlash(path);
  const std::string dataDir = root + "/" + kDataDirName;
  const std::string backupDir = root + "/" + kBackupDirName;
  m_deleteData = m_ui.Ask(CUninstallQuestion::kDeleteData,
                          "Do you want to delete the database directory '" + dataDir +
                              "', the database backups and the log files as well?") == CUninstallAnswer::kYes;
  // The data directory is the service's own (setup makes it private to
  // it): what the database wrote beside its file goes with it. Of the
  // backups only those setup made go, with the rest of what it recorded.
  if (m_deleteData && DeleteDirectoryTree(dataDir, m_ui, m_ui, {root}, DeleteReporting::kUninstall) != 1) {
    Leave("Failed to delete the directory '" + dataDir + "'.", dataDir);
  }
  if (!m_deleteData) m_kept = {dataDir, backupDir};
  if (m_webServiceKept) {
    // What the running web host serves from and writes to.
    for (const char* file : {kWebHostProgram, kDeliveryExtension, kCountingExtension, kAdminExtension}) {
      m_kept.push_back(root + "/" + file);
    }
    m_kept.push_back(WithoutTrailingSlash(m_settings.WWWDir));
    m_kept.push_back(WithoutTrailingSlash(m_settings.LogDir));
  }
  // The uninstall program goes at the end (FinishStep), once nothing else
  // is left: until then it must be there to run again.
  std::vector<std::string> kept = m_kept;
  kept.push_back(root + "/" + kUninstallProgram);
  const std::vector<std::string> left = RemoveInstalledFiles(m_record.Entries(), root, kept, m_ui, m_ui);
  if (!left.empty()) {
    m_ui.ShowMessage("Failed to delete the directory '" + path + "'.");
    m_left.insert(m_left.end(), left.begin(), left.end());
  }
}

// The log files below the log directory and below the machine root's log/,
// where an earlier web host wrote its access logs and the services their
// outputs. Only in folders of the installation: one setup made or took
// over (the record lists it) and the machine root's own log/ (unless it is
// another account's); in a folder that was not the installation's own (an
// earlier setup gave the account access to it) only the account's files
// go. Any other folder a setting names, such as one setup refused, keeps
// every file: those named as the system names its own may be another
// program's. So does a folder another installation uses too (an earlier
// release let two share one): the account writes both installations'
// files, under the same names. True when the log directory is such a one.
bool CUninstallRun::DeleteLogFiles() {
  std::vector<std::string> dirs{WithoutTrailingSlash(m_settings.LogDir)};
  if (MachineRootPath("log") != dirs[0]) dirs.push_back(MachineRootPath("log"));
  const std::optional<uid_t> account = AccountUid();
  bool logDirShared = false;
  for (const std::string& dir : dirs) {
    std::optional<uid_t> owner;
    if (IsAccessGiven(dir)) {
      if (!account) continue;
      owner = account;
    } else if (!m_record.ListsDirectory(dir) && !(dir == MachineRootPath("log") && IsTheInstallationsOwn(dir, account))) {
      continue;
    }
    const CLogFolderUser other =
        OtherUserOfLogFolder(dir, WithoutTrailingSlash(m_settings.Path), CLogFolderCheck::kPrograms);
    if (other.kind != CLogFolderUser::Kind::kNone) {
      m_ui.ShowMessage(LogFolderUseText(dir, other) + ": its files stay, and so does the folder.");
      logDirShared |= dir == dirs[0];
      continue;
    }
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) continue;
    while (const dirent* entry = readdir(listing)) {
      if (IsLogFileName(entry->d_name) || entry->d_name == std::string_view(kLogFolderStampName)) {
        RemoveRegularFile(dir + "/" + entry->d_name, m_ui, owner);
      }
    }
    closedir(listing);
  }
  return logDirShared;
}

bool CUninstallRun::IsAccessGiven(const std::string& dir) const {
  return std::find(m_record.Entries().begin(), m_record.Entries().end(),
                   CInstalledEntry{CInstalledEntry::Kind::kAccess, dir}) != m_record.Entries().end();
}

// The access setup gave the installation's account to folders that were
// not its own, such as an existing log folder, whether or not they stay.
void CUninstallRun::RevokeAccessStep() {
  for (const CInstalledEntry& entry : m_record.Entries()) {
    if (entry.kind != CInstalledEntry::Kind::kAccess) continue;
    if (RevokeDirectoryAccess(entry.path, kInstallationAccount) != 1) {
      const std::string access = "The access of the account " + std::string(kInstallationAccount) + " to '" +
                                 entry.path + "'";
      Leave(access + " was not removed.", access);
    }
  }
}

void CUninstallRun::ServiceRecordsStep() {
  // The programs went with the installation directory: records left behind
  // would point at nothing. A web host still running keeps its record.
  Status("Removing Velmora Advertising Service...");
  const ScStatus velmora = UninstallService(kVelmoraServiceName);
  if (velmora != ScStatus::kOk && velmora != ScStatus::kServiceDoesNotExist) {
    Leave("Failed to remove Velmora Advertising Service.", std::string("The service ") + kVelmoraServiceName);
  } else {
    // The program's own registration, which "velmora -UnregServer" removes too.
    for (const char* key : {kAppIdServiceKey, kAppIdExeKey}) m_registry.DeleteKeyTree(RegHive::kClassesRoot, key);
    RemoveLockFile(HostLockPath(kVelmoraServiceName));
  }
  if (m_webServiceKept) return;
  Status("Removing World Wide Web Publishing Service...");
  const ScStatus web = UninstallService(kWebServiceName);
  if (web != ScStatus::kOk && web != ScStatus::kServiceDoesNotExist) {
    Leave("Failed to remove World Wide Web Publishing Service.", std::string("The service ") + kWebServiceName);
  } else {
    RemoveLockFile(HostLockPath(kWebServiceName));
  }
}

// The account owns run/ and may have put anything under a lock's name: a
// link goes as a link, whatever it leads to. A folder there is no lock and
// not the installation's to empty: it is named and left.
void CUninstallRun::RemoveLockFile(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    return Leave("'" + path + "' is a folder, not a lock file: it was not removed.", path);
  }
  Status("Deleting file '" + path + "'...");
  if (unlink(path.c_str()) != 0 && errno != ENOENT) Leave("Failed to remove file '" + path + "'.", path);
}

// The unit that starts the automatic services at boot, which the first
// stage of setup records where systemd runs.
void CUninstallRun::BootUnitStep() {
  for (const CInstalledEntry& entry : m_record.Entries()) {
    if (entry.kind != CInstalledEntry::Kind::kFile || fs::path(entry.path).filename() != kBootUnitName) continue;
    struct stat info {};
    if (lstat(entry.path.c_str(), &info) != 0) continue;
    Status("Removing the boot unit '" + entry.path + "'...");
    const bool systemd = access(kSystemdRunDir, F_OK) == 0 && access(kSystemctl, X_OK) == 0;
    if (systemd) RunAndWait({kSystemctl, "disable", kBootUnitName}, m_ui);
    if (unlink(entry.path.c_str()) != 0 && errno != ENOENT) {
      Leave("Failed to remove file '" + entry.path + "'.", entry.path);
      continue;
    }
    if (systemd) RunAndWait({kSystemctl, "daemon-reload"}, m_ui);
  }
}

void CUninstallRun::RegistryStep() {
  Status("Deleting entries from the registry...");
  if (m_registry.KeyExists(kHive, kCompanyKey) == RegStatus::kOk) {
    const RegStatus deleted = DeleteRegistryTree(m_registry, kCompanyKey, kProductKeyName, m_ui);
    if (deleted != RegStatus::kOk && deleted != RegStatus::kNotFound) {
      Fail(std::string("Registry key '") + kCompanyKey + "\\" + kProductKeyName + "' failed to delete.");
      return;
    }
  }
  // The entry setup made, under the folder name it was made with.
  std::string uninstallParent = kUninstallKeyPrefix;
  uninstallParent.pop_back();  // the trailing "\"
  if (m_registry.KeyExists(kHive, uninstallParent) == RegStatus::kOk) {
    const RegStatus deleted = DeleteRegistryTree(m_registry, uninstallParent, m_settings.FolderName, m_ui);
    if (deleted != RegStatus::kOk && deleted != RegStatus::kNotFound) {
      Fail(std::string("Registry key '") + kUninstallKeyPrefix + m_settings.FolderName + "' failed to delete.");
    }
  }
}

// The name-service store in run/, where the service named its endpoint:
// removed once it holds nothing. Its lock is never anything but a regular
// file, which the store's deletion takes; whatever else the account put
// under that name goes (or stays, named) as a service's lock does.
void CUninstallRun::NameServiceStep() {
  CRegistry store = NameServiceStore();
  const std::string lock = store.FilePath() + ".lock";
  struct stat info {};
  if (lstat(lock.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) RemoveLockFile(lock);
  bool deleted = false;
  if (store.DeleteStoreIfEmpty(&deleted) != RegStatus::kOk) {
    return Leave("Failed to remove file '" + store.FilePath() + "'.", store.FilePath());
  }
  if (access(store.FilePath().c_str(), F_OK) != 0 && errno == ENOENT) RemoveLockFile(lock);
}

// Once nothing else is left: the staging directory, the uninstall program,
// the settings and the uninstall entry, and last the record of installed
// files. Until then they stay, so that the uninstallation can run again.
void CUninstallRun::FinishStep() {
  const std::string root = WithoutTrailingSlash(m_settings.Path);
  // The staging directory is the first stage's own, whole: an installation
  // that failed keeps it for a retry, and its uninstall entry may name the
  // uninstall program staged there.
  if (m_installDirRemoved) {
    const std::string staging = root + "/" + kStagingDirName;
    if (DeleteDirectoryTree(staging, m_ui, m_ui, {root}, DeleteReporting::kUninstall) != 1) {
      return Leave("Failed to delete the directory '" + staging + "'.", staging);
    }
    const std::vector<std::string> left = RemoveInstalledFiles(m_record.Entries(), root, m_kept, m_ui, m_ui);
    if (!left.empty()) {
      m_left.insert(m_left.end(), left.begin(), left.end());
      return;
    }
  }
  RegistryStep();
  if (!m_flag || !m_installDirRemoved) return;
  if (unlink(m_record.RecordPath().c_str()) != 0 && errno != ENOENT) {
    Fail("Failed to delete the directory '" + m_settings.Path + "'.");
  }
}

// What is left in the machine root once everything else went: the settings
// store when it holds nothing any more, and the folders left empty.
void CUninstallRun::MachineRootStep() {
  bool deleted = false;
  if (m_registry.DeleteStoreIfEmpty(&deleted) != RegStatus::kOk) {
    Fail("Failed to remove file '" + m_registry.FilePath() + "'.");
    return;
  }
  for (const std::string& dir : {MachineRootPath("run"), MachineRootPath("log"), GetMachineRoot(),
                                 WithoutTrailingSlash(m_settings.Path)}) {
    rmdir(dir.c_str());
  }
}

std::string CUninstallRun::EntryProgramPath() {
  std::string program;
  if (m_registry.ReadString(kHive, kUninstallKeyPrefix + m_settings.FolderName, "UninstallString", &program) !=
          RegStatus::kOk ||
      program.empty()) {
    program = UninstallProgramPath();
  }
  return program;
}

bool CUninstallRun::Run() {
  m_ui.SetProgress(0);
  ReadSettingsStep();
  if (m_flag) WebServiceStopStep();
  m_ui.SetProgress(15);
  if (m_flag) {
    StopServiceStep(kVelmoraServiceName, "Stopping Velmora Advertising Service...",
                    "Failed to stop Velmora Advertising Service.");
  }
  m_ui.SetProgress(20);
  if (m_flag) WebSiteStep();
  m_ui.SetProgress(25);
  if (m_flag) {
    m_record = CInstalledFiles(WithoutTrailingSlash(m_settings.Path));
    if (!m_record.Load()) Fail("The record of installed files " + m_record.RecordPath() + " cannot be read.");
  }
  if (m_flag) InstallationDirectoryStep();
  m_ui.SetProgress(30);
  // The log files stay with the data, and so does their folder; the log
  // folder of a web service kept running too. A log folder setup did not
  // make stays in any case: it is not asked about.
  if (m_flag && m_deleteData && !m_webServiceKept) {
    const bool logDirShared = DeleteLogFiles();
    if (m_record.ListsDirectory(WithoutTrailingSlash(m_settings.LogDir)) && !logDirShared) {
      DirectoryStep(m_settings.LogDir, {});
    }
  }
  if (m_flag) RevokeAccessStep();
  m_ui.SetProgress(40);
  if (m_flag && !m_webServiceKept) DirectoryStep(m_settings.WWWDir, {});
  m_ui.SetProgress(50);
  if (m_flag) ServiceRecordsStep();
  if (m_flag) BootUnitStep();
  if (m_flag) NameServiceStep();
  m_ui.SetProgress(60);
  const bool finishes = m_flag && !m_webServiceKept && m_left.empty();
  if (finishes) FinishStep();
  m_ui.SetProgress(70);
  // Setup makes no program folder of a desktop menu: nothing to delete there.
  if (m_flag) Status("Deleting program folders from Start Menu...");
  if (finishes && m_flag && m_left.empty()) MachineRootStep();
  m_ui.SetProgress(100);

  m_ui.HideProgress();
  if (m_flag && !m_left.empty()) {
    m_ui.ShowMessage(UninstallLeftText(m_left, EntryProgramPath()));
  }
  if (!m_flag || !m_left.empty()) {
    m_ui.ShowWarning(kUninstallFailedText);
    return false;
  }
  if (m_webServiceKept) {
    m_ui.ShowWarning(UninstallIncompleteText(WebHostProgram(), m_settings.WWWDir, UninstallProgramPath()));
    return false;
  }
  m_ui.ShowInformation(kUninstallDoneText);
  return true;
}

}  // namespace

std::string UninstallIncompleteText(const std::string& webHostProgram, const std::string& wwwDir,
                                    const std::string& uninstallProgram) {
  return "Uninstallation incomplete: World Wide Web Publishing Service was not stopped. It goes on serving its web "
         "site from '" + wwwDir + "' with its program '" + webHostProgram +
         "' and the extensions beside it; they, the web site, the service's record, the settings and this "
         "program '" + uninstallProgram + "' remain. To remove them, run '" + uninstallProgram +
         "' again and let it stop the service.";
}

std::string UninstallLeftText(const std::vector<std::string>& left, const std::string& uninstallProgram) {
  std::string text = "These were not removed:\n";
  for (const std::string& path : left) text += "  " + path + "\n";
  return text + "The settings, the record of installed files and the program '" + uninstallProgram +
         "' remain: remove what is listed, then run '" + uninstallProgram + "' again to remove the rest.";
}

bool RunUninstall(CRegistry& registry, IUninstallUi& ui) {
  CUninstallRun run(registry, ui);
  return run.Run();
}

}  // namespace velmora
