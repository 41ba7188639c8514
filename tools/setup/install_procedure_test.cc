// Parts of the installation that need no running system: the install
// manifest, the record of placed files and the backup names. The whole
// installation runs end to end in ombrel_install_test.cc.
#include "tools/setup/install_procedure.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/acl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/registry/registry.h"
#include "platform/rpc/rpc_loop_test_support.h"
#include "platform/rpc/rpc_name_service.h"
#include "platform/service/service_control.h"
#include "service/stats/dump_folder.h"
#include "shared/log/log_writer.h"
#include "shared/rpc/velmora_rpc_interface.h"
#include "tests/support/process_test_support.h"
#include "tools/installation/install_manifest.h"
#include "tools/installation/installed_files.h"
#include "tools/installation/service_helpers.h"
#include "tools/setup/backup_dump_files.h"
#include "tools/setup/crash_handler.h"
#include "tools/setup/installation_account.h"
#include "tools/setup/logon_page.h"
#include "tools/setup/service_reload.h"
#include "tools/setup/setup_command_line.h"
#include "tools/test_support/package_test_support.h"
#include "tools/test_support/setup_test_support.h"

namespace velmora {
namespace {

bool Lists(const std::vector<std::string>& files, const std::string& file) {
  return std::find(files.begin(), files.end(), file) != files.end();
}

TEST(InstallManifest, ListsTheBuiltFilesInTheirOrderAndNothingTheBuildLacks) {
  const std::vector<std::string> files = StagedFiles();
  EXPECT_EQ(files.front(), "bin/velmora");
  EXPECT_TRUE(Lists(files, "velmora.db"));
  EXPECT_TRUE(Lists(files, "lib/libadmin.so"));
  EXPECT_TRUE(Lists(files, "Template/Admin/English/Forms/Logon.htm"));
  EXPECT_TRUE(Lists(files, "Css/Ad.css"));
  EXPECT_TRUE(Lists(files, "demo/banner1.gif"));
  // Pictures and page parts no part of the system has are left out.
  EXPECT_FALSE(Lists(files, "Img/Exclama.gif"));
  EXPECT_FALSE(Lists(files, "Template/Admin/English/MsgBox.htm"));
  // The guide pages keep their order (not the alphabet's).
  const CWebFileGroup guide = AdministrationFiles()[1];
  ASSERT_GE(guide.names.size(), 13u);
  EXPECT_EQ(guide.names[2], "Step2.htm");
  EXPECT_EQ(guide.names[12], "Stat.htm");
}

// Records what the installation shows.
class CRecordingInstallUi : public IInstallUi {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void DispatchMessages() override {}
  void SetText(const std::string& text) override { texts.push_back(text); }
  void SetProgress(int) override {}
  void ShowWarning(const std::string& text) override { messages.push_back(text); }
  void HideProgress() override {}
  void ShowFinish(const std::string&) override {}

