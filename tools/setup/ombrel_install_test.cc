// The installation end to end, as an operator runs it on a fresh machine:
// the package is made (cpack), unpacked, and its setup.sh stages the payload
// and runs Ombrel unattended into a machine root of the test's own. The
// installed system (not the build tree) then runs: the service answers, the
// web host serves a banner and the administration's logon page at the
// recorded binding. A second install keeps a backup of the database; a file
// missing from the staging directory ends the run with errors and skips the
// later steps.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/service/service_status.h"
#include "platform/web/web_service.h"
#include "tools/setup/installed_package_test.h"
#include "tools/setup/package_test_support.h"
#include "tools/setup/service_helpers.h"
#include "tools/setup/setup_test_support.h"
#include "tools/setup/web_site_records.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The body of a GET as a browser asks for it (delivery answers browsers only).
std::string Get(const std::string& url) {
  std::string body;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return body;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Backups(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) names.push_back(entry.path().filename().string());
  return names;
}

// "velmora", the 14 digits of the backup's time stamp, ".db". Checked by
// hand: <regex> alone doubled this file's compile time.
bool IsDatabaseBackupName(std::string_view name) {
  constexpr std::string_view kPrefix = "velmora", kSuffix = ".db";
  constexpr size_t kStampDigits = 14;
  if (name.size() != kPrefix.size() + kStampDigits + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  const std::string_view stamp = name.substr(kPrefix.size(), kStampDigits);
  return std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class OmbrelInstallTest : public CInstalledPackageTest<> {
 protected:
  std::string Payload(const std::string& relative) const {
    return m_package + "/velmora-1.2-Linux/payload/" + relative;
  }
};

TEST_F(OmbrelInstallTest, InstallsARunningSystemAndReinstallsOverItKeepingABackup) {
  const CRun first = FirstInstall();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("Setup has finished installing Tarnwick part 2 on your computer."), std::string::npos);
  EXPECT_FALSE(fs::exists(Installed("Temp")));
  // No backup on a first install: there was no database yet.
  EXPECT_TRUE(Backups(Installed("BackUp")).empty());

  // The installed programs, not the build's, answer.
  const CRun rpc = RunProgram({Installed("bin/velmora-rpc"), "RpcServerTest"});
  EXPECT_EQ(rpc.exitCode, 0) << rpc.output;
  EXPECT_EQ(GetServiceState(kWebServiceName), SERVICE_RUNNING);
  const std::string banner = Get(Address() + "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html");
  EXPECT_NE(banner.find("corvane.dll?AddClickCount"), std::string::npos) << banner;
  const std::string logon = Get(Address() + "/Admin.dll?Logon?LoginName=Administrator");
  EXPECT_NE(logon.find("value=\"Administrator\""), std::string::npos) << logon;

  // What the uninstall program needs: its entry and the record of what was placed.
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string uninstall;
  registry.ReadString(RegHive::kLocalMachine, "SYSTEM\\Velmora\\Uninstall\\Quorvel Tarnwick", "UninstallString",
                      &uninstall);
  EXPECT_EQ(uninstall, Installed("bin/quiddle"));
  const std::string record = ReadFile(Installed("install.manifest"));
  for (const std::string& line : {"f " + Installed("bin/velmora"), "f " + Installed("bin/quiddle"),
                                  "f " + Installed("bin/harrowin"), "f " + Installed("lib/libadmin.so"),
                                  "f " + Installed("data/velmora.db"), "d " + Installed("data"),
                                  "f " + Installed("web/Template/Admin/English/Forms/Logon.htm")}) {
    EXPECT_NE(record.find(line + "\n"), std::string::npos) << line;
  }
  EXPECT_EQ(record.find(Installed("Temp")), std::string::npos);
  // The connection string stays in the private settings store.
  EXPECT_EQ(first.output.find(Installed("data/velmora.db")), std::string::npos);
  EXPECT_EQ(fs::status(Installed("registry")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Over the first, with both services stopped for the copy: the database
  // is backed up under a time stamp before the staged one replaces it.
  ASSERT_NO_FATAL_FAILURE(UnpackPackage(m_package));
  const CRun second = RunSetup({"--stop-w3svc", "yes", "--stop-velmora", "yes"});
  ASSERT_EQ(second.exitCode, 0) << second.output;
  const std::vector<std::string> backups = Backups(Installed("BackUp"));
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(IsDatabaseBackupName(backups[0])) << backups[0];
  EXPECT_EQ(RunProgram({Installed("bin/velmora-rpc"), "RpcServerTest"}).exitCode, 0);
  EXPECT_NE(Get(Address() + "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html").find("AddClickCount"),
            std::string::npos);
  std::vector<CWebSiteEntry> sites;
  ListWebSites(registry, &sites);
  EXPECT_EQ(sites.size(), 1u);  // the site was found again, not made twice
}

TEST_F(OmbrelInstallTest, AFileMissingFromTheStagingDirectoryEndsWithErrorsAndSkipsTheLaterSteps) {
  ASSERT_TRUE(fs::remove(Payload("Template/Admin/English/Forms/Logon.htm")));

  const CRun run = FirstInstall();

  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.output.find("Logon.htm not copied."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Installation completed with errors."), std::string::npos);
  // The copies before the failure stay; the directories of the block are
  // still made, their files are not copied.
  EXPECT_TRUE(fs::exists(Installed("bin/velmora")));
  EXPECT_TRUE(fs::exists(Installed("web/Template/Admin/English/Forms/About.htm")));
  EXPECT_TRUE(fs::is_directory(Installed("web/Template/Admin/English/Lists")));
  EXPECT_FALSE(fs::exists(Installed("web/Template/Admin/English/Lists/Advert.htm")));
  // No service started, no web site, the staging directory kept.
  EXPECT_EQ(run.output.find("Starting World Wide Web Publishing Service..."), std::string::npos);
  EXPECT_NE(GetServiceState(kVelmoraServiceName), SERVICE_RUNNING);
  EXPECT_NE(GetServiceState(kWebServiceName), SERVICE_RUNNING);
  CRegistry registry = CRegistry::ForMachineRoot();
  std::vector<CWebSiteEntry> sites;
  ListWebSites(registry, &sites);
  EXPECT_TRUE(sites.empty());
  EXPECT_TRUE(fs::exists(Installed("Temp/bin/velmora")));
  // What was placed is recorded all the same.
  EXPECT_NE(ReadFile(Installed("install.manifest")).find("f " + Installed("bin/velmora") + "\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora
