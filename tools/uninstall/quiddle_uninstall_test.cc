// The removal end to end: the package is made and installed unattended into
// a machine root of the test's own, the system runs, and the program the
// uninstall entry names removes it unattended. Afterwards nothing of the
// system runs or listens, its services and site records are gone, files the
// operator added beside the installation are still there, and the data
// directory is kept or removed as answered.
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "platform/web/web_service.h"
#include "tools/setup/installed_package_test.h"
#include "tools/setup/package_test_support.h"
#include "tools/setup/service_helpers.h"
#include "tools/setup/setup_test_support.h"
#include "tools/setup/web_site_records.h"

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

// The system installed; whatever a failed removal leaves running goes down
// with the test.
class QuiddleUninstallTest : public CInstalledPackageTest<::testing::TestWithParam<CAnswer>> {
 protected:
  void SetUp() override {
    CInstalledPackageTest::SetUp();
    if (HasFatalFailure()) return;
    const CRun install = FirstInstall();
    ASSERT_EQ(install.exitCode, 0) << install.output;
  }
};

TEST_P(QuiddleUninstallTest, RemovesTheRunningSystemAndLeavesTheOperatorsFiles) {
  ASSERT_EQ(GetServiceState(kVelmoraServiceName), SERVICE_RUNNING);
  ASSERT_TRUE(SomeoneListensOn(m_port));
  ASSERT_FALSE(Sockets(Installed("run")).empty());
  // Files the operator keeps beside the installation.
  const CTestMachineRoot& root = m_root;
  root.WriteFile("install/notes.txt", "operator");
  root.WriteFile("install/web/Template/Own.htm", "operator");
  root.WriteFile("install/bin/own-script.sh", "operator");
  // The program the uninstall entry names, as the desktop would run it.
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string uninstall;
  ASSERT_EQ(registry.ReadString(RegHive::kLocalMachine, "SYSTEM\\Velmora\\Uninstall\\Quorvel Tarnwick",
                                "UninstallString", &uninstall),
            RegStatus::kOk);

  const CRun run = RunProgram({uninstall, "--unattended", GetParam().option});

  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Uninstallation completed successfully."), std::string::npos) << run.output;
  EXPECT_TRUE(ProcessesRunningFrom(m_install).empty()) << testing::PrintToString(ProcessesRunningFrom(m_install));
  EXPECT_FALSE(SomeoneListensOn(m_port));
  EXPECT_TRUE(Sockets(Installed("run")).empty()) << testing::PrintToString(Sockets(Installed("run")));
  std::vector<CWebSiteEntry> sites;
  ListWebSites(registry, &sites);
  EXPECT_TRUE(sites.empty());
  ServiceConfig config;
  EXPECT_EQ(QueryServiceConfig(kVelmoraServiceName, &config), ScStatus::kServiceDoesNotExist);
  EXPECT_EQ(QueryServiceConfig(kWebServiceName, &config), ScStatus::kServiceDoesNotExist);
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora"), RegStatus::kNotFound);
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SYSTEM\\Velmora\\Uninstall\\Quorvel Tarnwick"),
            RegStatus::kNotFound);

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

INSTANTIATE_TEST_SUITE_P(Answers, QuiddleUninstallTest,
                         ::testing::Values(CAnswer{"--yes", false}, CAnswer{"--keep-data", true}),
                         [](const ::testing::TestParamInfo<CAnswer>& info) {
                           return std::string(info.param.dataKept ? "KeepingTheData" : "DeletingTheData");
                         });

}  // namespace
}  // namespace velmora