  std::vector<std::string> messages;
  std::vector<std::string> texts;
};

// Stages every file but `missing` (by default the service manager, which
// the installation then misses right after the database step). Every
// staged program only ends; the rest only has to be there.
void StageAllButTheServiceManager(const CTestMachineRoot& root, const std::string& missing = kServiceManagerProgram) {
  for (const std::string& file : StagedFiles()) {
    if (file == missing) continue;
    const std::string path = root.WriteFile("install/Temp/" + file, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // The record the service program makes of itself, which setup (as root)
  // then sets to run under the installation's account.
  ASSERT_EQ(InstallService(kVelmoraServiceName, kVelmoraServiceName, root.Path("install/bin/velmora"),
                           SERVICE_DEMAND_START),
            ScStatus::kOk);
}

// A staged program that is missing is named by what it is.
TEST(InstallProcedure, AMissingServiceManagerIsNamed) {
  CTestMachineRoot root;
  const CSetupSettings settings = InstallSettings(root);
  ASSERT_NO_FATAL_FAILURE(StageAllButTheServiceManager(root));
  CRegistry registry = CRegistry::ForMachineRoot();
  CRecordingInstallUi ui;

  EXPECT_FALSE(RunInstall(registry, settings, ui));

  EXPECT_TRUE(Lists(ui.texts, "Copying Velmora Manager application file..."));
  EXPECT_TRUE(Lists(ui.messages, "Velmora Manager application file not copied.")) << ::testing::PrintToString(ui.messages);
  EXPECT_FALSE(Lists(ui.messages, "Velmora Advertising Service not copied."));
  EXPECT_EQ(ui.messages.back(), kInstallFailedText);
}

// The programs copied with the service are each named when missing.
TEST(InstallProcedure, AMissingProgramBesideTheServiceIsNamed) {
  CTestMachineRoot root;
  const CSetupSettings settings = InstallSettings(root);
  ASSERT_NO_FATAL_FAILURE(StageAllButTheServiceManager(root, kWebHostProgram));
  CRegistry registry = CRegistry::ForMachineRoot();
  CRecordingInstallUi ui;

  EXPECT_FALSE(RunInstall(registry, settings, ui));

  EXPECT_TRUE(Lists(ui.messages, "Velmora Advertising Service not copied.\n\n" + root.Path("install/Temp/bin/webhost") +
                                     " was not copied to " + root.Path("install/bin/webhost") + "."))
      << ::testing::PrintToString(ui.messages);
}

// A database file the engine cannot read (its header damaged) is kept as
// it is, the operator told why, and the installation goes on.
TEST(InstallProcedure, ADatabaseTheEngineCannotReadIsBackedUpAsItIs) {
  CTestMachineRoot root;
  const CSetupSettings settings = InstallSettings(root);
  ASSERT_NO_FATAL_FAILURE(StageAllButTheServiceManager(root));
  const std::string damaged(8192, 'x');
  root.WriteFile("install/data/velmora.db", damaged);
  CRegistry registry = CRegistry::ForMachineRoot();
  CRecordingInstallUi ui;

  RunInstall(registry, settings, ui);

  const std::string backupDir = root.Path("install/BackUp");
  ASSERT_TRUE(std::filesystem::is_directory(backupDir));
  std::vector<std::string> backups;
  for (const auto& entry : std::filesystem::directory_iterator(backupDir)) backups.push_back(entry.path().string());
  ASSERT_EQ(backups.size(), 1u);
  std::ifstream in(backups[0], std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), damaged);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages[0], "The database data file could not be read as a database (" +
                                root.Path("install/data/velmora.db") + ": file is not a database), so it was backed "
                                "up as it is, to " + backups[0] + ".");
  // It went on: to the database copy, and to the step after it.
  EXPECT_TRUE(Lists(ui.messages, "Velmora Manager application file not copied.")) << ::testing::PrintToString(ui.messages);
}

// Each reinstall backs the whole database up: only the newest few backups
// stay, as many as KeepBackups says; files of other names stay too.
TEST(InstallProcedure, KeepsOnlyTheNewestDatabaseBackups) {
  const struct {
    const char* name;
    std::optional<uint32_t> keep;  // unset: the default
    size_t older;                  // backups there before
    size_t kept;                   // the older ones that stay
  } cases[] = {
      {"by default", std::nullopt, 6, kDefaultKeepBackups - 1},
      {"as set", 2, 3, 1},
      {"every one when set to 0", 0, 6, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTestMachineRoot root;
    CSetupSettings settings = InstallSettings(root);
    if (c.keep) settings.KeepBackups = *c.keep;
    ASSERT_NO_FATAL_FAILURE(StageAllButTheServiceManager(root));
    root.WriteFile("install/data/velmora.db", std::string(8192, 'x'));
    CInstalledFiles record(settings.Path);
    std::vector<std::string> older;
    for (size_t i = 0; i < c.older; ++i) {
      older.push_back(root.WriteFile("install/BackUp/velmora2020010" + std::to_string(i + 1) + "120000.db", "old"));
      record.AddFile(older.back());
    }
    ASSERT_TRUE(record.Save());
    const std::vector<std::string> others = {root.WriteFile("install/BackUp/velmora-before-upgrade.db", "mine"),
                                             root.WriteFile("install/BackUp/velmora20200101120000.db.txt", "notes")};
    CRegistry registry = CRegistry::ForMachineRoot();
    CRecordingInstallUi ui;

    RunInstall(registry, settings, ui);

    std::vector<std::string> backups;
    for (const auto& entry : std::filesystem::directory_iterator(root.Path("install/BackUp"))) {
      backups.push_back(entry.path().string());
    }
    std::sort(backups.begin(), backups.end());
    std::vector<std::string> expected(older.end() - static_cast<std::ptrdiff_t>(c.kept), older.end());
    expected.insert(expected.end(), others.begin(), others.end());
    ASSERT_EQ(backups.size(), expected.size() + 1) << ::testing::PrintToString(backups);
    const std::string made = backups.back();  // velmora<now>.db sorts last
    EXPECT_EQ(made.substr(0, made.size() - 17), root.Path("install/BackUp/velmora"));
    backups.pop_back();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(backups, expected);

    CInstalledFiles after(settings.Path);
    ASSERT_TRUE(after.Load());
    std::vector<std::string> listed;
    for (const CInstalledEntry& entry : after.Entries()) {
      if (entry.path.find("/BackUp/") != std::string::npos) listed.push_back(entry.path);
    }
    std::vector<std::string> listedExpected(older.end() - static_cast<std::ptrdiff_t>(c.kept), older.end());
    listedExpected.push_back(made);
    EXPECT_EQ(listed, listedExpected);
  }
}

// The counts a stop left in the dump files were taken for the database
// their folder names, or, in the data folder itself, for the database of
// the release that left them: a reinstall that replaces that database moves
// them beside its backup (one whose name is taken there under a new flush
// id), says so, records them, and a backup removed later takes them with
// it. A database the reinstall keeps (PostgreSQL) keeps them too.
TEST(InstallProcedure, TheDumpFilesGoWithTheBackupOfTheirDatabase) {
  const struct {
    const char* name;
    const char* provider;
    bool moved;
  } cases[] = {{"the SQLite file replaced", "SQLite", true}, {"a PostgreSQL database kept", "PostgreSQL", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTestMachineRoot root;
    CSetupSettings settings = InstallSettings(root);
    settings.Provider = c.provider;
    settings.KeepBackups = 1;
    ASSERT_NO_FATAL_FAILURE(StageAllButTheServiceManager(root));
    root.WriteFile("install/data/velmora.db", std::string(8192, 'x'));
    const std::string record(16, '\1');
    // The folder the service makes for the installation's database file.
    const CDumpFolder databaseFolder(root.Path("install/data"), "SQLite velmora.db");
    ASSERT_EQ(databaseFolder.Prepare(), 0);
    const std::string folder = databaseFolder.Path();
    const std::vector<std::string> dumps = {
        root.WriteFile("install/data/AdDump1.dat", record + record + record),
        root.WriteFile("install/data/AdDump3.dat.00000000000001af", record),
        folder + "/AdDump1.dat", folder + "/AdDump2.dat"};
    std::ofstream(dumps[2], std::ios::binary) << record;
    std::ofstream(dumps[3], std::ios::binary) << record + record;
    const std::string notADump = root.WriteFile("install/data/AdDump1.dat.bak", record);
    ASSERT_EQ(symlink(notADump.c_str(), root.Path("install/data/AdDump2.dat").c_str()), 0);
    // An earlier backup with its dump file, which KeepBackups 1 removes.
    const std::string older = root.WriteFile("install/BackUp/velmora20200101120000.db", "old");
    const std::string olderDump = root.WriteFile("install/BackUp/velmora20200101120000.db.AdDump1.dat", record);
    CRegistry registry = CRegistry::ForMachineRoot();
    CRecordingInstallUi ui;

    RunInstall(registry, settings, ui);

    std::vector<std::string> backups = DatabaseBackupsIn(root.Path("install/BackUp"));
    ASSERT_EQ(backups.size(), 1u);
    const std::string backup = backups[0];
    EXPECT_FALSE(std::filesystem::exists(older));
    EXPECT_FALSE(std::filesystem::exists(olderDump));
    EXPECT_TRUE(std::filesystem::exists(notADump));
    EXPECT_TRUE(std::filesystem::is_symlink(root.Path("install/data/AdDump2.dat")));
    const std::vector<std::string> besideBackup = DumpFilesOfBackup(backup);
    const std::string note = "The counts taken for the replaced database and not yet written into it (4 page views, "
                             "2 image loads, 1 click) went with its backup, as " + backup + ".AdDump*: to restore the "
                             "backup, put them back into the data folder without the backup's name before them.";
    if (!c.moved) {
      for (const std::string& dump : dumps) EXPECT_TRUE(std::filesystem::exists(dump)) << dump;
      EXPECT_TRUE(besideBackup.empty());
      EXPECT_FALSE(Lists(ui.texts, note));
      continue;
    }
    for (const std::string& dump : dumps) EXPECT_FALSE(std::filesystem::exists(dump)) << dump;
    ASSERT_EQ(besideBackup.size(), 4u) << ::testing::PrintToString(besideBackup);
    EXPECT_EQ(besideBackup[0], backup + ".AdDump1.dat");
    EXPECT_EQ(besideBackup[1].substr(0, backup.size() + 13), backup + ".AdDump1.dat.") << besideBackup[1];
    EXPECT_EQ(besideBackup[2], backup + ".AdDump2.dat");
    EXPECT_EQ(besideBackup[3], backup + ".AdDump3.dat.00000000000001af");
    EXPECT_TRUE(Lists(ui.texts, note)) << ::testing::PrintToString(ui.texts);
    CInstalledFiles after(settings.Path);
    ASSERT_TRUE(after.Load());
    std::vector<std::string> listed;
    for (const CInstalledEntry& entry : after.Entries()) {
      if (entry.path.find("/BackUp/") != std::string::npos) listed.push_back(entry.path);
    }
    std::vector<std::string> listedExpected{backup};
    listedExpected.insert(listedExpected.end(), besideBackup.begin(), besideBackup.end());
    std::sort(listed.begin() + 1, listed.end());
    EXPECT_EQ(listed, listedExpected);
  }
}

// A service left running that takes the reload's call and never answers
// holds the installation as long as SetupReloadSeconds says, and the
// operator is told so.
TEST(SetupReload, EndsBySetupReloadSecondsWhenTheServiceNeverAnswers) {
  CTestMachineRoot root;
  CSetupSettings settings = InstallSettings(root);
  settings.SetupReloadSeconds = 2;
  auto service = std::make_unique<rpc_testing::CScriptedService>();
  CRegistry store = NameServiceStore();
  ASSERT_EQ(NsExportBindings(store, kVelmoraRpcEntry, {LocalBinding(kVelmoraRpcLocalEndpoint)}), kRpcOk);
  auto reload = std::async(std::launch::async, [&] { return ReloadServiceData(settings, "Not reloaded."); });
  ASSERT_TRUE(WaitUntil([&] { return service->Pending(); }));
  auto connection = std::make_unique<rpc_testing::Fd>(service->Accept());
  rpc_testing::CScriptedService::Send(connection->get(), RpcFrameType::kAccepted, 0, 0, "");
  const auto requests = rpc_testing::CScriptedService::ReadRequests(connection->get(), 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first.opnum, rpc_proc::RpcReInitAllData::kOpnum);
  const bool ended = reload.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // A reload still waiting ends now, and finds no service to try again.
  connection.reset();
  service.reset();
  EXPECT_TRUE(ended) << "the reload waits for the service without end";
  EXPECT_EQ(reload.get(),
            "Not reloaded. It did not answer within 2 seconds (the setting SetupReloadSeconds); its reload may "
            "still end.");
}

TEST(InstalledFiles, AddsToTheRecordOfAnEarlierInstallWithoutRepeatingIt) {
  CTestMachineRoot root;
  CInstalledFiles first(root.Root());
  ASSERT_TRUE(first.Load());  // none yet
  first.AddDirectory(root.Path("data"));
  first.AddFile(root.Path("bin/velmora"));
  first.AddFile("/with\nline break");
  ASSERT_TRUE(first.Save());

  CInstalledFiles second(root.Root());
  ASSERT_TRUE(second.Load());
  second.AddFile(root.Path("bin/velmora"));
  second.AddFile(root.Path("lib/libadmin.so"));
  ASSERT_TRUE(second.Save());
  std::ifstream in(second.RecordPath());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "d " + root.Path("data") + "\nf " + root.Path("bin/velmora") + "\nf " +
                      root.Path("lib/libadmin.so") + "\n");
}

// The access list of `path` in its text form ("user::rwx\nuser:velmora:rwx\n...").
std::string AccessList(const std::string& path, acl_type_t type = ACL_TYPE_ACCESS) {
  acl_t acl = acl_get_file(path.c_str(), type);
  if (acl == nullptr) return "none";
  char* text = acl_to_text(acl, nullptr);
  std::string list = text != nullptr ? text : "";
  acl_free(text);
  acl_free(acl);
  return list;
}

uid_t OwnerOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_uid;
}

// The operator may name a log folder other programs write too, even
// /var/log: the installation takes none of it. Its logs go to a folder of
// the account's own in it; the folder's owner, access list (an entry the
// operator made for the account and the mask included) and files stay as
// they were, and the account can neither move nor change another's file.
TEST(InstallProcedure, AnExistingLogFolderOfOthersGetsAFolderOfTheAccountsOwnInIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the account and give it files";
  CTestMachineRoot root;
  CSetupSettings settings = InstallSettings(root);
  settings.LogDir = root.Path("var-log");
  const std::vector<std::string> files{"admin.log", "access.log", "syslog", "ad26121605.log", "access26121605.log"};
  for (const std::string& file : files) root.WriteFile("var-log/" + file, "line\n");
  const std::string logDir = settings.LogDir;
  std::filesystem::permissions(logDir, std::filesystem::perms(0755));
  CRecordingInstallUi ui;
  ASSERT_TRUE(EnsureInstallationAccount(ui));
  const passwd account = *getpwnam(kInstallationAccount);
  const std::string operatorsEntry = "u:" + std::string(kInstallationAccount) + ":r-x,m::r-x";
  ASSERT_EQ(RunProgram({"/usr/bin/setfacl", "-m", operatorsEntry, logDir}).exitCode, 0);
  const std::string accessList = AccessList(logDir);
  std::filesystem::create_directories(settings.Path);
  CRegistry registry = CRegistry::ForMachineRoot();

  std::string told;
  EXPECT_TRUE(ChooseInstallationLogFolder(&settings, &told));
  EXPECT_EQ(told, "The log directory " + logDir + " belongs to root, not to the account velmora: the logs go to " +
                      logDir + "/velmora, a folder of the account's own.");
  RunInstall(registry, settings, ui);  // nothing is staged: it ends after the account's step

  const std::string ownFolder = logDir + "/" + kInstallationAccount;
  std::string written;
  registry.ReadString(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Parameters", "LogDir", &written);
  EXPECT_EQ(written, ownFolder);
  EXPECT_EQ(OwnerOf(ownFolder), account.pw_uid);
  EXPECT_EQ(OwnerOf(logDir), 0u);
  EXPECT_EQ(AccessList(logDir), accessList);
  for (const std::string& file : files) EXPECT_EQ(OwnerOf(logDir + "/" + file), 0u) << file;
  EXPECT_FALSE(AsUser(account.pw_uid, account.pw_gid, [&] {
    return rename((logDir + "/access.log").c_str(), (ownFolder + "/x").c_str()) == 0;
  }));
  EXPECT_FALSE(AsUser(account.pw_uid, account.pw_gid, [&] { return unlink((logDir + "/ad26121605.log").c_str()) == 0; }));
  EXPECT_FALSE(AsUser(account.pw_uid, account.pw_gid, [&] { return open((logDir + "/new.log").c_str(), O_CREAT | O_WRONLY, 0600) >= 0; }));
  EXPECT_TRUE(AsUser(account.pw_uid, account.pw_gid, [&] {
    return open((ownFolder + "/ad26121606.log").c_str(), O_CREAT | O_WRONLY, 0600) >= 0;
  }));
  CInstalledFiles record(settings.Path);
  ASSERT_TRUE(record.Load());
  EXPECT_TRUE(record.ListsDirectory(ownFolder));
  EXPECT_FALSE(record.ListsDirectory(logDir));
}

// A reinstall gives the account its folders again (data/, run/, the log
// folder), which it owns already and may have filled: what it made there
// becomes its own, and nothing another name there leads to, a link or a
// second name of a file only root may change, is given.
TEST(InstallationAccount, GivesItsFoldersWithoutReachingWhatTheirNamesLeadTo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the account and give it files";
  CTestMachineRoot root;
  CRecordingInstallUi ui;
  ASSERT_TRUE(EnsureInstallationAccount(ui));
  const passwd account = *getpwnam(kInstallationAccount);
  const std::string secret = root.WriteFile("shadow", "root's own\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string untouched = OwnerModeAndBytes(secret);
  const std::string data = root.Path("install/data");
  const std::string log = root.Path("install/log");
  for (const std::string& folder : {data, log}) {
    const std::string made = root.WriteFile(folder.substr(root.Root().size() + 1) + "/deeper/ad26121605.log", "made");
    std::filesystem::create_symlink(secret, folder + "/ad26121606.log");
    // As a kernel without protected hard links lets the account do.
    std::filesystem::create_hard_link(secret, folder + "/ad26121607.log");
    root.WriteFile(folder.substr(root.Root().size() + 1) + "/ad26121608.log", "root's, made by setup");
  }

  EXPECT_TRUE(GiveToInstallationAccount(data));
  EXPECT_TRUE(GiveLogFolderToInstallationAccount(log, true));

  EXPECT_EQ(OwnerModeAndBytes(secret), untouched);
  for (const std::string& given : {data, data + "/deeper", data + "/deeper/ad26121605.log", data + "/ad26121608.log",
                                   log, log + "/ad26121608.log"}) {
    EXPECT_EQ(OwnerOf(given), account.pw_uid) << given;
  }
  // The log folder gives its hourly files only.
  EXPECT_EQ(OwnerOf(log + "/deeper"), 0u);
}

// A database at `path` whose table marker holds `text`, in the journal mode
// the services write in.
bool MakeDatabase(const std::string& path, const std::string& text) {
  sqlite3* db = nullptr;
  const std::string sql =
      "PRAGMA journal_mode = WAL; CREATE TABLE marker(text TEXT); INSERT INTO marker VALUES('" + text + "')";
  const bool made = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return made;
}

// The marker's text in the database at `path`, read as the file stands:
// no journal, no lock, nothing made beside it.
std::string MarkerOf(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  std::string text = "none";
  if (sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                      nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT text FROM marker", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return text;
}

// The account owns data/ and may put a link to a file only root may change
// under the database's name, its journals' or the name the new database is
// written under first, or take the database away; on a kernel without
// protected hard links, a second name of such a file too. A reinstall
// reaches nothing through them: the file keeps its owner, mode, bytes and
// single name, and the staged database is in place, the account's. A
// database that stayed is backed up; a link in its place is named to the
// operator, never read.
TEST(InstallProcedure, NeverFollowsTheAccountsLinksInTheDataFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the account and give it files";
  const struct {
    const char* name;
    std::vector<std::string> symlinks;  // in data/, each to root's file
    std::vector<std::string> names;     // in data/, each a second name of root's file
    bool takenAway;                     // the database removed by the account
    const char* backedUp;               // the backup's marker; nullptr: none made
    bool linkTold;                      // the operator told of a link under the database's name
  } cases[] = {
      {"the database's own name", {"velmora.db"}, {}, false, nullptr, true},
      {"the new file's name, the database taken away", {".velmora.db.new"}, {}, true, nullptr, false},
      {"its journals", {"velmora.db-wal", "velmora.db-shm"}, {}, false, "installed", false},
      {"its journals as second names", {}, {"velmora.db-wal", "velmora.db-shm"}, false, "installed", false},
  };
  CRecordingInstallUi accountUi;
  ASSERT_TRUE(EnsureInstallationAccount(accountUi));
  const passwd account = *getpwnam(kInstallationAccount);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTestMachineRoot root;
    const CSetupSettings settings = InstallSettings(root);
    ASSERT_NO_FATAL_FAILURE(StageAllButTheServiceManager(root));
    const std::string staged = root.Path("install/Temp/velmora.db");
    ASSERT_TRUE(std::filesystem::remove(staged));
    ASSERT_TRUE(MakeDatabase(staged, "staged"));
    // Root's own database, which a page copy would write into.
    const std::string secret = root.Path("shadow.db");
    ASSERT_TRUE(MakeDatabase(secret, "root"));
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string untouched = FileState(secret);
    const std::string data = root.Path("install/data");
    const std::string live = data + "/velmora.db";
    std::filesystem::create_directories(data);
    ASSERT_TRUE(MakeDatabase(live, "installed"));
    for (const std::string& given : {data, live}) {
      ASSERT_EQ(chown(given.c_str(), account.pw_uid, account.pw_gid), 0);
    }
    ASSERT_TRUE(AsUser(account.pw_uid, account.pw_gid, [&] {
      if (c.takenAway && unlink(live.c_str()) != 0) return false;
      for (const std::string& name : c.symlinks) {
        // In place of whatever is there, as the account can.
        const std::string link = data + "/" + name + ".link";
        if (symlink(secret.c_str(), link.c_str()) != 0 || rename(link.c_str(), (data + "/" + name).c_str()) != 0) {
          return false;
        }
      }
      return true;
    }));
    // As a kernel without protected hard links lets the account do.
    for (const std::string& name : c.names) std::filesystem::create_hard_link(secret, data + "/" + name);
    CRegistry registry = CRegistry::ForMachineRoot();
    CRecordingInstallUi ui;

    RunInstall(registry, settings, ui);

    EXPECT_EQ(FileState(secret), untouched);
    struct stat info {};
    ASSERT_EQ(lstat(live.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, account.pw_uid);
    EXPECT_EQ(MarkerOf(live), "staged");
    EXPECT_FALSE(Lists(ui.messages, "Velmora database data file not copied.")) << ::testing::PrintToString(ui.messages);
    EXPECT_EQ(Lists(ui.messages, live + " is a symbolic link, not a database data file: setup neither read nor backed "
                                        "it up, and puts the new database in its place."),
              c.linkTold)
        << ::testing::PrintToString(ui.messages);
    // It went on to the step after the database's.
    EXPECT_TRUE(Lists(ui.messages, "Velmora Manager application file not copied."))
        << ::testing::PrintToString(ui.messages);
    std::vector<std::string> backups;
    std::error_code none;
    for (const auto& entry : std::filesystem::directory_iterator(root.Path("install/BackUp"), none)) {
      backups.push_back(entry.path().string());
    }
    if (c.backedUp == nullptr) {
      EXPECT_TRUE(backups.empty()) << ::testing::PrintToString(backups);
    } else {
      ASSERT_EQ(backups.size(), 1u);
      EXPECT_EQ(MarkerOf(backups[0]), c.backedUp);
    }
  }
}

TEST(InstallationAccount, KnowsTheHourlyLogNamesOnly) {
  for (const char* name : {"ad26121605.log", "access26121605.log"}) EXPECT_TRUE(IsHourlyLogName(name)) << name;
  for (const char* name : {"admin.log", "adduser.log", "access.log", "ad2612160.log", "ad261216055.log",
                           "adxx121605.log", "access26121605.log.1", "syslog"}) {
    EXPECT_FALSE(IsHourlyLogName(name)) << name;
  }
}

// Settings that cannot make a working site are refused before any step:
// nothing is written, nothing made.
TEST(SetupCommandLine, RefusesSettingsThatCannotMakeAWorkingSiteBeforeAnyStep) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"a virtual directory without a site", {"--virtual-dir"}, "IP Address was not specified.\n"},
      {"an address for a virtual directory",
       {"--virtual-dir", "--ip-address", "127.0.0.1"},
       "IP Address was not specified: --ip-address is the address of a new web site; choose the site of a virtual "
       "directory with --site.\n"},
      {"a web directory holding the data", {"--new-site", "--ip-address", "127.0.0.1", "--www-dir", "INSTALL"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTestMachineRoot root;
    const std::string install = root.Path("install");
    CRegistry registry = CRegistry::ForMachineRoot();
    ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Parameters", "Path", install),
              RegStatus::kOk);
    root.WriteFile("install/Temp/velmora.db", "staged");
    std::vector<std::string> args{"--unattended", "--www-address", "http://127.0.0.1:1", "--log-dir",
                                  root.Path("install/log")};
    for (const std::string& arg : c.args) args.push_back(arg == "INSTALL" ? install : arg);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunSetupCommandLine(args, registry, out, err), 2);
    const std::string message = c.message.empty() ? "The web directory '" + install + "' holds the data directory '" +
                                                        install + "/data', whose database files it would serve to "
                                                        "anyone. Choose a web directory outside it.\n"
                                                  : c.message;
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
    EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Connection"),
              RegStatus::kNotFound);
    EXPECT_FALSE(std::filesystem::exists(root.Path("install/data")));
    EXPECT_FALSE(std::filesystem::exists(root.Path("install/log")));
  }
}

TEST(InstallNames, BackupsAreNamedByTheLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(DatabaseBackupName(1766055845), "velmora20251218110405.db");
}

TEST(LogonPage, OnlyWebAddressesReachTheBrowser) {
  // Run as root, the browser runs as the user who ran sudo.
  setenv("SUDO_UID", "65534", 1);
  setenv("SUDO_GID", "65534", 1);
  EXPECT_EQ(LogonPageAddress("http://ads.example.net/Velmora/"),
            "http://ads.example.net/Velmora/Admin.dll?Logon?LoginName=Administrator");
  for (const char* address : {"http://a/", "https://a/b"}) EXPECT_TRUE(IsWebAddress(address)) << address;
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "-d http://a", "http://a b", "http://a\nb", ""}) {
    EXPECT_FALSE(IsWebAddress(address)) << address;
  }
  // A refused address and an opener that fails are told once each.
  CRecordingUi ui;
  EXPECT_FALSE(OpenLogonPage("file:///etc", ui, "/bin/true"));
  EXPECT_FALSE(OpenLogonPage("http://a", ui, "/bin/false"));
  EXPECT_TRUE(OpenLogonPage("http://a", ui, "/bin/true"));
  EXPECT_EQ(ui.messages, (std::vector<std::string>(2, kLogonPageFailedText)));
}

