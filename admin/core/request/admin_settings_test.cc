// ReadConfiguration's reader against a real settings file in a machine root
// of the test's own.
#include "admin/core/request/admin_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each test gets a new temporary folder, exported as VELMORA_ROOT, that serves as the machine
// root. The defaults and the settings store under registry/ both live there, so no test sees
// another's values.
class AdminSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern then names the folder it created.
    char pattern[] = "/tmp/admin_settings_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    // The last argument 1 overwrites any VELMORA_ROOT already in the environment, so the machine
    // root is always this test's folder.
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VELMORA_ROOT");
    fs::remove_all(m_root);
  }

  // Each call makes a new CRegistry over the same folder, so what PutText wrote is there for the
  // next Read.
  CRegistry Registry() const { return CRegistry(m_root + "/registry"); }

  // An ASSERT in a void helper leaves only the helper, but it still marks the test as failed.
  void PutText(const char* key, const char* name, const std::string& value) {
    ASSERT_EQ(Registry().WriteString(RegHive::kLocalMachine, key, name, value), RegStatus::kOk);
  }
  void PutNumber(const char* key, const char* name, uint32_t value) {
    ASSERT_EQ(Registry().WriteDword(RegHive::kLocalMachine, key, name, value), RegStatus::kOk);
  }

  // Reads the settings the way the extension does when it is loaded.
  CAdminSettings Read() {
    CAdminSettings settings;
    CRegistry registry = Registry();
    settings.Read(registry);
    return settings;
  }

  std::string m_root;
};

// The store is empty, so every value comes from the defaults under the test's root: SQLite with
// data/velmora.db, log/ and web/, language 2, 30 seconds.
TEST_F(AdminSettingsTest, DefaultsAreTheMachineRootsFolders) {
  const CAdminSettings s = Read();
  EXPECT_EQ(s.m_szProvider, "SQLITE");
  EXPECT_EQ(s.m_nDbKind, 2);
  EXPECT_EQ(s.m_szConnectionString, m_root + "/data/velmora.db");
  EXPECT_EQ(s.m_szSystemDir, m_root);
  EXPECT_EQ(s.m_szPath, m_root);
  EXPECT_EQ(s.m_szImageSource, m_root);
  EXPECT_EQ(s.m_szWWWDir, m_root + "/web");
  EXPECT_EQ(s.m_szLogDir, m_root + "/log");
  EXPECT_FALSE(s.m_bLogEnabled);
  EXPECT_EQ(s.m_lLangId, 2);
  EXPECT_EQ(s.m_nServiceCallSeconds, 30u);

  // Reading writes nothing: setup takes the keys' absence for a first
  // installation.
  CRegistry registry = Registry();
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, kConnectionKey), RegStatus::kNotFound);
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, kParametersKey), RegStatus::kNotFound);
}

// Each case overwrites the same two values. The provider is upper-cased, and its kind is chosen
// from it: SQLITE and SQLITE3 give 2, POSTGRESQL gives 1, anything else gives 0, and an empty
// provider gives SQLITE. For SQLite, the bare name velmora.db in any case becomes the default file
// under the root. A path, or any other name, is kept exactly as written.
TEST_F(AdminSettingsTest, ProviderAndFileNameRule) {
  const struct {
    const char* provider;
    const char* connection;
    const char* upperProvider;
    int kind;
    std::string expected;  // "" for the completed default file
  } cases[] = {
      {"SQLite", "velmora.db", "SQLITE", 2, ""},
      {"sqlite3", "VELMORA.DB", "SQLITE3", 2, ""},
      {"SQLite", "/srv/Data/Velmora.db", "SQLITE", 2, "/srv/Data/Velmora.db"},  // a path keeps its case
      {"SQLite", "velmora.db.bak", "SQLITE", 2, "velmora.db.bak"},
      {"PostgreSQL", "host=/run/pg dbname=Velmora", "POSTGRESQL", 1, "host=/run/pg dbname=Velmora"},
      {"PostgreSQL", "velmora.db", "POSTGRESQL", 1, "velmora.db"},
      {"SQLOLEDB", "Data Source=(local)", "SQLOLEDB", 0, "Data Source=(local)"},
      {"", "", "SQLITE", 2, ""},
  };
  for (const auto& c : cases) {
    PutText(kConnectionKey, "Provider", c.provider);
    PutText(kConnectionKey, "ConnectionString", c.connection);
    const CAdminSettings s = Read();
    EXPECT_EQ(s.m_szProvider, c.upperProvider) << c.provider;
    EXPECT_EQ(s.m_nDbKind, c.kind) << c.provider;
    // An empty expected value stands for the root's data/velmora.db.
    EXPECT_EQ(s.m_szConnectionString, c.expected.empty() ? m_root + "/data/velmora.db" : c.expected)
        << c.provider << " " << c.connection;
  }
}

TEST_F(AdminSettingsTest, ReadsParameters) {
  PutText(kParametersKey, "Path", "/opt/velmora");
  // The backslashes stored here must come back as slashes.
  PutText(kParametersKey, "ImageSource", "http:\\\\ads.example\\serve");
  PutText(kParametersKey, "WWWDir", "/srv/www");
  PutText(kParametersKey, "LogDir", "/var/log/velmora");
  // Any nonzero number turns logging on, so 7 gives true.
  PutNumber(kParametersKey, "LogEnabled", 7);
  PutNumber(kParametersKey, "LangId", 5);
  PutNumber(kParametersKey, "AdminServiceCallSeconds", 12);
  CAdminSettings s = Read();
  EXPECT_EQ(s.m_szPath, "/opt/velmora");
  EXPECT_EQ(s.m_szImageSource, "http://ads.example/serve");
  EXPECT_EQ(s.m_szWWWDir, "/srv/www");
  EXPECT_EQ(s.m_szLogDir, "/var/log/velmora");
  EXPECT_TRUE(s.m_bLogEnabled);
  EXPECT_EQ(s.m_lLangId, 5);
  EXPECT_EQ(s.m_nServiceCallSeconds, 12u);

  // Empty, over-long or mistyped values fall back to their defaults; a long
  // one that fits is taken whole.
  PutText(kParametersKey, "Path", "");
  // This value is kSettingTextMaxBytes plus one bytes long, so it is too long and WWWDir falls
  // back to the root's web/.
  PutText(kParametersKey, "WWWDir", "/" + std::string(kSettingTextMaxBytes, 'w'));
  PutText(kParametersKey, "LogDir", std::string(300, 'l'));
  // LangId is written as text where a number is expected, so it reads as the default 2.
  PutText(kParametersKey, "LangId", "5");
  PutNumber(kParametersKey, "LogEnabled", 0);
  PutNumber(kParametersKey, "AdminServiceCallSeconds", 0);  // no time at all: the default stands
  s = Read();
  EXPECT_EQ(s.m_szPath, m_root);
  EXPECT_EQ(s.m_szWWWDir, m_root + "/web");
  EXPECT_EQ(s.m_szLogDir, std::string(300, 'l'));
  EXPECT_EQ(s.m_lLangId, 2);
  EXPECT_FALSE(s.m_bLogEnabled);
  EXPECT_EQ(s.m_nServiceCallSeconds, 30u);
}

}  // namespace
}  // namespace velmora
