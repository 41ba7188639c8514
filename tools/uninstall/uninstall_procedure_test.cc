// The uninstallation against a machine root of the test's own: a real
// settings store, service records, web site records and files placed as
// setup records them. The services are not running here; the whole system
// is installed and removed end to end in quiddle_uninstall_test.cc.
#include "tools/uninstall/uninstall_procedure.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/rpc/rpc_name_service.h"
#include "platform/service/service_control.h"
#include "service/host/service_registration.h"
#include "shared/settings/settings_keys.h"
#include "tests/support/process_test_support.h"
#include "tools/installation/install_manifest.h"
#include "tools/installation/installed_files.h"
#include "tools/installation/service_helpers.h"
#include "tools/installation/web_site_provisioning.h"
#include "tools/installation/web_site_records.h"
#include "tools/test_support/setup_test_support.h"
#include "tools/uninstall/installed_files_removal.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr RegHive kHive = RegHive::kLocalMachine;
constexpr const char* kFolder = "Acme Ads";
constexpr const char* kUninstallEntry = "SYSTEM\\Velmora\\Uninstall\\Acme Ads";

// Records what the run shows and answers its questions as told: Yes unless
// an answer for the question (or, for a directory, for its path) is given.
class CScriptedUninstallUi : public IUninstallUi {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void DispatchMessages() override {}
  void SetText(const std::string& text) override { texts.push_back(text); }
  void SetProgress(int position) override { progress.push_back(position); }
  CUninstallAnswer Ask(CUninstallQuestion question, const std::string& text) override {
    questions.push_back(text);
    for (const auto& [part, answer] : answers) {
      if (text.find(part) != std::string::npos) return answer;
    }
    (void)question;
    return CUninstallAnswer::kYes;
  }
  void HideProgress() override { hidden = true; }
  void ShowInformation(const std::string& text) override { closing = text; }
  void ShowWarning(const std::string& text) override { closing = text; }

  std::map<std::string, CUninstallAnswer> answers;  // by a part of the question
  std::vector<std::string> messages;
  std::vector<std::string> texts;
  std::vector<std::string> questions;
  std::vector<int> progress;
  std::string closing;
  bool hidden = false;
};

class UninstallProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_root.Path("install");
    m_logDir = m_root.Path("logs");
    m_wwwDir = m_root.Path("www");
    ASSERT_EQ(m_registry.WriteString(kHive, kParametersKey, "FolderName", kFolder), RegStatus::kOk);
    m_registry.WriteString(kHive, kParametersKey, "IPAddress", "127.0.0.1");
    m_registry.WriteString(kHive, kParametersKey, "Path", m_path);
    m_registry.WriteString(kHive, kParametersKey, "LogDir", m_logDir);
    m_registry.WriteString(kHive, kParametersKey, "WWWDir", m_wwwDir);
    m_registry.WriteDword(kHive, kParametersKey, "TCPPort", 8080);
    m_registry.WriteString(kHive, kConnectionKey, "Provider", "sqlite");
    m_registry.WriteString(kHive, kUninstallEntry, "UninstallString", m_path + "/bin/quiddle");
    // An entry of another product stays.
    m_registry.WriteString(kHive, "SYSTEM\\Velmora\\Uninstall\\Other", "UninstallString", "/bin/true");
    m_registry.WriteString(kHive, "SOFTWARE\\Quorvel\\Other", "Kept", "1");
    ASSERT_EQ(InstallService(kVelmoraServiceName, "", m_path + "/bin/velmora", SERVICE_DEMAND_START), ScStatus::kOk);

    CSetupSettings settings;
    settings.Path = m_path;
    settings.WWWDir = m_wwwDir;
    settings.IPAddress = "127.0.0.1";
    settings.TCPPort = 8080;
    settings.ImageSource = "http://127.0.0.1:8080";
    fs::create_directories(m_wwwDir);
    CRecordingUi ui;
    ASSERT_EQ(ProvisionWebSite(m_registry, settings, nullptr, ui), 1);

    // What setup placed, recorded as setup records it.
    CInstalledFiles record(m_path);
    for (const std::string& dir : {m_path + "/bin", m_path + "/data", m_path + "/BackUp", m_logDir, m_wwwDir,
                                   m_wwwDir + "/Template", m_wwwDir + "/Template/Admin"}) {
      fs::create_directories(dir);
      record.AddDirectory(dir);
    }
    for (const char* file : {"install/bin/velmora", "install/bin/quiddle", "install/data/velmora.db",
                                    "install/BackUp/velmora20261214100000.db", "www/Template/IFrame.htm",
                                    "www/Template/Admin/Logon.htm"}) {
      record.AddFile(m_root.WriteFile(file, "placed"));
    }
    // A recorded file an operator has since swapped for a link to his own.
    m_root.WriteFile("elsewhere/own.htm", "own");
    fs::create_symlink(m_root.Path("elsewhere/own.htm"), m_wwwDir + "/Template/Link.htm");
    record.AddFile(m_wwwDir + "/Template/Link.htm");
    // The boot unit, which lies outside the installation's directories.
    record.AddFile(m_root.WriteFile("units/velmora-boot.service", "[Unit]\n"));
    ASSERT_TRUE(record.Save());
    // What the running system and the operator added.
    m_root.WriteFile("install/data/velmora.db-wal", "wal");
    m_root.WriteFile("logs/ad26121410.log", "log");
    m_root.WriteFile("install/notes.txt", "operator");
    m_root.WriteFile("www/Template/Own.htm", "operator");
  }

  bool Run() { return RunUninstall(m_registry, m_ui); }
  bool Exists(const std::string& relative) const { return fs::exists(fs::symlink_status(m_root.Path(relative))); }
  size_t Sites() {
    std::vector<CWebSiteEntry> sites;
    ListWebSites(m_registry, &sites);
    return sites.size();
  }

  CTestMachineRoot m_root;
  CRegistry m_registry = CRegistry::ForMachineRoot();
  CScriptedUninstallUi m_ui;
  std::string m_path;
  std::string m_logDir;
  std::string m_wwwDir;
};