// A browser never runs as root: as the user who ran sudo, or not at all
// (the address is shown instead).
TEST(LogonPage, AsRootTheBrowserRunsAsTheUserWhoRanSudo) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run a program as another user";
  CTestMachineRoot root;
  std::filesystem::permissions(root.Root(), std::filesystem::perms::all);
  const std::string noted = root.Path("noted");
  const std::string opener = root.WriteFile("opener.sh", "#!/bin/sh\nprintf '%s %s %s' \"$(id -u)\" \"$USER\" \"$1\" > " +
                                                               noted + "\n");
  std::filesystem::permissions(opener, std::filesystem::perms::all);

  setenv("SUDO_UID", "65534", 1);
  setenv("SUDO_GID", "65534", 1);
  CRecordingUi ui;
  EXPECT_TRUE(OpenLogonPage("http://ads.example", ui, opener));
  std::ifstream in(noted);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "65534 nobody http://ads.example/Admin.dll?Logon?LoginName=Administrator");

  std::filesystem::remove(noted);
  for (const char* sudoUid : {static_cast<const char*>(nullptr), "0"}) {
    if (sudoUid == nullptr) {
      unsetenv("SUDO_UID");
    } else {
      setenv("SUDO_UID", sudoUid, 1);
    }
    EXPECT_FALSE(OpenLogonPage("http://ads.example", ui, opener));
  }
  EXPECT_FALSE(std::filesystem::exists(noted));
  EXPECT_EQ(ui.messages, std::vector<std::string>(2, LogonPageAddressText(
                                                         "http://ads.example/Admin.dll?Logon?LoginName=Administrator")));
  unsetenv("SUDO_GID");
}

