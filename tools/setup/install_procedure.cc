#include "tools/setup/install_procedure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "platform/text/ascii_text.h"
#include "platform/web/web_service.h"
#include "service/host/service_registration.h"
#include "shared/db/ado_connection.h"
#include "shared/tracking/tracking_link_key.h"
#include "tools/installation/directory_access.h"
#include "tools/installation/directory_tree.h"
#include "tools/installation/install_manifest.h"
#include "tools/installation/installed_files.h"
#include "tools/installation/log_folder_users.h"
#include "tools/installation/run_and_wait.h"
#include "tools/installation/service_helpers.h"
#include "tools/installation/web_site_provisioning.h"
#include "tools/setup/backup_dump_files.h"
#include "tools/setup/database_file.h"
#include "tools/setup/installation_account.h"
#include "tools/setup/service_reload.h"
#include "tools/setup/setup_start.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The staged file replaces the database the services work on only with the
// embedded provider, when the connection string names that file: a
// PostgreSQL installation keeps its database, and the links served for it.
bool ReplacesDatabaseInUse(const CSetupSettings& settings, const std::string& live) {
  if (ProviderKind(settings.Provider) != DB_KIND_SQLITE) return false;
  if (EqualsNoCase(settings.ConnectionString, kDatabaseFileName)) return true;
  std::error_code error;
  return fs::weakly_canonical(settings.ConnectionString, error) == fs::weakly_canonical(live, error);
}

// What the programs write on their output (what went wrong at a start, say)
// goes to the log folder with their logs.
bool DirectServiceOutputs(const std::string& logDir) {
  return ChangeServiceOutputDirectory(kVelmoraServiceName, logDir) == ScStatus::kOk &&
         ChangeServiceOutputDirectory(kWebServiceName, logDir) == ScStatus::kOk;
}

// One run: the settings, the run flag, the progress dialog, and the record of
// what was placed.
class CInstallRun {
 public:
  CInstallRun(CRegistry& registry, const CSetupSettings& settings, IInstallUi& ui)
      : m_registry(registry),
        m_settings(settings),
        m_ui(ui),
        m_path(WithoutTrailingSlash(settings.Path)),
        m_wwwDir(WithoutTrailingSlash(settings.WWWDir)),
        m_staging(StagingDirectory(settings)),
        m_record(m_path) {}

  bool Run();

 private:
  void Fail(const std::string& message) {
    m_ui.ShowMessage(message);
    m_flag = false;
  }
  void Status(const std::string& text) { m_ui.SetText(text); }

  // A missing directory is created, one level only; `message` tells when it
  // cannot be. Runs whatever the flag.
  void TestDirectory(const std::string& dir, const std::string& message, mode_t mode = 0755);
  // Copies the staged `relative` to `target` (replacing it); `message` tells
  // a failure. Only while the flag is set.
  void CopyStaged(const std::string& relative, const std::string& target, const std::string& message);
  bool CopyFile(const std::string& from, const std::string& to, mode_t mode);
  // "Copying %s..." and "%s not copied." for each name of the group, until
  // one fails.
  void CopyGroup(const CWebFileGroup& group);

  void StopServiceStep(const char* name, const char* status, const char* failure);
  void StartServiceStep(const char* name, const char* status, const char* failure);

  void WriteSettingsStep();
  void DirectoriesStep();
  void AccountStep();
  void StampLogFolderStep();
  void RevokeEarlierAccess();
  void AccessStep();
  void ProgramsStep();
  void ServicesStep();
  void DatabaseStep();
  void AdoptEarlierBackups();
  bool HasDatabaseToBackUp(const std::string& live);
  void BackupDatabase(const std::string& live, const std::string& backup);
  void RenewTrackingLinkKey();
  void MoveDumpFiles(const std::string& backup);
  void PrepareRunningService();
  void ReloadRunningService(const char* failure);
  void ExtensionsAndTemplatesStep();
  void AdministrationStep();
  void DemoPicturesStep();
  void DeleteStagingStep();

