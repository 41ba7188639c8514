// The removal end to end: the package is made and installed unattended into
// a machine root of the test's own, the system runs (or its installation
// failed half way), and the program the uninstall entry names removes it
// unattended. Afterwards nothing of the system runs or listens, its services
// and site records are gone, files the operator added beside the
// installation are still there, and the data directory is kept or removed
// as answered; with the data removed, nothing else of the installation is
// left. A web service the operator keeps running keeps what it runs from.
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "platform/web/web_service.h"
#include "tests/support/process_test_support.h"
#include "tools/installation/service_helpers.h"
#include "tools/installation/web_site_records.h"
#include "tools/test_support/installed_package_test_support.h"
#include "tools/test_support/package_test_support.h"
#include "tools/test_support/setup_test_support.h"
#include "tools/uninstall/uninstall_procedure.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The processes whose program lies below `dir` (a deleted program included).
std::vector<std::string> ProcessesRunningFrom(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const std::string program = fs::read_symlink(entry.path() / "exe", error).string();
    if (!error && program.rfind(dir + "/", 0) == 0) found.push_back(pid + " " + program);
  }
  return found;
}

bool SomeoneListensOn(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Every file, directory and link below `dir`, relative to it, sorted.
std::vector<std::string> EntriesBelow(const std::string& dir) {
  std::vector<std::string> entries;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(dir, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    entries.push_back(fs::relative(it->path(), dir).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Nothing of the installation runs, and the settings store holds none of
// its records.
void ExpectNothingOfTheSystemLeft(const std::string& install) {
  EXPECT_TRUE(ProcessesRunningFrom(install).empty()) << testing::PrintToString(ProcessesRunningFrom(install));
  CRegistry registry = CRegistry::ForMachineRoot();
  std::vector<CWebSiteEntry> sites;
  ListWebSites(registry, &sites);
  EXPECT_TRUE(sites.empty());
  ServiceConfig config;
  EXPECT_EQ(QueryServiceConfig(kVelmoraServiceName, &config), ScStatus::kServiceDoesNotExist);
  EXPECT_EQ(QueryServiceConfig(kWebServiceName, &config), ScStatus::kServiceDoesNotExist);
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora"), RegStatus::kNotFound);
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SYSTEM\\Velmora\\Uninstall\\Quorvel Tarnwick"),
            RegStatus::kNotFound);
}

// The program the uninstall entry names, as the desktop would run it.
std::string UninstallProgram() {
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string program;
  registry.ReadString(RegHive::kLocalMachine, "SYSTEM\\Velmora\\Uninstall\\Quorvel Tarnwick", "UninstallString",
                      &program);
  return program;
}

std::vector<std::string> Sockets(const std::string& dir) {
  std::vector<std::string> sockets;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    if (entry.is_socket()) sockets.push_back(entry.path().string());
  }
  return sockets;
}

struct CAnswer {
  const char* option;
  bool dataKept;
};

void PrintTo(const CAnswer& answer, std::ostream* out) { *out << answer.option; }

// Answers No to stopping the web service (Yes once `keepWebService` is
// cleared), Yes to everything else.
class CKeepingWebServiceUi : public IUninstallUi {
 public:
  void ShowMessage(const std::string& text) override { ADD_FAILURE() << text; }
  void DispatchMessages() override {}
  void SetText(const std::string&) override {}
  void SetProgress(int) override {}
  CUninstallAnswer Ask(CUninstallQuestion question, const std::string&) override {
    return question == CUninstallQuestion::kStopWebService && keepWebService ? CUninstallAnswer::kNo
                                                                              : CUninstallAnswer::kYes;
  }
  void HideProgress() override {}
  void ShowInformation(const std::string& text) override { closing = text; }
  void ShowWarning(const std::string& text) override { closing = text; }

  std::string closing;
  bool keepWebService = true;
};

// The system installed; whatever a failed removal leaves running goes down
// with the test.
template <typename Base = ::testing::Test>
class CInstalledSystemTest : public CInstalledPackageTest<Base> {
 protected:
  void SetUp() override {
    CInstalledPackageTest<Base>::SetUp();
    if (this->HasFatalFailure()) return;
    const CRun install = this->FirstInstall();
    ASSERT_EQ(install.exitCode, 0) << install.output;
  }
};

using QuiddleUninstallTest = CInstalledSystemTest<::testing::TestWithParam<CAnswer>>;
using QuiddleKeepingTheWebServiceTest = CInstalledSystemTest<>;

TEST_P(QuiddleUninstallTest, RemovesTheRunningSystemAndLeavesTheOperatorsFiles) {
  ASSERT_EQ(GetServiceState(kVelmoraServiceName), SERVICE_RUNNING);
  ASSERT_TRUE(SomeoneListensOn(m_port));
  ASSERT_FALSE(Sockets(Installed("run")).empty());
  // Files the operator keeps beside the installation.
  const CTestMachineRoot& root = m_root;
  root.WriteFile("install/notes.txt", "operator");
  root.WriteFile("install/web/Template/Own.htm", "operator");
  root.WriteFile("install/bin/own-script.sh", "operator");
  const std::string uninstall = UninstallProgram();
  ASSERT_EQ(uninstall, Installed("bin/quiddle"));

  const CRun run = RunProgram({uninstall, "--unattended", GetParam().option});

  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Uninstallation completed successfully."), std::string::npos) << run.output;
  if (!GetParam().dataKept) {
    // Read before anything here opens the settings store again.
    EXPECT_EQ(EntriesBelow(m_install), (std::vector<std::string>{"bin", "bin/own-script.sh", "notes.txt", "web",
                                                                 "web/Template", "web/Template/Own.htm"}));
  }
  EXPECT_FALSE(SomeoneListensOn(m_port));
  EXPECT_TRUE(Sockets(Installed("run")).empty()) << testing::PrintToString(Sockets(Installed("run")));
  ExpectNothingOfTheSystemLeft(m_install);

  for (const char* gone : {"bin/velmora", "bin/webhost", "bin/quiddle", "bin/harrowin", "lib", "web/Template/Admin",
                           "web/Css", "install.manifest"}) {
    EXPECT_FALSE(fs::exists(Installed(gone))) << gone;
  }
  for (const char* kept : {"notes.txt", "web/Template/Own.htm", "bin/own-script.sh"}) {
    EXPECT_TRUE(fs::exists(Installed(kept))) << kept;
  }
  EXPECT_EQ(fs::exists(Installed("data/velmora.db")), GetParam().dataKept);
  EXPECT_EQ(fs::exists(Installed("data")), GetParam().dataKept);
}

// The web service kept running at the operator's word is neither stopped
// nor started again and goes on serving its site from what it runs from;
// the run says the uninstallation is incomplete, and running it again
// removes the rest.
TEST_F(QuiddleKeepingTheWebServiceTest, AWebServiceKeptRunningKeepsWhatItRunsFrom) {
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string wwwDir;
  ASSERT_EQ(registry.ReadString(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Parameters", "WWWDir", &wwwDir),
            RegStatus::kOk);
  ServiceStatus before;
  ASSERT_EQ(QueryServiceStatus(kWebServiceName, &before), ScStatus::kOk);
  CKeepingWebServiceUi ui;

  EXPECT_FALSE(RunUninstall(registry, ui));

  EXPECT_EQ(ui.closing, UninstallIncompleteText(Installed("bin/webhost"), wwwDir, Installed("bin/quiddle")));
  ServiceStatus after;
  ASSERT_EQ(QueryServiceStatus(kWebServiceName, &after), ScStatus::kOk);
  EXPECT_EQ(after.currentState, static_cast<uint32_t>(SERVICE_RUNNING));
  EXPECT_EQ(after.processId, before.processId);  // never restarted
  EXPECT_TRUE(SomeoneListensOn(m_port));
  std::vector<CWebSiteEntry> sites;
  ListWebSites(registry, &sites);
  EXPECT_EQ(sites.size(), 1u);
  // With the web directory it serves from and the log folder it writes.
  for (const char* kept : {"bin/webhost", "bin/quiddle", "lib/libtessik.so", "install.manifest",
                           "web/Template/Admin/English/Forms/Logon.htm", "web/demo/banner1.gif", "log"}) {
    EXPECT_TRUE(fs::exists(Installed(kept))) << kept;
  }
  EXPECT_NE(BrowserGet(Address() + "/Admin.dll?Logon").find("LoginName"), std::string::npos);
  for (const std::string& process : ProcessesRunningFrom(m_install)) {
    EXPECT_EQ(process.find("(deleted)"), std::string::npos) << process;
  }
  ServiceConfig config;
  EXPECT_EQ(QueryServiceConfig(kWebServiceName, &config), ScStatus::kOk);
  EXPECT_EQ(QueryServiceConfig(kVelmoraServiceName, &config), ScStatus::kServiceDoesNotExist);
  EXPECT_FALSE(fs::exists(Installed("bin/velmora")));

  ui.keepWebService = false;
  EXPECT_TRUE(RunUninstall(registry, ui));
  EXPECT_EQ(ui.closing, kUninstallDoneText);
  EXPECT_FALSE(SomeoneListensOn(m_port));
  ExpectNothingOfTheSystemLeft(m_install);
}

// An installation made over what an uninstall kept (the data, the log
// folder of the account's own in a folder of others, the backups of
// earlier reinstalls) takes them up as its own: its removal with the data
// leaves nothing of any of them, and nothing of the machine root.
using QuiddleAfterKeepingTheDataTest = CInstalledPackageTest<>;

TEST_F(QuiddleAfterKeepingTheDataTest, AReinstallOverKeptDataIsRemovedWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "the account and its own log folder are made by root only";
  const std::string logDir = m_root.Path("var-log");
  m_root.WriteFile("var-log/syslog", "another program's\n");
  fs::permissions(logDir, fs::perms(0755));
  const std::vector<std::string> install{"--new-site", "--ip-address", "127.0.0.1", "--port", std::to_string(m_port),
                                         "--www-address", Address(), "--log-dir", logDir};
  const CRun first = RunSetup(install);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const CRun kept = RunProgram({UninstallProgram(), "--unattended", "--keep-data"});
  ASSERT_EQ(kept.exitCode, 0) << kept.output;
  ASSERT_TRUE(fs::is_directory(logDir + "/velmora"));
  // A backup an earlier reinstall made, as setup names and keeps them.
  const std::string earlier = m_root.WriteFile("install/BackUp/velmora20200101120000.db", "earlier data");
  fs::permissions(earlier, fs::perms::owner_read | fs::perms::owner_write);
  const CRun reinstall = RunSetup(install);
  ASSERT_EQ(reinstall.exitCode, 0) << reinstall.output;

  const CRun run = RunProgram({UninstallProgram(), "--unattended", "--yes"});

  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Uninstallation completed successfully."), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(m_install)) << testing::PrintToString(EntriesBelow(m_install));
  EXPECT_EQ(EntriesBelow(logDir), std::vector<std::string>{"syslog"});
  ExpectNothingOfTheSystemLeft(m_install);
}

// The text `program` writes on its standard output.
std::string OutputOf(const std::vector<std::string>& program) { return RunProgram(program).output; }

// The files directly in `dir` with their owners and contents, sorted.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    if (!entry.is_regular_file(ignored)) continue;
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files.push_back(entry.path().filename().string() + " " + std::to_string(info.st_uid) + " " + text);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The log folder named at setup is one other programs keep their files in,
// as /var/log would be. The installation writes into a folder of its own
// in it, its access log and the services' output too, and its removal takes
// that folder and leaves the rest as it found it: the folder's access list
// and every file with its owner, those named as the system names its own
// included. The operator's files among the backups stay as well. Where
// the folder of the account's name is another account's, setup refuses it
// before it writes or records anything, and the removal leaves it as it is.
using QuiddleLogFolderTest = CInstalledPackageTest<>;

TEST_F(QuiddleLogFolderTest, AnotherProgramsLogFolderIsLeftAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "the account and its own log folder are made by root only";
  const std::string logDir = m_root.Path("var-log");
  for (const char* file : {"syslog", "access.log", "ad26121605.log", "access26121605.log", "W3SVC.out"}) {
    m_root.WriteFile(std::string("var-log/") + file, std::string(file) + " of another program\n");
  }
  fs::permissions(logDir, fs::perms(0755));
  ASSERT_EQ(RunProgram({"/usr/bin/setfacl", "-m", "u:nobody:r-x", logDir}).exitCode, 0);
  const std::vector<std::string> getfacl{"/usr/bin/getfacl", "--absolute-names", logDir};
  const std::string accessList = OutputOf(getfacl);
  const std::vector<std::string> files = FilesIn(logDir);

  const CRun install = RunSetup({"--new-site", "--ip-address", "127.0.0.1", "--port", std::to_string(m_port),
                                 "--www-address", Address(), "--log-dir", logDir});

  ASSERT_EQ(install.exitCode, 0) << install.output;
  const std::string own = logDir + "/velmora";
  EXPECT_NE(BrowserGet(Address() + "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html"), "");
  bool logged = false;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !logged && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    for (const std::string& file : FilesIn(own)) {
      logged |= file.starts_with("access") && file.find("GET /tessik.dll") != std::string::npos;
    }
  }
  EXPECT_TRUE(logged) << testing::PrintToString(FilesIn(own));
  for (const char* output : {"/W3SVC.out", "/Velmora.out"}) EXPECT_TRUE(fs::exists(own + output)) << output;
  EXPECT_FALSE(fs::exists(Installed("log")));
  EXPECT_EQ(FilesIn(logDir), files);
  m_root.WriteFile("install/BackUp/operator-notes.txt", "operator");
  const std::string othersOwn = m_root.Path("var-log-2/velmora");
  for (const char* file : {"ad26121605.log", "access26121605.log", "Velmora.out"}) {
    m_root.WriteFile(std::string("var-log-2/velmora/") + file, std::string(file) + " of another program\n");
  }
  const passwd* other = getpwnam("nobody");
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(chown(othersOwn.c_str(), other->pw_uid, other->pw_gid), 0);
  const std::vector<std::string> othersFiles = FilesIn(othersOwn);

  const CRun refused = RunSetup({"--new-site", "--ip-address", "127.0.0.1", "--port", std::to_string(m_port),
                                 "--www-address", Address(), "--log-dir", m_root.Path("var-log-2")});

  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  EXPECT_NE(refused.output.find("The log directory " + othersOwn + " belongs to nobody, not to the account velmora"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(FilesIn(othersOwn), othersFiles);

  const CRun run = RunProgram({UninstallProgram(), "--unattended", "--yes"});

  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(FilesIn(logDir), files);
  EXPECT_EQ(OutputOf(getfacl), accessList);
  EXPECT_TRUE(fs::exists(Installed("BackUp/operator-notes.txt")));
  EXPECT_EQ(FilesIn(othersOwn), othersFiles);
}

// The machine root VELMORA_ROOT names while it lives; then the first one's
// again, after the services of its own, whatever a failed test left
// running, are stopped.
class CSecondMachineRoot {
 public:
  CSecondMachineRoot(std::string root, std::string first) : m_root(std::move(root)), m_first(std::move(first)) {
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
  }
  ~CSecondMachineRoot() {
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
    for (const char* service : {kWebServiceName, kVelmoraServiceName}) {
      if (GetServiceState(service) != SERVICE_STOPPED && StopService(service) != 0) {
        WaitForServiceState(service, SERVICE_STOPPED, 100, 100);
      }
    }
    setenv("VELMORA_ROOT", m_first.c_str(), 1);
  }
  CSecondMachineRoot(const CSecondMachineRoot&) = delete;
  CSecondMachineRoot& operator=(const CSecondMachineRoot&) = delete;

  // Runs `work` with the first machine root as VELMORA_ROOT.
  template <typename Work>
  void InFirst(Work work) {
    setenv("VELMORA_ROOT", m_first.c_str(), 1);
    work();
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
  }

 private:
  std::string m_root;
  std::string m_first;
};

// Every installation on a machine runs under the one account, so a log
// folder of the account's may be another installation's. A second
// installation asked to log into the first one's folder is refused before
// it installs anything, for the first one's stamp there, for the first
// one's programs writing there (an installation an earlier release made
// bears no stamp), or, with them stopped, for the files it did not write.
// And a second installation an earlier release let share the folder
// leaves the first one's files and the folder at its removal, while the
// first one runs on.
using QuiddleTwoInstallationsTest = CInstalledPackageTest<>;

TEST_F(QuiddleTwoInstallationsTest, NeverShareALogFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "the account and its own log folder are made by root only";
  const std::string logDir = m_root.Path("var-log");
  ASSERT_TRUE(fs::create_directories(logDir));
  fs::permissions(logDir, fs::perms(0755));
  const CRun first = RunSetup({"--new-site", "--ip-address", "127.0.0.1", "--port", std::to_string(m_port),
                               "--www-address", Address(), "--log-dir", logDir});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const std::string shared = logDir + "/velmora";
  EXPECT_NE(BrowserGet(Address() + "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html"), "");
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> files = FilesIn(shared);
    return std::any_of(files.begin(), files.end(), [](const std::string& file) { return file.starts_with("access"); });
  }));
  const std::string second = m_root.Path("second");
  const int secondPort = FreePort();
  const std::vector<std::string> secondInstall{"--new-site", "--ip-address", "127.0.0.1", "--port",
                                               std::to_string(secondPort), "--www-address",
                                               "http://127.0.0.1:" + std::to_string(secondPort)};
  std::vector<std::string> intoShared = secondInstall;
  intoShared.insert(intoShared.end(), {"--log-dir", shared});
  CSecondMachineRoot secondRoot(second, m_install);
  const std::string tail = ": setup does not write there. Choose another log directory.";

  const CRun stamped = RunSetup(intoShared);
  EXPECT_EQ(stamped.exitCode, 2) << stamped.output;
  EXPECT_NE(stamped.output.find("The log directory " + shared + " is the log directory of the installation in " +
                                m_install + tail),
            std::string::npos)
      << stamped.output;
  EXPECT_FALSE(fs::exists(second));

  ASSERT_TRUE(fs::remove(shared + "/.installation"));
  const CRun running = RunSetup(intoShared);
  EXPECT_EQ(running.exitCode, 2) << running.output;
  EXPECT_NE(running.output.find("The log directory " + shared + " is in use by the running program " + m_install +
                                "/bin/"),
            std::string::npos)
      << running.output;
  EXPECT_FALSE(fs::exists(second));

  // The second installation as an earlier release left it: its settings and
  // its record name the first one's folder as its own.
  const CRun own = RunSetup(secondInstall);
  ASSERT_EQ(own.exitCode, 0) << own.output;
  CRegistry registry = CRegistry::ForMachineRoot();
  ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Parameters", "LogDir", shared),
            RegStatus::kOk);
  std::ofstream(second + "/install.manifest", std::ios::app) << "d " << shared << "\n";
  const std::vector<std::string> firstsFiles = FilesIn(shared);

  const CRun removed = RunProgram({UninstallProgram(), "--unattended", "--yes"});

  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_NE(removed.output.find("The log directory " + shared + " is in use by the running program " + m_install +
                                "/bin/"),
            std::string::npos)
      << removed.output;
  EXPECT_FALSE(fs::exists(second));
  secondRoot.InFirst([&] {
    EXPECT_EQ(GetServiceState(kVelmoraServiceName), SERVICE_RUNNING);
    EXPECT_EQ(GetServiceState(kWebServiceName), SERVICE_RUNNING);
  });
  for (const std::string& file : firstsFiles) {
    const std::string name = file.substr(0, file.find(' '));
    EXPECT_TRUE(fs::exists(shared + "/" + name)) << name;
  }

  secondRoot.InFirst([&] {
    for (const char* service : {kWebServiceName, kVelmoraServiceName}) {
      EXPECT_EQ(RunProgram({Installed("bin/velmora-sc"), "stop", service}).exitCode, 0) << service;
    }
  });
  const CRun stopped = RunSetup(intoShared);
  EXPECT_EQ(stopped.exitCode, 2) << stopped.output;
  EXPECT_NE(stopped.output.find("The log directory " + shared +
                                " holds files this installation did not write, such as Velmora.out" + tail),
            std::string::npos)
      << stopped.output;
  EXPECT_FALSE(fs::exists(second));
}

