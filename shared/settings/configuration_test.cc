// What the administration and the import tool read alike, from a real
// settings file in a machine root of the test's own.
#include "shared/settings/configuration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; the directory
    // becomes the machine root that Read resolves through VELMORA_ROOT.
    char pattern[] = "/tmp/configuration_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VELMORA_ROOT");
    fs::remove_all(m_root);
  }

  CConfiguration Read() {
    CConfiguration configuration;
    configuration.Read(CSettingsReader(m_registry));
    return configuration;
  }

  std::string m_root;
  // Starts with an empty path; each test assigns its own store before calling Read(), which reads
  // whatever store is assigned at that moment.
  CRegistry m_registry{""};
};

TEST_F(ConfigurationTest, ReadsTheFiveValuesWithTheirDefaults) {
  // The store file is not written yet, so every value reads as missing and each default stands.
  m_registry = CRegistry(m_root + "/registry");
  CConfiguration c = Read();
  EXPECT_EQ(c.m_szProvider, "SQLITE");
  EXPECT_EQ(c.m_nDbKind, 2);
  // The bare default name lands under the machine root's data folder because the provider is
  // SQLite.
  EXPECT_EQ(c.m_szConnectionString, m_root + "/data/velmora.db");
  EXPECT_EQ(c.m_szLogDir, m_root + "/log");
  EXPECT_FALSE(c.m_bLogEnabled);
  EXPECT_EQ(c.m_lLangId, 2);
  // A first installation takes the absence of the keys for "never set up".
  EXPECT_EQ(m_registry.KeyExists(RegHive::kLocalMachine, kConnectionKey), RegStatus::kNotFound);
  EXPECT_EQ(m_registry.KeyExists(RegHive::kLocalMachine, kParametersKey), RegStatus::kNotFound);

  // The mixed-case provider checks the upper-casing; the libpq string keeps its case, since only
  // SQLite paths are resolved.
  m_registry.WriteString(RegHive::kLocalMachine, kConnectionKey, kProviderValue, "PostgreSQL");
  m_registry.WriteString(RegHive::kLocalMachine, kConnectionKey, kConnectionStringValue, "dbname=Ads");
  // 7 rather than 1 shows that any non-zero number reads as enabled.
  m_registry.WriteDword(RegHive::kLocalMachine, kParametersKey, kLogEnabledValue, 7);
  m_registry.WriteDword(RegHive::kLocalMachine, kParametersKey, kLangIdValue, 1);
  m_registry.WriteString(RegHive::kLocalMachine, kParametersKey, kLogDirValue, "/var/log/ads");
  c = Read();
  EXPECT_EQ(c.m_szProvider, "POSTGRESQL");
  EXPECT_EQ(c.m_nDbKind, 1);
  EXPECT_EQ(c.m_szConnectionString, "dbname=Ads");
  EXPECT_TRUE(c.m_bLogEnabled);
  EXPECT_EQ(c.m_lLangId, 1);
  EXPECT_EQ(c.m_szLogDir, "/var/log/ads");
}

}  // namespace
}  // namespace velmora