  CRegistry& m_registry;
  const CSetupSettings& m_settings;
  IInstallUi& m_ui;
  const std::string m_path;
  const std::string m_wwwDir;
  const std::string m_staging;
  CInstalledFiles m_record;
  std::string m_finishNote;
  bool m_flag = false;
};

void CInstallRun::TestDirectory(const std::string& dir, const std::string& message, mode_t mode) {
  struct stat info {};
  if (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  if (MakeDirectory(dir, mode) != 1) {
    Fail(message);
    return;
  }
  m_record.AddDirectory(dir);
}

bool CInstallRun::CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  // Written beside the target and renamed over it, so a program that runs
  // from the old file keeps it and nobody ever sees half a file.
  const std::string temp = fs::path(to).parent_path().string() + "/." + fs::path(to).filename().string() + ".new";
  std::error_code error;
  if (!fs::copy_file(from, temp, fs::copy_options::overwrite_existing, error)) return false;
  if (chmod(temp.c_str(), mode) != 0 || std::rename(temp.c_str(), to.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  m_record.AddFile(to);
  return true;
}

void CInstallRun::CopyStaged(const std::string& relative, const std::string& target, const std::string& message) {
  if (!m_flag) return;
  const std::string from = m_staging + "/" + relative;
  struct stat info {};
  const bool copied = stat(from.c_str(), &info) == 0 && S_ISREG(info.st_mode) && CopyFile(from, target, info.st_mode & 0777);
  if (!copied) Fail(message);
}

void CInstallRun::CopyGroup(const CWebFileGroup& group) {
  for (const std::string& name : group.names) {
    if (!m_flag) return;
    Status("Copying " + name + "...");
    CopyStaged(group.folder + "/" + name, m_wwwDir + "/" + group.folder + "/" + name, name + " not copied.");
  }
}

void CInstallRun::StopServiceStep(const char* name, const char* status, const char* failure) {
  Status(status);
  if (GetServiceState(name) == SERVICE_STOPPED) return;
  if (StopService(name) == 0) {
    Fail(failure);
    return;
  }
  WaitForServiceState(name, SERVICE_STOPPED);
  std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterServiceStopMs));
}

void CInstallRun::StartServiceStep(const char* name, const char* status, const char* failure) {
  Status(status);
  // A running service is left as it is: it takes no start, and a continue
  // is refused.
  if (GetServiceState(name) == SERVICE_RUNNING) return;
  if (StartOrContinueService(name) == 0) {
    Fail(WithServiceWords(failure, name));
    return;
  }
  WaitForServiceState(name, SERVICE_RUNNING);
}

void CInstallRun::WriteSettingsStep() {
  m_ui.SetProgress(0);
  Status("Writing entries to the registry...");
  m_flag = WriteSettings(m_registry, m_settings, m_ui) == 1;
  m_ui.SetProgress(10);
}

void CInstallRun::DirectoriesStep() {
  TestDirectory(m_wwwDir, m_settings.WWWDir + " directory not created.");
  TestDirectory(WithoutTrailingSlash(m_settings.LogDir), m_settings.LogDir + " directory not created.", 0750);
  // The database files hold counts and sessions: the data directory is
  // private to the service (and the web host's account, granted below).
  TestDirectory(DataDirectory(m_settings), m_path + "/" + kDataDirName + " directory not created.", 0700);
}

