// The LogonDevice cookie as an installation gives it: a machine root whose
// keys the service's registration made (velmora -Service, which ./run.sh
// and setup run), libadmin.so in a real webhost. A logon gets the cookie,
// and the web host, which runs under an account that may only read the
// settings, writes nothing to them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "admin/core/testing/admin_test_support.h"
#include "admin/core/testing/webhost_test_support.h"
#include "platform/registry/registry.h"
#include "shared/settings/settings_keys.h"
#include "shared/tracking/tracking_link_key.h"
#include "tests/support/process_test_support.h"

namespace velmora::admin_testing {
namespace {

namespace fs = std::filesystem;

// The settings file as it stands: its text and the file itself (a write
// replaces the file).
struct CStoreState {
  std::string text;
  ino_t inode = 0;
  bool operator==(const CStoreState&) const = default;
};

CStoreState StoreState(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return {ReadFile(path), info.st_ino};
}

TEST(LogonDeviceInstalledTest, AnInstalledWebHostGivesTheDeviceCookieAndWritesNoSetting) {
  CAdminTestRoot root;
  // The root as velmora-db leaves it: the keys are the registration's to make.
  CRegistry registry = CRegistry::ForMachineRoot();
  for (const char* key : kInstallationKeyValues) registry.DeleteValue(RegHive::kLocalMachine, kParametersKey, key);
  const ProgramResult registered =
      RunProgram({VELMORA_BIN, "-Service"}, root.Root() + "/velmora.out", root.Root() + "/velmora.out");
  ASSERT_EQ(registered.exitCode, 0) << registered.out;
  const std::string store = root.Root() + "/registry";
  const CStoreState before = StoreState(store);

  {
    const std::unique_ptr<CWebhost> host = CWebhost::WithAdministration(root, ADMIN_LIBRARY_PATH);
    ASSERT_GT(host->port(), 0) << "webhost did not start";
    const CHttpAnswer answer =
        host->Post("/admin.dll", "Cookie: Cookies=Enabled\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                   "MfcISAPICommand=LogonUser&LoginName=Administrator&LoginPassword=Tumble");
    EXPECT_EQ(answer.status, 302) << answer.head << answer.body;
    EXPECT_NE(answer.head.find("\r\nSet-Cookie: LogonDevice="), std::string::npos) << answer.head;
  }
  EXPECT_TRUE(StoreState(store) == before) << "the web host wrote the settings";
  for (const auto& entry : fs::directory_iterator(root.Root())) {
    EXPECT_EQ(entry.path().filename().string().rfind("registry.tmp", 0), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace velmora::admin_testing
