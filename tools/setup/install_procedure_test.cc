// Parts of the installation that need no running system: the install
// manifest, the record of placed files and the backup names. The whole
// installation runs end to end in ombrel_install_test.cc.
#include "tools/setup/install_procedure.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shared/log/log_writer.h"
#include "tools/setup/crash_handler.h"
#include "tools/setup/install_manifest.h"
#include "tools/setup/installed_files.h"
#include "tools/setup/logon_page.h"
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
  // Pictures and page parts no part of the system has are left out.
  EXPECT_FALSE(Lists(files, "Img/Exclama.gif"));
  EXPECT_FALSE(Lists(files, "Template/Admin/English/MsgBox.htm"));
  // The guide pages keep their order (not the alphabet's).
  const CWebFileGroup guide = AdministrationFiles()[1];
  ASSERT_GE(guide.names.size(), 13u);
  EXPECT_EQ(guide.names[2], "Step2.htm");
  EXPECT_EQ(guide.names[12], "Stat.htm");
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

TEST(InstallNames, BackupsAreNamedByTheLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(DatabaseBackupName(1766055845), "velmora20251218110405.db");
}

TEST(LogonPage, OnlyWebAddressesReachTheBrowser) {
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