// Root sets up the account the programs run under (installation_account.h)
// and gives it the folders they write, the run folder made here.
void CInstallRun::AccountStep() {
  if (!m_flag || !SetsUpInstallationAccount()) return;
  const std::string account = kInstallationAccount;
  Status("Setting up the account " + account + "...");
  if (!EnsureInstallationAccount(m_ui)) return Fail("The account " + account + " was not created.");
  if (!InstallationAccountReaches(m_path)) {
    return Fail("The account " + account + " cannot reach " + m_settings.Path +
                ": give it search access to the folders above it.");
  }
  // The services' sockets; the program of a service made it itself while it ran as root.
  const std::string runDir = m_path + "/run";
  TestDirectory(runDir, runDir + " directory not created.");
  if (!m_flag) return;
  if (!GiveToInstallationAccount(runDir)) return Fail(runDir + " was not given to the account " + account + ".");
  const std::string logDir = WithoutTrailingSlash(m_settings.LogDir);
  if (!GiveLogFolderToInstallationAccount(logDir, m_record.ListsDirectory(logDir))) {
    return Fail(logDir + " was not given to the account " + account + ": it belongs to another account.");
  }
  // A folder of the account's that setup did not make (one an uninstall
  // that kept the data left) is the installation's from now on: its
  // uninstallation removes it.
  m_record.AddDirectory(logDir);
  if (!InstallationAccountReaches(logDir)) {
    return Fail("The account " + account + " cannot reach " + logDir +
                ": give it search access to the folders above it.");
  }
  RevokeEarlierAccess();
  if (!ShareSettingsWithInstallationAccount(m_registry)) {
    Fail("The settings were not shared with the account " + account + ".");
  }
}

// The log folder is the installation's: its stamp says so to another
// setup, which then leaves it alone, and to the uninstallation of another
// installation that an earlier release let share it. Written as the account
// that owns the folder.
void CInstallRun::StampLogFolderStep() {
  const std::string logDir = WithoutTrailingSlash(m_settings.LogDir);
  if (!m_flag || logDir.empty()) return;
  if (!RunAsInstallationAccount({}, [&](std::string*) { return StampLogFolder(logDir, m_path); })) {
    Fail("The log directory " + logDir + " was not marked as this installation's (" + kLogFolderStampName + ").");
  }
}

// An earlier setup gave the account an entry of the access list of a log
// folder that was not its own; the account has a folder of its own now.
void CInstallRun::RevokeEarlierAccess() {
  for (const CInstalledEntry& entry : std::vector<CInstalledEntry>(m_record.Entries())) {
    if (entry.kind != CInstalledEntry::Kind::kAccess) continue;
    if (RevokeDirectoryAccess(entry.path, kInstallationAccount) != 1) {
      return Fail("The access of the account " + std::string(kInstallationAccount) + " to '" + entry.path +
                  "' was not removed.");
    }
    m_record.RemoveAccess(entry.path);
  }
}

// The web host runs under the installation's account, so the grant is the
// account owning the directory (then no access list entry is needed).
void CInstallRun::AccessStep() {
  if (!m_flag) return;
  const std::string dataDir = DataDirectory(m_settings);
  Status("Setting " + dataDir + " database directory generic write access rights...");
  if (!GiveToInstallationAccount(dataDir) ||
      GrantDirectoryAccess(dataDir, kDataDirectoryAccess, InstallationAccount()) != 1) {
    // The only failure that leaves the flag set.
    m_ui.ShowMessage("Generic all access rights to " + dataDir +
                     " database data file was not set successfuly.\n\n"
                     "Use the file manager's permissions on the directory to set generic all access to the "
                     "file manually.");
  }
}

void CInstallRun::ProgramsStep() {
  if (m_flag && m_settings.StopW3svc) {
    StopServiceStep(kWebServiceName, "Stopping World Wide Web Publishing Service...",
                    "Failed to stop World Wide Web Publishing Service.");
  }
  m_ui.SetProgress(15);
  if (m_flag && m_settings.StopVelmora) {
    StopServiceStep(kVelmoraServiceName, "Stopping Velmora Advertising Service...",
                    "Failed to stop Velmora Advertising Service.");
  }
  m_ui.SetProgress(20);
  if (m_flag) {
    Status("Copying Velmora Advertising Service...");
    TestDirectory(m_path + "/bin", m_path + "/bin directory not created.");
    std::vector<std::string> programs{kServiceProgram, kWebHostProgram};
    programs.insert(programs.end(), std::begin(kToolPrograms), std::end(kToolPrograms));
    // The uninstall entry points at this copy.
    programs.push_back(kUninstallProgram);
    for (const std::string& program : programs) {
      // The programs beside the service are named, or each would be told
      // as the service.
      const std::string target = m_path + "/" + program;
      std::string message = "Velmora Advertising Service not copied.";
      if (program != kServiceProgram) message += "\n\n" + m_staging + "/" + program + " was not copied to " + target + ".";
      CopyStaged(program, target, message);
    }
    // From now on the uninstall entry names the installed copy.
    if (m_flag) PointUninstallEntry(m_registry, m_settings);
  }
  m_ui.SetProgress(25);
}

