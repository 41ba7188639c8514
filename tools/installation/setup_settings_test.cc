// The setup settings record against a real settings store in a machine root
// of the test's own.
#include "tools/installation/setup_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shared/settings/settings_keys.h"
#include "shared/tracking/tracking_link_key.h"
#include "tools/test_support/setup_test_support.h"

namespace velmora {
namespace {

// All values checked here live in the local-machine hive, the same one the code under test uses.
constexpr RegHive kLM = RegHive::kLocalMachine;

class SetupSettingsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so this root exists before the registry below is
  // created for it.
  CTestMachineRoot m_root;
  CRegistry m_registry = CRegistry::ForMachineRoot();
  CRecordingUi m_ui;

  // Fills every field that WriteSettings stores, while Path, FolderName and the other fields keep
  // their initializers.
  CSetupSettings Sample() const {
    CSetupSettings settings;
    settings.ConnectionString = "host=db dbname=velmora user=velmora password=secret";
    settings.Provider = "PostgreSQL";
    settings.ImageSource = "http://ads.example.net/Velmora";
    settings.IPAddress = "All Unassigned";
    settings.TCPPort = 8080;
    settings.IsVirtualDir = 1;
    settings.LogDir = "/opt/quorvel/velmora/log";
    settings.LogEnabled = 1;
    settings.WWWDir = "/opt/quorvel/velmora/web";
    return settings;
  }

  // Either a text or a number counts, so a check does not depend on the type a value was stored
  // as.
  bool HasValue(const char* key, const char* name) {
    std::string text;
    uint32_t number = 0;
    return m_registry.ReadString(kLM, key, name, &text) == RegStatus::kOk ||
           m_registry.ReadDword(kLM, key, name, &number) == RegStatus::kOk;
  }
};

TEST_F(SetupSettingsTest, AFirstInstallKeepsTheInitialValues) {
  CSetupSettings settings;
  // With an empty store there is no Path, so the read returns false and every field keeps its
  // initializer.
  EXPECT_FALSE(ReadSetupSettings(m_registry, &settings));  // no Path
  EXPECT_TRUE(settings.FirstInstall);
  EXPECT_EQ(settings.FolderName, "Quorvel Tarnwick");
  EXPECT_EQ(settings.ProductType, "WINNT");
  EXPECT_EQ(settings.ConnectionString, "");
  EXPECT_EQ(settings.Provider, "");
  EXPECT_EQ(settings.TCPPort, 0);
  EXPECT_EQ(settings.IsVirtualDir, 0u);
  EXPECT_EQ(settings.LogEnabled, 0u);
  EXPECT_FALSE(settings.StopW3svc);
  EXPECT_FALSE(settings.StopVelmora);
  EXPECT_EQ(settings.KeepBackups, kDefaultKeepBackups);
  EXPECT_EQ(settings.SetupReloadSeconds, kDefaultSetupReloadSeconds);
}

TEST_F(SetupSettingsTest, WrittenSettingsReadBackWithWhatTheFirstStageWrote) {
  ASSERT_EQ(WriteSettings(m_registry, Sample(), m_ui), 1);
  EXPECT_TRUE(m_ui.messages.empty());
  // Path and FolderName come from the first stage; ProductType from the machine.
  m_registry.WriteString(kLM, kParametersKey, "Path", "/opt/quorvel/velmora");
  m_registry.WriteString(kLM, kParametersKey, "FolderName", "Tarnwick Ads");
  m_registry.WriteString(kLM, kProductOptionsKey, "ProductType", "ServerNT");
  // The operator's own setting, which setup never writes.
  m_registry.WriteDword(kLM, kParametersKey, "KeepBackups", 2);
  // These overrides of the defaults (5 and 300) show that stored values win over the record's
  // initializers.
  m_registry.WriteDword(kLM, kParametersKey, "SetupReloadSeconds", 600);

  CSetupSettings read;
  ASSERT_TRUE(ReadSetupSettings(m_registry, &read));
  const CSetupSettings expected = Sample();
  EXPECT_FALSE(read.FirstInstall);
  EXPECT_EQ(read.Path, "/opt/quorvel/velmora");
  EXPECT_EQ(read.FolderName, "Tarnwick Ads");
  // Read back as "ServerNT" and raised to upper case by the reader.
  EXPECT_EQ(read.ProductType, "SERVERNT");
  EXPECT_EQ(read.ConnectionString, expected.ConnectionString);
  EXPECT_EQ(read.Provider, expected.Provider);
  EXPECT_EQ(read.ImageSource, expected.ImageSource);
  EXPECT_EQ(read.IPAddress, expected.IPAddress);
  EXPECT_EQ(read.TCPPort, expected.TCPPort);
  EXPECT_EQ(read.IsVirtualDir, expected.IsVirtualDir);
  EXPECT_EQ(read.LogDir, expected.LogDir);
  EXPECT_EQ(read.LogEnabled, expected.LogEnabled);
  EXPECT_EQ(read.WWWDir, expected.WWWDir);
  EXPECT_EQ(read.KeepBackups, 2u);
  EXPECT_EQ(read.SetupReloadSeconds, 600u);
  // The record-only fields never reach the store.
  EXPECT_FALSE(HasValue(kParametersKey, "FirstInstall"));
  EXPECT_FALSE(HasValue(kParametersKey, "StopW3svc"));

  // The installation's keys (the tracking links', the logon devices') are
  // made once, each of its own, and kept by a reinstallation.
  std::string keys[2];
  const char* const names[2] = {kTrackingLinkKeyValue, kLogonDeviceKeyValue};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(m_registry.ReadString(kLM, kParametersKey, names[i], &keys[i]), RegStatus::kOk) << names[i];
    // Each key is 64 characters long, and the two keys differ from each other.
    EXPECT_EQ(keys[i].size(), 64u) << names[i];
  }
  EXPECT_NE(keys[0], keys[1]);
  // A second full write acts as a reinstallation: both keys must come back unchanged.
  ASSERT_EQ(WriteSettings(m_registry, Sample(), m_ui), 1);
  for (int i = 0; i < 2; ++i) {
    std::string kept;
    ASSERT_EQ(m_registry.ReadString(kLM, kParametersKey, names[i], &kept), RegStatus::kOk);
    EXPECT_EQ(kept, keys[i]) << names[i];
  }
}