INSTANTIATE_TEST_SUITE_P(Answers, QuiddleUninstallTest,
                         ::testing::Values(CAnswer{"--yes", false}, CAnswer{"--keep-data", true}),
                         [](const ::testing::TestParamInfo<CAnswer>& info) {
                           return std::string(info.param.dataKept ? "KeepingTheData" : "DeletingTheData");
                         });

// Where an installation fails.
enum class CFailurePoint { kWebFolderNotCreatable, kPayloadFileMissing, kPortTaken };

struct CFailedInstall {
  const char* name;
  CFailurePoint point;
  const char* told;  // what the installation said
};

void PrintTo(const CFailedInstall& failed, std::ostream* out) { *out << failed.name; }

class QuiddleAfterAFailedInstallTest : public CInstalledPackageTest<::testing::TestWithParam<CFailedInstall>> {};

// An installation that failed half way is removed as completely as a good
// one, by the program its uninstall entry names.
TEST_P(QuiddleAfterAFailedInstallTest, RemovesEverythingTheInstallationLeft) {
  std::vector<std::string> options{"--new-site", "--ip-address", "127.0.0.1", "--port", std::to_string(m_port),
                                   "--www-address", Address()};
  int taken = -1;
  switch (GetParam().point) {
    case CFailurePoint::kWebFolderNotCreatable:
      options.insert(options.end(), {"--www-dir", m_root.Path("missing/web")});
      break;
    case CFailurePoint::kPayloadFileMissing:
      ASSERT_TRUE(fs::remove(m_package + "/velmora-1.2-Linux/payload/Template/Admin/English/Forms/Logon.htm"));
      break;
    case CFailurePoint::kPortTaken: {
      taken = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(m_port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(listen(taken, 1), 0);
      break;
    }
  }
  const CRun install = RunSetup(options);
  ASSERT_EQ(install.exitCode, 3) << install.output;
  EXPECT_NE(install.output.find(GetParam().told), std::string::npos) << install.output;
  m_root.WriteFile("install/notes.txt", "operator");
  const std::string uninstall = UninstallProgram();
  ASSERT_TRUE(fs::exists(uninstall)) << uninstall;

  const CRun run = RunProgram({uninstall, "--unattended", "--yes"});

  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Uninstallation completed successfully."), std::string::npos) << run.output;
  EXPECT_EQ(EntriesBelow(m_install), std::vector<std::string>{"notes.txt"});
  ExpectNothingOfTheSystemLeft(m_install);
  if (taken >= 0) close(taken);
}

INSTANTIATE_TEST_SUITE_P(
    FailurePoints, QuiddleAfterAFailedInstallTest,
    ::testing::Values(CFailedInstall{"WebFolderNotCreatable", CFailurePoint::kWebFolderNotCreatable,
                                     "/missing/web directory not created."},
                      CFailedInstall{"PayloadFileMissing", CFailurePoint::kPayloadFileMissing, "Logon.htm not copied."},
                      CFailedInstall{"PortTaken", CFailurePoint::kPortTaken,
                                     "Failed to start web site.\ncannot listen on 127.0.0.1:"}),
    [](const ::testing::TestParamInfo<CFailedInstall>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