void CInstallRun::ServicesStep() {
  if (!m_flag) return;
  Status("Installing Velmora Advertising Service...");
  // With this switch the program records itself as a service and ends.
  if (RunAndWait({m_path + "/" + kServiceProgram, "-Service"}, m_ui) == 0) {
    Fail("Velmora Advertising Service not installed.");
  } else if (!InstallWebService(m_path + "/" + kWebHostProgram)) {
    Fail("World Wide Web Publishing Service not installed.");
  } else if (!RecordInstallationAccount(m_settings.TCPPort)) {
    Fail(std::string("The services were not set to run under the account ") + kInstallationAccount + ".");
  } else if (!DirectServiceOutputs(WithoutTrailingSlash(m_settings.LogDir))) {
    Fail("The services' output was not set to go to " + m_settings.LogDir + ".");
  }
  m_ui.SetProgress(30);
}

std::string LocalTimeStamp(time_t when) {
  struct tm local {};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

// The account may have put anything under the database's name (a link to
// a file of root's, say): only a regular file of one name is read and
// backed up. Anything else the operator learns of, and the new database
// takes its name.
bool CInstallRun::HasDatabaseToBackUp(const std::string& live) {
  std::string found;
  if (HoldsDatabaseFile(live, &found)) return true;
  if (!found.empty()) {
    m_ui.ShowMessage(found + ", not a database data file: setup neither read nor backed it up, and puts the new "
                             "database in its place.");
  }
  return false;
}

// A file the database engine cannot read (a damaged header, say) is kept
// byte for byte: it is all there is of the old data, and the staged
// database replaces it anyway.
void CInstallRun::BackupDatabase(const std::string& live, const std::string& backup) {
  std::string why;
  if (BackupDatabaseFile(live, backup, &why)) return;
  if (CopyDatabaseFileAsItIs(live, backup)) {
    m_ui.ShowMessage("The database data file could not be read as a database (" + why +
                     "), so it was backed up as it is, to " + backup + ".");
    return;
  }
  Fail("Velmora database data file not backed up.\n\n" + why);
}

// A service left running holds the inventory in memory and the counts it
// has not written yet. Told that its database is being replaced, it writes
// them into the file that is being replaced (and so into its backup) and
// keeps no count until it has taken in the new file, which the reload after
// the replacement makes it do: no banner read from the replaced file is
// counted into the new file, under ids that may name other objects there. A service program that does not take the
// control writes its counts at a reload instead.
void CInstallRun::PrepareRunningService() {
  ServiceStatus status;
  if (ControlService(kVelmoraServiceName, kControlReplacingDatabase, &status) == ScStatus::kOk) return;
  ReloadRunningService("Velmora Advertising Service did not write its counts into the database being replaced; "
                       "the counts not yet written will go into the new one.");
}

void CInstallRun::ReloadRunningService(const char* failure) {
  const std::string message = ReloadServiceData(m_settings, failure);
  if (!message.empty()) m_ui.ShowMessage(message);
}

// The links served for the replaced database name its objects; under the
// new one those ids may be other objects or none. A new key makes them
// answer 400 instead of counting there. The services left running take it
// up at once: the web host within a second, the service at the reload that
// ends the replacement.
void CInstallRun::RenewTrackingLinkKey() {
  if (RenewInstallationKey(m_registry, kTrackingLinkKeyValue) == TrackingKeyStatus::kOk) {
    Status("The tracking links served for the replaced database no longer count.");
  } else {
    Fail(std::string("The tracking-link key was not renewed with the database (") + kTrackingLinkKeyValue + ").");
  }
}

// The backups an earlier installation made, which an uninstall that kept
// the data left with their folder, are the installation's again: its
// uninstallation removes them with the data.
void CInstallRun::AdoptEarlierBackups() {
  const std::string dir = BackupDirectory(m_settings);
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  m_record.AddDirectory(dir);
  for (const std::string& backup : DatabaseBackupsIn(dir)) {
    m_record.AddFile(backup);
    for (const std::string& dumpFile : DumpFilesOfBackup(backup)) m_record.AddFile(dumpFile);
  }
}

// The counts the service took for the database being replaced and left in
// its dump files (a stop dumps what it holds, a flush that cannot write
// does too) go with that database's backup: started on the new file, the
// service would write them there. After PrepareRunningService, so that a
// running service has written what it could into the old file first.
void CInstallRun::MoveDumpFiles(const std::string& backup) {
  const std::string dataDir = DataDirectory(m_settings);
  if (DumpFileNamesIn(dataDir).empty()) return;
  TestDirectory(BackupDirectory(m_settings), BackupDirectory(m_settings) + " directory not created.", 0700);
  if (!m_flag) return;
  const CMovedDumpFiles moved = MoveDumpFilesBesideBackup(dataDir, backup);
  for (const std::string& path : moved.paths) m_record.AddFile(path);
  if (const std::string note = MovedDumpFilesNote(moved, backup); !note.empty()) {
    Status(note);
    m_finishNote += (m_finishNote.empty() ? "" : "\n") + note;
  }
  if (moved.failed) Fail("Velmora's dump files were not moved beside the database backup.\n\n" + moved.failure);
}

void CInstallRun::DatabaseStep() {
  if (m_flag) AdoptEarlierBackups();
  const std::string live = DataDirectory(m_settings) + "/" + kDatabaseFileName;
  const bool velmoraRuns = m_flag && GetServiceState(kVelmoraServiceName) == SERVICE_RUNNING;
  if (velmoraRuns) PrepareRunningService();
  if (m_flag) {
    Status("Backing up Velmora database data file...");
    const std::string backup = BackupDirectory(m_settings) + "/" + DatabaseBackupName(std::time(nullptr));
    if (HasDatabaseToBackUp(live)) {
      // The backup directory is made on the first backup.
      TestDirectory(BackupDirectory(m_settings), BackupDirectory(m_settings) + " directory not created.", 0700);
      if (m_flag) BackupDatabase(live, backup);
      if (m_flag) {
        m_record.AddFile(backup);
        for (const std::string& old : RemoveOldDatabaseBackups(BackupDirectory(m_settings), m_settings.KeepBackups)) {
          m_record.RemoveFile(old);
        }
        // A database kept by the uninstall is replaced too: the operator
        // learns where it went.
        m_finishNote = DatabaseBackupNote(backup);
        Status(m_finishNote);
      }
    }
    if (m_flag && ReplacesDatabaseInUse(m_settings, live)) MoveDumpFiles(backup);
  }
  if (m_flag) {
    Status(std::string("Copying ") + kDatabaseFileName + " database data file...");
    // The service and the web host open it under the installation's account.
    if (ReplaceDatabaseFile(m_staging + "/" + kDatabaseFileName, live) &&
        GiveToInstallationAccount(DataDirectory(m_settings))) {
      m_record.AddFile(live);
      if (ReplacesDatabaseInUse(m_settings, live)) RenewTrackingLinkKey();
    } else {
      Fail("Velmora database data file not copied.");
    }
  }
  // Also after a failure: the service keeps counts again once it has
  // loaded the database that is there.
  if (velmoraRuns) {
    ReloadRunningService("Velmora Advertising Service did not take in the new database: restart it with the "
                         "service manager.");
  }
  m_ui.SetProgress(35);
  m_ui.SetProgress(40);
  if (m_flag) {
    Status("Copying Velmora Manager application file...");
    CopyStaged(kServiceManagerProgram, m_path + "/" + kServiceManagerProgram,
               "Velmora Manager application file not copied.");
  }
  if (m_flag) {
    Status("Copying Import Data application file...");
    CopyStaged(kImportProgram, m_path + "/" + kImportProgram, "Import Data application file not copied.");
  }
  m_ui.SetProgress(50);
  m_ui.SetProgress(55);
}

void CInstallRun::ExtensionsAndTemplatesStep() {
  auto copyExtension = [this](const std::string& relative) {
    if (!m_flag) return;
    const std::string name = fs::path(relative).filename().string();
    Status("Copying " + name + "...");
    TestDirectory(m_path + "/lib", m_path + "/lib directory not created.");
    CopyStaged(relative, m_path + "/" + relative, name + " not copied.");
  };
  copyExtension(kDeliveryExtension);
  if (m_flag) {
    const CWebFileGroup templates = DeliveryTemplates();
    TestDirectory(m_wwwDir + "/" + templates.folder, m_settings.WWWDir + "/" + templates.folder + " directory not created.");
    CopyGroup(templates);
  }
  m_ui.SetProgress(60);
  copyExtension(kCountingExtension);
}

void CInstallRun::AdministrationStep() {
  if (!m_flag) return;
  const std::string relative = kAdminExtension;
  const std::string name = fs::path(relative).filename().string();
  Status("Copying " + name + "...");
  CopyStaged(relative, m_path + "/" + relative, name + " not copied.");
  // The directory tests run even after a failure in this block; the copies
  // only while the flag is set.
  TestDirectory(m_wwwDir + "/Template/Admin", m_settings.WWWDir + "/Template/Admin directory not created.");
  TestDirectory(m_wwwDir + "/Help", m_settings.WWWDir + "/Help directory not created.");
  for (const CWebFileGroup& group : AdministrationFiles()) {
    TestDirectory(m_wwwDir + "/" + group.folder, m_settings.WWWDir + "/" + group.folder + " directory not created.");
    CopyGroup(group);
  }
}

// The demo inventory of the staged database shows these pictures.
void CInstallRun::DemoPicturesStep() {
  if (!m_flag) return;
  const CWebFileGroup pictures = DemoPictures();
  TestDirectory(m_wwwDir + "/" + pictures.folder, m_settings.WWWDir + "/" + pictures.folder + " directory not created.");
  CopyGroup(pictures);
}

void CInstallRun::DeleteStagingStep() {
  if (!m_flag) return;
  Status("Deleting temporary file(s)...");
  if (m_path.empty()) {
    Fail("The target directory name is empty.");
    return;
  }
  const std::vector<std::string> installationDirs{m_path};
  if (DeleteDirectoryTree(m_staging, m_ui, m_ui, installationDirs) != 1) {
    Fail("Failed to delete the directory '" + m_staging + "'.");
  }
}

bool CInstallRun::Run() {
  if (!m_record.Load()) m_ui.ShowMessage("The record of installed files " + m_record.RecordPath() + " cannot be read.");
  CreateUninstallEntry(m_registry, m_settings);
  WriteSettingsStep();
  DirectoriesStep();
  AccountStep();
  StampLogFolderStep();
  AccessStep();
  ProgramsStep();
  ServicesStep();
  DatabaseStep();
  ExtensionsAndTemplatesStep();
  AdministrationStep();
  DemoPicturesStep();
  m_ui.SetProgress(65);
  if (m_flag) {
    StartServiceStep(kWebServiceName, "Starting World Wide Web Publishing Service...",
                     "Failed to start World Wide Web Publishing Service.");
  }
  m_ui.SetProgress(70);
  if (m_flag) {
    Status("Creating web site...");
    if (ProvisionWebSite(m_registry, m_settings, &m_ui, m_ui) != 1) m_flag = false;
  }
  m_ui.SetProgress(85);
  if (m_flag) {
    StartServiceStep(kVelmoraServiceName, "Starting Velmora Advertising Service...",
                     "Failed to start Velmora Advertising Service.");
  }
  m_ui.SetProgress(90);
  DeleteStagingStep();
  m_ui.SetProgress(100);

  if (!m_path.empty() && !m_record.Save()) {
    m_ui.ShowMessage("The record of installed files " + m_record.RecordPath() + " was not written.");
  }
  m_ui.HideProgress();
  if (m_flag) {
    m_ui.ShowFinish(m_finishNote);
  } else {
    m_ui.ShowWarning(kInstallFailedText);
  }
  return m_flag;
}

}  // namespace

