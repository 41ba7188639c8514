// Settings on first start, on existing keys, and the masked connection line.
#include "service/core/service_settings.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace velmora {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ServiceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  CRegistry Registry() { return CRegistry(m_dir + "/registry"); }
  CSettingsDefaults Defaults() { return {"/root/bin", "/root/log", "/root/data"}; }

  std::string m_dir;
};

TEST_F(ServiceSettingsTest, FirstStartWritesTheSixDefaults) {
  CRegistry registry = Registry();
  CServiceSettings settings;
  settings.Read(registry, Defaults());

  EXPECT_EQ(settings.m_szProvider, "SQLITE");
  EXPECT_EQ(settings.m_nDbKind, 2);
  EXPECT_EQ(settings.m_szConnectionString, "/root/data/velmora.db");
  EXPECT_EQ(settings.m_szLogDir, "/root/log");
  EXPECT_FALSE(settings.m_bLogEnabled);
  EXPECT_EQ(settings.m_nStatType, 3);
  EXPECT_EQ(settings.m_szImageSource, "/root/bin");

  std::vector<RegValue> connection, parameters;
  ASSERT_EQ(registry.EnumValues(RegHive::kLocalMachine, kConnectionKey, &connection), RegStatus::kOk);
  ASSERT_EQ(registry.EnumValues(RegHive::kLocalMachine, kParametersKey, &parameters), RegStatus::kOk);
  ASSERT_EQ(connection.size(), 2u);
  EXPECT_EQ(connection[0].text, "SQLite");
  EXPECT_EQ(connection[1].text, "velmora.db");  // stored bare, completed only in memory
  ASSERT_EQ(parameters.size(), 4u);
  EXPECT_EQ(parameters[0].text, "/root/log");
  EXPECT_EQ(parameters[1].number, 0u);
  EXPECT_EQ(parameters[2].number, 3u);
  EXPECT_EQ(parameters[3].text, "/root/bin");

  // A second start reads what the first wrote and gets the same result.
  CServiceSettings again;
  again.Read(registry, Defaults());
  EXPECT_EQ(again.m_szConnectionString, settings.m_szConnectionString);
  EXPECT_EQ(again.m_nDbKind, 2);
}

struct ExistingKeyCase {
  const char* name;
  std::function<void(CRegistry&)> store;
  std::function<void(const CServiceSettings&)> check;
};

void PutText(CRegistry& r, const char* key, const char* name, const std::string& value) {
  ASSERT_EQ(r.WriteString(RegHive::kLocalMachine, key, name, value), RegStatus::kOk);
}
void PutNumber(CRegistry& r, const char* key, const char* name, uint32_t value) {
  ASSERT_EQ(r.WriteDword(RegHive::kLocalMachine, key, name, value), RegStatus::kOk);
}

