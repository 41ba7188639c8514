// Parts of the installation that need no running system: the install
// manifest, the record of placed files and the backup names. The whole
// installation runs end to end in ombrel_install_test.cc.
#include "tools/setup/install_procedure.h"

#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shared/log/log_writer.h"
#include "tools/setup/crash_handler.h"
#include "tools/setup/install_manifest.h"
#include "tools/setup/installation_account.h"
#include "tools/setup/installed_files.h"
#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "tools/setup/logon_page.h"
#include "tools/setup/service_helpers.h"
#include "tools/setup/setup_test_support.h"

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
  void ShowFinish() override {}

  std::vector<std::string> messages;
  std::vector<std::string> texts;
};

// A staged program that is missing is named by what it is.
TEST(InstallProcedure, AMissingServiceManagerIsNamed) {
  CTestMachineRoot root;
  const CSetupSettings settings = InstallSettings(root);
  for (const std::string& file : StagedFiles()) {
    if (file == kServiceManagerProgram) continue;
    // Every staged program only ends; the rest only has to be there.
    const std::string path = root.WriteFile("install/Temp/" + file, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // The record the service program makes of itself, which setup (as root)
  // then sets to run under the installation's account.
  ASSERT_EQ(InstallService(kVelmoraServiceName, kVelmoraServiceName, root.Path("install/bin/velmora"),
                           SERVICE_DEMAND_START),
            ScStatus::kOk);
  CRegistry registry = CRegistry::ForMachineRoot();
  CRecordingInstallUi ui;

  EXPECT_FALSE(RunInstall(registry, settings, ui));

  EXPECT_TRUE(Lists(ui.texts, "Copying Velmora Manager application file..."));
  EXPECT_TRUE(Lists(ui.messages, "Velmora Manager application file not copied.")) << ::testing::PrintToString(ui.messages);
  EXPECT_FALSE(Lists(ui.messages, "Velmora Advertising Service not copied."));
  EXPECT_EQ(ui.messages.back(), kInstallFailedText);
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

// The operator may log into a folder other programs write too: the account
// gets the folder and the programs' hourly files, and nothing else there.
TEST(InstallationAccount, TakesTheLogFolderAndItsHourlyFilesOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the account and give it files";
  CTestMachineRoot root;
  CRecordingUi ui;
  ASSERT_TRUE(EnsureInstallationAccount(ui));
  const passwd* account = getpwnam(kInstallationAccount);
  ASSERT_NE(account, nullptr);
  for (const char* file : {"log/ad26121605.log", "log/access26121605.log", "log/syslog", "log/other/ad.log"}) {
    root.WriteFile(file, "line\n");
  }
  ASSERT_TRUE(GiveLogFolderToInstallationAccount(root.Path("log")));
  const auto owner = [&](const char* relative) {
    struct stat info {};
    stat(root.Path(relative).c_str(), &info);
    return info.st_uid;
  };
  for (const char* given : {"log", "log/ad26121605.log", "log/access26121605.log"}) {
    EXPECT_EQ(owner(given), account->pw_uid) << given;
  }
  for (const char* kept : {"log/syslog", "log/other", "log/other/ad.log"}) EXPECT_EQ(owner(kept), 0u) << kept;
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

}  // namespace
}  // namespace velmora