bool ChooseInstallationLogFolder(CSetupSettings* settings, std::string* told) {
  told->clear();
  const std::string requested = WithoutTrailingSlash(settings->LogDir);
  if (requested.empty()) return true;
  CInstalledFiles record(WithoutTrailingSlash(settings->Path));
  record.Load();
  settings->LogDir = InstallationLogFolder(requested, record.ListsDirectory(requested));
  const std::string account = InstallationAccount();
  const bool madeOrTaken = record.ListsDirectory(settings->LogDir);
  if (!InstallationAccountMayTake(settings->LogDir, madeOrTaken)) {
    *told = "The log directory " + settings->LogDir + " belongs to " + OwnerNameOf(settings->LogDir) +
            ", not to the account " + account + ": setup does not write there. Choose another log directory.";
    return false;
  }
  // Every installation runs under the account: another installation's
  // folder, or one a program of another writes, is the account's too. A
  // folder this installation made or took up earlier is its own but for
  // another's stamp.
  const CLogFolderUser other = OtherUserOfLogFolder(
      settings->LogDir, WithoutTrailingSlash(settings->Path),
      madeOrTaken ? CLogFolderCheck::kStamps : CLogFolderCheck::kFiles);
  if (other.kind != CLogFolderUser::Kind::kNone) {
    *told = LogFolderUseText(settings->LogDir, other) + ": setup does not write there. Choose another log directory.";
    return false;
  }
  if (settings->LogDir != requested) {
    *told = "The log directory " + requested + " belongs to " + OwnerNameOf(requested) + ", not to the account " +
            account + ": the logs go to " + settings->LogDir + ", a folder of the account's own.";
  }
  return true;
}