TEST_F(ServiceSettingsTest, ExistingKeys) {
  const std::vector<ExistingKeyCase> cases = {
      {"lower-case postgresql gives kind 1, held upper-cased",
       [](CRegistry& r) {
         PutText(r, kConnectionKey, "Provider", "postgresql");
         PutText(r, kConnectionKey, "ConnectionString", "host=/run/pg dbname=Velmora");
       },
       [](const CServiceSettings& s) {
         EXPECT_EQ(s.m_szProvider, "POSTGRESQL");
         EXPECT_EQ(s.m_nDbKind, 1);
         EXPECT_EQ(s.m_szConnectionString, "host=/run/pg dbname=Velmora");
       }},
      {"bare file name in capitals is completed with the data directory",
       [](CRegistry& r) {
         PutText(r, kConnectionKey, "Provider", "sqlite3");
         PutText(r, kConnectionKey, "ConnectionString", "VELMORA.DB");
       },
       [](const CServiceSettings& s) {
         EXPECT_EQ(s.m_nDbKind, 2);
         EXPECT_EQ(s.m_szConnectionString, "/root/data/velmora.db");
       }},
      {"a full path keeps its case",
       [](CRegistry& r) {
         PutText(r, kConnectionKey, "Provider", "SQLite");
         PutText(r, kConnectionKey, "ConnectionString", "/srv/Ads/Velmora.db");
       },
       [](const CServiceSettings& s) { EXPECT_EQ(s.m_szConnectionString, "/srv/Ads/Velmora.db"); }},
      {"an unknown provider gives kind 0 and keeps the string",
       [](CRegistry& r) {
         PutText(r, kConnectionKey, "Provider", "odbc-bridge");
         PutText(r, kConnectionKey, "ConnectionString", "DSN=ads");
       },
       [](const CServiceSettings& s) {
         EXPECT_EQ(s.m_szProvider, "ODBC-BRIDGE");
         EXPECT_EQ(s.m_nDbKind, 0);
         EXPECT_EQ(s.m_szConnectionString, "DSN=ads");
       }},
      {"LogEnabled 5 turns tracing on, StatType 0 is taken",
       [](CRegistry& r) {
         PutNumber(r, kParametersKey, "LogEnabled", 5);
         PutNumber(r, kParametersKey, "StatType", 0);
       },
       [](const CServiceSettings& s) {
         EXPECT_TRUE(s.m_bLogEnabled);
         EXPECT_EQ(s.m_nStatType, 0);
       }},
      {"backslashes in ImageSource become slashes",
       [](CRegistry& r) { PutText(r, kParametersKey, "ImageSource", "http:\\\\ads.example\\srv"); },
       [](const CServiceSettings& s) { EXPECT_EQ(s.m_szImageSource, "http://ads.example/srv"); }},
      {"an existing key with an empty Provider behaves as the default provider",
       [](CRegistry& r) { PutText(r, kConnectionKey, "Provider", ""); },
       [](const CServiceSettings& s) {
         EXPECT_EQ(s.m_szProvider, "SQLITE");
         EXPECT_EQ(s.m_nDbKind, 2);
         EXPECT_EQ(s.m_szConnectionString, "/root/data/velmora.db");
       }},
      {"a long text is taken whole, never cut",
       [](CRegistry& r) { PutText(r, kParametersKey, "LogDir", std::string(253, 'a').append("\xC3\xA9z")); },
       [](const CServiceSettings& s) { EXPECT_EQ(s.m_szLogDir, std::string(253, 'a').append("\xC3\xA9z")); }},
      {"a text too long for the read buffer counts as missing",
       [](CRegistry& r) { PutText(r, kParametersKey, "LogDir", std::string(4096, 'a')); },
       [](const CServiceSettings& s) { EXPECT_EQ(s.m_szLogDir, "/root/log"); }},
      {"a value of the wrong type counts as missing",
       [](CRegistry& r) { PutText(r, kParametersKey, "StatType", "1"); },
       [](const CServiceSettings& s) { EXPECT_EQ(s.m_nStatType, 3); }},
  };
  for (const ExistingKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_dir + "/registry");
    CRegistry registry = Registry();
    bool created = false;
    ASSERT_EQ(registry.OpenOrCreateKey(RegHive::kLocalMachine, kConnectionKey, &created), RegStatus::kOk);
    ASSERT_EQ(registry.OpenOrCreateKey(RegHive::kLocalMachine, kParametersKey, &created), RegStatus::kOk);
    c.store(registry);
    CServiceSettings settings;
    settings.Read(registry, Defaults());
    c.check(settings);
  }
}

TEST_F(ServiceSettingsTest, ExistingKeyIsNeverCompleted) {
  CRegistry registry = Registry();
  PutText(registry, kConnectionKey, "Provider", "PostgreSQL");
  PutNumber(registry, kParametersKey, "StatType", 1);
  CServiceSettings settings;
  settings.Read(registry, Defaults());
  std::string value;
  EXPECT_EQ(registry.ReadString(RegHive::kLocalMachine, kConnectionKey, "ConnectionString", &value),
            RegStatus::kNotFound);
  EXPECT_EQ(registry.ReadString(RegHive::kLocalMachine, kParametersKey, "LogDir", &value),
            RegStatus::kNotFound);
  EXPECT_EQ(settings.m_szLogDir, "/root/log");
}

// The service under an account of its own only reads the store setup
// shared with it: a missing key gives the defaults, and no write is tried.
TEST_F(ServiceSettingsTest, AnAccountThatOnlyReadsTheStoreTriesNoWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  CRegistry registry = Registry();
  PutText(registry, kParametersKey, "LogDir", "/srv/log");
  ASSERT_EQ(registry.ShareReadingWithGroup(nobody->pw_gid), RegStatus::kOk);
  std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_exec);
  const std::string before = ReadFile(m_dir + "/registry");

  const pid_t child = fork();
  if (child == 0) {
    int lines = 0;
    CRegistry::SetErrorSink([&lines](const std::string&) { ++lines; });
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    CServiceSettings settings;
    settings.Read(registry, Defaults());
    if (settings.m_szLogDir != "/srv/log" || settings.m_szProvider != "SQLITE") _exit(1);
    _exit(lines == 0 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(m_dir + "/registry"), before);
}

TEST(MaskConnectionPasswordTest, HidesEveryPasswordForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"host=db user=ads password=s3cret dbname=velmora",
       "host=db user=ads password=******** dbname=velmora"},
      {"host=db password = 'with space\\' quote' dbname=v", "host=db password = ******** dbname=v"},
      {"Server=db;User Id=ads;Password=s3 cret;Database=v", "Server=db;User Id=ads;Password=********;Database=v"},
      {"Server=db;PWD=x;", "Server=db;PWD=********;"},
      {"postgresql://ads:s3cret@db:5432/velmora", "postgresql://ads:********@db:5432/velmora"},
      {"postgresql://ads@db/velmora?password=s3cret&sslmode=off",
       "postgresql://ads@db/velmora?password=********&sslmode=off"},
      {"/srv/data/velmora.db", "/srv/data/velmora.db"},
      {"host=db passwordless=1", "host=db passwordless=1"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(MaskConnectionPassword(input), expected) << input;
  }
}

}  // namespace
}  // namespace velmora