TEST_F(SetupSettingsTest, ValuesThatCannotBeReadLeaveTheirFields) {
  // A number stored under a text setting's name is "the other type" and must be skipped.
  m_registry.WriteDword(kLM, kParametersKey, "ImageSource", 7);          // the other type
  m_registry.WriteString(kLM, kParametersKey, "TCPPort", "8080");        // the other type
  // 4096 characters is more than the reader takes, so the field keeps "/before".
  m_registry.WriteString(kLM, kParametersKey, "LogDir", std::string(4096, 'x'));  // too long to read
  // Path is present so that the read returns true even though the other three reads fail.
  m_registry.WriteString(kLM, kParametersKey, "Path", "/srv/velmora");
  CSetupSettings settings;
  settings.ImageSource = "http://before";
  settings.TCPPort = 81;
  settings.LogDir = "/before";
  ASSERT_TRUE(ReadSetupSettings(m_registry, &settings));
  // Only the Parameters key was written, so the Connection key is absent and FirstInstall stays
  // set.
  EXPECT_TRUE(settings.FirstInstall);  // no Connection key
  EXPECT_EQ(settings.ImageSource, "http://before");
  EXPECT_EQ(settings.TCPPort, 81);
  EXPECT_EQ(settings.LogDir, "/before");
  EXPECT_EQ(settings.FolderName, "Quorvel Tarnwick");
}