TEST_F(UninstallProcedureTest, RemovesWhatSetupPlacedAndLeavesWhatOthersAdded) {
  m_ui.answers["World Wide Web"] = CUninstallAnswer::kNo;  // no web service here

  ASSERT_TRUE(Run()) << testing::PrintToString(m_ui.messages);

  EXPECT_EQ(m_ui.closing, kUninstallDoneText);
  EXPECT_TRUE(m_ui.hidden);
  EXPECT_EQ(m_ui.progress, (std::vector<int>{0, 10, 15, 20, 25, 30, 40, 50, 60, 70, 100}));
  for (const char* gone : {"install/bin", "install/data", "install/BackUp", "install/install.manifest",
                           "logs", "www/Template/Admin", "www/Template/IFrame.htm", "www/Template/Link.htm",
                           "units/velmora-boot.service"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  // The operator's files and the directories that hold them stay; the link
  // was removed as a link.
  for (const char* kept : {"install/notes.txt", "www/Template/Own.htm", "elsewhere/own.htm"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  EXPECT_EQ(Sites(), 0u);
  ServiceConfig config;
  EXPECT_EQ(QueryServiceConfig(kVelmoraServiceName, &config), ScStatus::kServiceDoesNotExist);
  EXPECT_EQ(m_registry.KeyExists(kHive, "SOFTWARE\\Quorvel\\Velmora"), RegStatus::kNotFound);
  EXPECT_EQ(m_registry.KeyExists(kHive, kUninstallEntry), RegStatus::kNotFound);
  EXPECT_EQ(m_registry.KeyExists(kHive, "SOFTWARE\\Quorvel\\Other"), RegStatus::kOk);
  EXPECT_EQ(m_registry.KeyExists(kHive, "SYSTEM\\Velmora\\Uninstall\\Other"), RegStatus::kOk);
}

TEST_F(UninstallProcedureTest, KeepsTheDataAndEveryDirectoryAnsweredNo) {
  m_ui.answers["World Wide Web"] = CUninstallAnswer::kNo;
  m_ui.answers["database directory"] = CUninstallAnswer::kNo;
  m_ui.answers["'" + m_wwwDir + "'"] = CUninstallAnswer::kCancel;

  ASSERT_TRUE(Run()) << testing::PrintToString(m_ui.messages);

  for (const char* kept : {"install/data/velmora.db", "install/data/velmora.db-wal",
                           "install/BackUp/velmora20261214100000.db", "logs/ad26121410.log",
                           "www/Template/IFrame.htm", "www/Template/Admin/Logon.htm"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  // The log files stay with the data, and so does their folder: the run
  // does not ask to delete it.
  for (const std::string& question : m_ui.questions) EXPECT_EQ(question.find(m_logDir), std::string::npos) << question;
  EXPECT_FALSE(Exists("install/bin"));
  EXPECT_FALSE(Exists("install/install.manifest"));
  EXPECT_EQ(m_registry.KeyExists(kHive, kUninstallEntry), RegStatus::kNotFound);
}

// Only what setup made goes: a log folder that was there before stays, and
// so do the operator's files among the backups. In a folder setup only
// gave the account access to, the account's log files go and those of the
// same name another program keeps there stay.
TEST_F(UninstallProcedureTest, LeavesWhatSetupDidNotMake) {
  m_ui.answers["World Wide Web"] = CUninstallAnswer::kNo;
  const std::string record = m_path + "/" + kInstallManifestName;
  std::string text;
  std::getline(std::ifstream(record), text, '\0');
  const std::string made = "d " + m_logDir + "\n";
  ASSERT_NE(text.find(made), std::string::npos);
  text.replace(text.find(made), made.size(), "a " + m_logDir + "\n");
  std::ofstream(record) << text;
  m_root.WriteFile("install/BackUp/operator-notes.txt", "operator");
  const passwd* account = getpwnam(kInstallationAccount);
  const std::string accountsLog = m_root.WriteFile("logs/ad26121411.log", "account's");
  if (account != nullptr) {
    ASSERT_EQ(chown(accountsLog.c_str(), account->pw_uid, account->pw_gid), 0);
  }

  ASSERT_TRUE(Run()) << testing::PrintToString(m_ui.messages);

  EXPECT_TRUE(Exists("logs/ad26121410.log"));  // not the account's
  EXPECT_EQ(Exists("logs/ad26121411.log"), account == nullptr);
  EXPECT_TRUE(Exists("install/BackUp/operator-notes.txt"));
  EXPECT_FALSE(Exists("install/BackUp/velmora20261214100000.db"));
  EXPECT_FALSE(Exists("install/data"));
}

// A log folder the settings name that setup neither made nor took over
// (one it refused as another account's) is another program's: every file
// in it stays, those named as the system names its own too, and the run
// does not ask to delete it.
TEST_F(UninstallProcedureTest, LeavesEveryFileOfALogFolderSetupDidNotMake) {
  m_ui.answers["World Wide Web"] = CUninstallAnswer::kNo;
  const std::string othersLog = m_root.Path("others-log");
  m_registry.WriteString(kHive, kParametersKey, "LogDir", othersLog);
  const std::vector<std::string> files{"ad26121410.log", "access26121410.log", "Velmora.out", "W3SVC.out"};
  for (const std::string& file : files) m_root.WriteFile("others-log/" + file, "another program's");

  ASSERT_TRUE(Run()) << testing::PrintToString(m_ui.messages);

  EXPECT_EQ(m_ui.closing, kUninstallDoneText);
  for (const std::string& file : files) EXPECT_TRUE(Exists("others-log/" + file)) << file;
  for (const std::string& question : m_ui.questions) EXPECT_EQ(question.find(othersLog), std::string::npos) << question;
}

// An installation that failed before its services and its site were made,
// with what the first stage staged and what the system left running before:
// all of it goes.
TEST_F(UninstallProcedureTest, AnInstallationThatFailedHalfWayIsRemovedWhole) {
  m_ui.answers["World Wide Web"] = CUninstallAnswer::kNo;
  UninstallService(kVelmoraServiceName);
  m_registry.WriteDword(kHive, kParametersKey, "TCPPort", 8081);  // no site bound
  m_registry.WriteString(RegHive::kClassesRoot, kAppIdExeKey, "AppID", "{x}");
  for (const char* left : {"install/Temp/bin/quiddle", "install/Temp/velmora.db", "run/Velmora.lock",
                           "run/W3SVC.lock", "log/access26121410.log", "log/W3SVC.out", "log/Velmora.out"}) {
    m_root.WriteFile(left, "left");
  }
  // The name-service store the service exported into and left empty.
  CRegistry nameService = NameServiceStore();
  nameService.WriteString(kHive, kNameServiceKey, "/.:/Velmora", "ncalrpc:Velmora");
  nameService.DeleteValue(kHive, kNameServiceKey, "/.:/Velmora");

  ASSERT_TRUE(Run()) << testing::PrintToString(m_ui.messages);

  EXPECT_EQ(m_ui.closing, kUninstallDoneText);
  for (const char* gone : {"install/Temp", "run", "log", "install/bin"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  EXPECT_EQ(m_registry.KeyExists(RegHive::kClassesRoot, kAppIdExeKey), RegStatus::kNotFound);
  EXPECT_EQ(m_registry.KeyExists(kHive, "SOFTWARE\\Quorvel\\Velmora"), RegStatus::kNotFound);
}

// The account owns run/ and may put anything under the names of the locks
// there: a link to a file only root may change, or a folder of its own.
// The run reaches nothing through a link and removes it as a link. What it
// cannot remove it names and goes on with the rest, keeping its settings,
// its record and the uninstall program, so that it can run again; once the
// operator has taken that away, the next run removes the rest.
TEST_F(UninstallProcedureTest, GoesOnPastWhatItCannotRemoveAndFinishesWhenRunAgain) {
  m_ui.answers["World Wide Web"] = CUninstallAnswer::kNo;
  const std::string secret = m_root.WriteFile("shadow", "root's own\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string untouched = OwnerModeAndBytes(secret);
  // The name-service store the service exported into and left empty.
  CRegistry nameService = NameServiceStore();
  nameService.WriteString(kHive, kNameServiceKey, "/.:/Velmora", "ncalrpc:Velmora");
  nameService.DeleteValue(kHive, kNameServiceKey, "/.:/Velmora");
  for (const char* lock : {"run/Velmora.lock", "run/nameservice.lock"}) {
    fs::remove(m_root.Path(lock));
    fs::create_symlink(secret, m_root.Path(lock));
  }
  m_root.WriteFile("run/W3SVC.lock/held", "the account's");

  EXPECT_FALSE(Run());

  EXPECT_EQ(OwnerModeAndBytes(secret), untouched);
  EXPECT_EQ(m_ui.closing, kUninstallFailedText);
  ASSERT_FALSE(m_ui.messages.empty());
  EXPECT_EQ(m_ui.messages.back(), UninstallLeftText({m_root.Path("run/W3SVC.lock")}, m_path + "/bin/quiddle"));
  for (const char* gone : {"install/bin/velmora", "install/data", "www/Template/Admin", "logs",
                           "units/velmora-boot.service", "run/Velmora.lock", "run/nameservice",
                           "run/nameservice.lock"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  EXPECT_EQ(Sites(), 0u);
  ServiceConfig config;
  EXPECT_EQ(QueryServiceConfig(kVelmoraServiceName, &config), ScStatus::kServiceDoesNotExist);
  for (const char* kept : {"install/bin/quiddle", "install/install.manifest", "run/W3SVC.lock/held"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  EXPECT_EQ(m_registry.KeyExists(kHive, kParametersKey), RegStatus::kOk);
  EXPECT_EQ(m_registry.KeyExists(kHive, kUninstallEntry), RegStatus::kOk);

  fs::remove_all(m_root.Path("run/W3SVC.lock"));
  CScriptedUninstallUi again;
  again.answers = m_ui.answers;
  EXPECT_TRUE(RunUninstall(m_registry, again)) << testing::PrintToString(again.messages);

  EXPECT_EQ(again.closing, kUninstallDoneText);
  for (const char* gone : {"install/bin", "install/install.manifest", "run"}) EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_EQ(m_registry.KeyExists(kHive, "SOFTWARE\\Quorvel\\Velmora"), RegStatus::kNotFound);
  EXPECT_EQ(m_registry.KeyExists(kHive, kUninstallEntry), RegStatus::kNotFound);
  EXPECT_EQ(OwnerModeAndBytes(secret), untouched);
}

struct CFailureCase {
  const char* name;
  void (*arrange)(CRegistry& registry);
  const char* message;
};

void PrintTo(const CFailureCase& c, std::ostream* out) { *out << c.name; }

// What a setup refused or left before its first step leaves: the staged
// payload, Path, FolderName and the uninstall entry, and no other setting.
// All of it goes.
TEST(UninstallHalfMade, RemovesWhatTheFirstStageLeftWhateverValuesItLacks) {
  CTestMachineRoot root;
  CRegistry registry = CRegistry::ForMachineRoot();
  const std::string path = root.Path("install");
  ASSERT_EQ(registry.WriteString(kHive, kParametersKey, "Path", path), RegStatus::kOk);
  registry.WriteString(kHive, kParametersKey, "FolderName", kFolder);
  registry.WriteString(kHive, kUninstallEntry, "UninstallString", path + "/Temp/bin/quiddle");
  root.WriteFile("install/Temp/bin/quiddle", "staged");
  root.WriteFile("install/Temp/velmora.db", "staged");
  CScriptedUninstallUi ui;
  ui.answers["World Wide Web"] = CUninstallAnswer::kNo;

  EXPECT_TRUE(RunUninstall(registry, ui)) << ::testing::PrintToString(ui.messages);

  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
  EXPECT_EQ(ui.closing, kUninstallDoneText);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(registry.KeyExists(kHive, "SOFTWARE\\Quorvel\\Velmora"), RegStatus::kNotFound);
  EXPECT_EQ(registry.KeyExists(kHive, kUninstallEntry), RegStatus::kNotFound);
}

class UninstallFailureTest : public UninstallProcedureTest, public ::testing::WithParamInterface<CFailureCase> {};

// Each of these ends the run before anything is removed.
TEST_P(UninstallFailureTest, RemovesNothing) {
  m_ui.answers["World Wide Web"] = CUninstallAnswer::kNo;
  GetParam().arrange(m_registry);

  EXPECT_FALSE(Run());

  ASSERT_FALSE(m_ui.messages.empty());
  EXPECT_EQ(m_ui.messages.back(), GetParam().message);
  EXPECT_EQ(m_ui.closing, kUninstallFailedText);
  EXPECT_LE(m_ui.questions.size(), 1u);  // no deletion was asked for
  EXPECT_TRUE(Exists("install/bin/velmora"));
  EXPECT_TRUE(Exists("install/install.manifest"));
  EXPECT_EQ(m_registry.KeyExists(kHive, kUninstallEntry), RegStatus::kOk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallFailureTest,
    ::testing::Values(
        CFailureCase{"NoSettings", [](CRegistry& r) { r.DeleteKeyTree(kHive, kParametersKey); },
                     "Registry key 'SOFTWARE\\Quorvel\\Velmora\\Parameters' does not exists in the registry."},
        CFailureCase{"NoPath", [](CRegistry& r) { r.DeleteValue(kHive, kParametersKey, "Path"); },
                     "Parameter 'Path' does not exists in the registry."},
        CFailureCase{"PathTooLong",
                     [](CRegistry& r) { r.WriteString(kHive, kParametersKey, "Path", "/" + std::string(4095, 'a')); },
                     "Parameter 'Path' does not exists in the registry."},
        CFailureCase{"VirtualDirectoryUnnamed", [](CRegistry& r) { r.WriteDword(kHive, kParametersKey, "IsVirtualDir", 1); },
                     "Parameter 'VirtualDirName' does not exists in the registry."}),
    [](const ::testing::TestParamInfo<CFailureCase>& info) { return std::string(info.param.name); });

TEST(InstalledFilesRemoval, ComparesWrittenPaths) {
  EXPECT_TRUE(IsPathAtOrBelow("/a/b", "/a/b/"));
  EXPECT_TRUE(IsPathAtOrBelow("/a/b/c", "/a/b"));
  EXPECT_FALSE(IsPathAtOrBelow("/a/bc", "/a/b"));
  EXPECT_FALSE(IsPathAtOrBelow("/a/b/../c", "/a/b"));
  EXPECT_FALSE(IsPathAtOrBelow("a/b", "a"));
}

}  // namespace
}  // namespace velmora