// A memory fault during the installation is logged and ends the process: it
// is never resumed.
TEST(CrashHandler, LogsAMemoryFaultAndEndsTheProcess) {
  CTestMachineRoot root;
  const std::string logDir = root.Path("log");
  EXPECT_EXIT(
      {
        SetLogDir(logDir);
        InstallCrashHandler();
        // A page that may not be touched.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
      },
      ::testing::ExitedWithCode(kCrashExitCode), "ExceptionCode: 11; ExceptionFlags: 2; ContextFlags: 0");
  std::string logged;
  for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
    std::ifstream in(entry.path());
    logged.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(logged.find("; ExceptionCode: 11; ExceptionFlags: 2; ContextFlags: 0\n"), std::string::npos) << logged;
}

// The fault handler writes as the log writer does. In the account's log
// folder, a link the account put under the hour's name reaches nothing of
// root's; installing the handler makes no file, and the hour's file stays
// one the account's programs append to.
TEST(CrashHandler, WritesIntoTheAccountsFolderAsTheLogWriterDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to log into another account's folder";
  CTestMachineRoot root;
  const passwd account = *getpwnam("nobody");
  const std::string logDir = root.Path("account-log");
  std::filesystem::create_directories(logDir);
  ASSERT_EQ(chown(logDir.c_str(), account.pw_uid, account.pw_gid), 0);
  const std::string secret = root.WriteFile("shadow", "root's own\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string untouched = OwnerModeAndBytes(secret);
  const auto fault = [&] {
    SetLogDir(logDir);
    InstallCrashHandler();
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  };
  const std::vector<std::string> hours = HourLogPaths(logDir);
  for (const std::string& hour : hours) {
    ASSERT_TRUE(AsUser(account.pw_uid, account.pw_gid, [&] { return symlink(secret.c_str(), hour.c_str()) == 0; }));
  }

  EXPECT_EXIT(fault(), ::testing::ExitedWithCode(kCrashExitCode), "ExceptionCode: 11");

  EXPECT_EQ(OwnerModeAndBytes(secret), untouched);
  for (const std::string& hour : hours) std::filesystem::remove(hour);
  EXPECT_EXIT(
      {
        SetLogDir(logDir);
        InstallCrashHandler();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::is_empty(logDir));
  ASSERT_TRUE(AsUser(account.pw_uid, account.pw_gid, [&] {
    const int fd = open(hours[0].c_str(), O_WRONLY | O_APPEND | O_CREAT, 0640);
    return fd >= 0 && write(fd, "the account's line\n", 19) == 19;
  }));
  EXPECT_EXIT(fault(), ::testing::ExitedWithCode(kCrashExitCode), "ExceptionCode: 11");
  std::string logged;
  for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
    EXPECT_EQ(OwnerOf(entry.path().string()), account.pw_uid) << entry.path();
    logged += ReadFile(entry.path().string());
  }
  EXPECT_NE(logged.find("the account's line\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("; ExceptionCode: 11; ExceptionFlags: 2; ContextFlags: 0\n"), std::string::npos) << logged;
}

}  // namespace
}  // namespace velmora