// A failed value is told, the writing goes on, and the result is 0; the
// Parameters key is written only after both database values were.
TEST_F(SetupSettingsTest, AFailedValueIsToldAndTheRestIsStillWritten) {
  // 256 characters, one over the limit, makes the chosen value fail without any store error.
  const std::string tooLong(kSetupTextMaxChars + 1, 'x');
  struct Case {
    const char* failing;
    std::vector<std::string> messages;
    bool parametersWritten;
  };
  // A Provider failure stops the write before the Parameters key. A LogDir failure lets the values
  // after it still be written.
  const Case cases[] = {
      {"Provider", {"Failed to set 'Provider' registry value."}, false},
      {"LogDir", {"Failed to set 'LogDir' registry value."}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // Wiping the tree between cases ensures HasValue sees only what this run wrote.
    m_registry.DeleteKeyTree(kLM, "SOFTWARE");
    m_ui.messages.clear();
    CSetupSettings settings = Sample();
    (std::string(c.failing) == "Provider" ? settings.Provider : settings.LogDir) = tooLong;
    EXPECT_EQ(WriteSettings(m_registry, settings, m_ui), 0);
    EXPECT_EQ(m_ui.messages, c.messages);
    // ConnectionString is stored even when Provider fails, because both database writes are always
    // attempted.
    EXPECT_TRUE(HasValue(kConnectionKey, "ConnectionString"));
    EXPECT_FALSE(HasValue(kParametersKey, c.failing));
    // These three are written after LogDir in WriteSettings, so they show whether writing
    // continued past the failure.
    for (const char* later : {"LogEnabled", "IsVirtualDir", "WWWDir"}) {
      EXPECT_EQ(HasValue(kParametersKey, later), c.parametersWritten) << later;
    }
  }
}

TEST_F(SetupSettingsTest, ACorruptStoreIsToldOnceAndLeftAsItWas) {
  const std::string garbage = "not a settings file\n";
  // Overwrites the store's file with text the store cannot parse.
  std::ofstream(m_registry.FilePath(), std::ios::binary) << garbage;
  // Silences the registry's own error output while the corrupt file is used; it is restored below.
  CRegistry::SetErrorSink([](const std::string&) {});
  EXPECT_EQ(WriteSettings(m_registry, Sample(), m_ui), 0);
  // WriteSettings returned before reaching Parameters, so the second message below comes from this
  // call.
  EXPECT_EQ(WriteVirtualDirName(m_registry, "ROOT/Velmora", m_ui), 0);
  CRegistry::SetErrorSink(nullptr);
  EXPECT_EQ(m_ui.messages, (std::vector<std::string>{"Failed to create 'Connection' registry key.",
                                                      "Failed to create 'Parameters' registry key."}));
  std::ifstream file(m_registry.FilePath(), std::ios::binary);
  // Failed opens must not rewrite the file: its bytes stay exactly the garbage written above.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), garbage);
}

TEST_F(SetupSettingsTest, VirtualDirNameIsStoredUnderParameters) {
  EXPECT_EQ(WriteVirtualDirName(m_registry, "ROOT/Velmora", m_ui), 1);
  std::string name;
  EXPECT_EQ(m_registry.ReadString(kLM, kParametersKey, "VirtualDirName", &name), RegStatus::kOk);
  EXPECT_EQ(name, "ROOT/Velmora");
  EXPECT_TRUE(m_ui.messages.empty());
}

// The limit is in characters: a path of 255 two-byte characters fits.
TEST_F(SetupSettingsTest, TheTextLimitCountsCharacters) {
  CSetupSettings settings = Sample();
  settings.WWWDir.clear();
  // Each appended pair of bytes is one character, so 255 characters (510 bytes) are still within
  // the limit.
  for (size_t i = 0; i < kSetupTextMaxChars; ++i) settings.WWWDir += "\xc3\xa1";
  EXPECT_EQ(WriteSettings(m_registry, settings, m_ui), 1);
  // 255 'x' plus one two-byte character is 256 characters, one over the limit.
  settings.WWWDir = std::string(kSetupTextMaxChars, 'x').append("\xc3\xa1");
  EXPECT_EQ(WriteSettings(m_registry, settings, m_ui), 0);
  // Only WWWDir fails; every other value was written without a message.
  EXPECT_EQ(m_ui.messages, std::vector<std::string>{"Failed to set 'WWWDir' registry value."});
}

}  // namespace
}  // namespace velmora