std::string StagingDirectory(const CSetupSettings& settings) {
  return WithoutTrailingSlash(settings.Path) + "/" + kStagingDirName;
}

std::string BackupDirectory(const CSetupSettings& settings) {
  return WithoutTrailingSlash(settings.Path) + "/" + kBackupDirName;
}

std::string DatabaseBackupNote(const std::string& backup) {
  return "The database data file that was installed before is kept as " + backup + ".";
}

std::string DatabaseBackupName(time_t when) { return "velmora" + LocalTimeStamp(when) + ".db"; }

std::vector<std::string> DatabaseBackupsIn(const std::string& dir) {
  std::vector<std::string> backups;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    const bool named = name.size() == 24 && name.rfind("velmora", 0) == 0 && name.ends_with(".db") &&
                       std::all_of(name.begin() + 7, name.begin() + 21, [](char c) { return c >= '0' && c <= '9'; });
    if (named && entry.is_regular_file(error)) backups.push_back(entry.path().string());
  }
  return backups;
}

std::vector<std::string> RemoveOldDatabaseBackups(const std::string& dir, uint32_t keep) {
  std::vector<std::string> backups = DatabaseBackupsIn(dir);
  std::vector<std::string> removed;
  if (keep == 0 || backups.size() <= keep) return removed;
  // The time stamp in the name orders them: oldest first.
  std::sort(backups.begin(), backups.end());
  for (size_t i = 0; i + keep < backups.size(); ++i) {
    // The counts that went with a backup go with it.
    for (const std::string& dumpFile : DumpFilesOfBackup(backups[i])) {
      if (unlink(dumpFile.c_str()) == 0) removed.push_back(dumpFile);
    }
    if (unlink(backups[i].c_str()) == 0) removed.push_back(backups[i]);
  }
  return removed;
}

bool RunInstall(CRegistry& registry, const CSetupSettings& settings, IInstallUi& ui) {
  CInstallRun run(registry, settings, ui);
  return run.Run();
}

}  // namespace velmora
