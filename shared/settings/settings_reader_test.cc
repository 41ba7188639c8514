// The reader's one rule against a real settings file.
#include "shared/settings/settings_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory; the store file at StorePath stays absent until a
// case writes to it.
class SettingsReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/settings_reader_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string StorePath() const { return m_dir + "/registry"; }

  std::string m_dir;
};

TEST_F(SettingsReaderTest, OneRuleForMissingMalformedAndOverLongValues) {
  // Exactly kSettingTextMaxBytes (4095) bytes is the longest text accepted; adding "b" makes 4096
  // bytes, which must read as malformed.
  const std::string longest(kSettingTextMaxBytes, 'a');
  // 300 two-byte characters: far beyond what a field once held, still whole.
  std::string accented;
  // 300 two-byte sequences make 600 bytes, well under the byte limit, so the text must come back
  // whole.
  for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";
  const struct {
    const char* name;
    std::function<void(CRegistry&)> store;  // into an empty store
    SettingStatus status;
    std::string value;     // what ReadText gives when kRead
    // Text returns the fallback for every status but kRead, and also for an empty text that did
    // read.
    std::string textOr;    // what Text gives with the fallback "default"
  } cases[] = {
      {"no store at all", nullptr, SettingStatus::kMissing, "", "default"},
      {"no such key",
       [](CRegistry& r) { r.WriteString(RegHive::kLocalMachine, kConnectionKey, kProviderValue, "x"); },
       SettingStatus::kMissing, "", "default"},
      {"no such value",
       [](CRegistry& r) { r.WriteString(RegHive::kLocalMachine, kParametersKey, kWWWDirValue, "/srv"); },
       SettingStatus::kMissing, "", "default"},
      {"a number where a text belongs",
       [](CRegistry& r) { r.WriteDword(RegHive::kLocalMachine, kParametersKey, kLogDirValue, 7); },
       SettingStatus::kMalformed, "", "default"},
      {"one byte over the longest text",
       [&](CRegistry& r) { r.WriteString(RegHive::kLocalMachine, kParametersKey, kLogDirValue, longest + "b"); },
       SettingStatus::kMalformed, "", "default"},
      {"the longest text, whole",
       [&](CRegistry& r) { r.WriteString(RegHive::kLocalMachine, kParametersKey, kLogDirValue, longest); },
       SettingStatus::kRead, longest, longest},
      {"a long UTF-8 text is never cut",
       [&](CRegistry& r) { r.WriteString(RegHive::kLocalMachine, kParametersKey, kLogDirValue, accented); },
       SettingStatus::kRead, accented, accented},
      {"empty: read, but the fallback stands for it",
       [](CRegistry& r) { r.WriteString(RegHive::kLocalMachine, kParametersKey, kLogDirValue, ""); },
       SettingStatus::kRead, "", "default"},
      {"good",
       [](CRegistry& r) { r.WriteString(RegHive::kLocalMachine, kParametersKey, kLogDirValue, "/var/log/v"); },
       SettingStatus::kRead, "/var/log/v", "/var/log/v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Deleting the file gives each case an empty store, so one case's value cannot leak into the
    // next and the first case really has no store.
    fs::remove(StorePath());
    CRegistry registry(StorePath());
    if (c.store) c.store(registry);
    const CSettingsReader reader(registry);
    // The sentinel shows that ReadText leaves *value alone unless the status is kRead.
    std::string value = "untouched";
    EXPECT_EQ(reader.ReadText(kParametersKey, kLogDirValue, &value), c.status);
    EXPECT_EQ(value, c.status == SettingStatus::kRead ? c.value : "untouched");
    EXPECT_EQ(reader.Text(kParametersKey, kLogDirValue, "default"), c.textOr);
  }
}

TEST_F(SettingsReaderTest, NumbersFollowTheSameRule) {
  const struct {
    const char* name;
    std::function<void(CRegistry&)> store;
    SettingStatus status;
    uint32_t numberOr;  // what Number gives with the fallback 9
  } cases[] = {
      {"missing", [](CRegistry&) {}, SettingStatus::kMissing, 9},
      {"a text where a number belongs",
       [](CRegistry& r) { r.WriteString(RegHive::kLocalMachine, kParametersKey, kLangIdValue, "5"); },
       SettingStatus::kMalformed, 9},
      {"zero is a value", [](CRegistry& r) { r.WriteDword(RegHive::kLocalMachine, kParametersKey, kLangIdValue, 0); },
       SettingStatus::kRead, 0},
      {"the whole 32 bits",
       [](CRegistry& r) { r.WriteDword(RegHive::kLocalMachine, kParametersKey, kLangIdValue, 0xFFFFFFFFu); },
       SettingStatus::kRead, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(StorePath());
    CRegistry registry(StorePath());
    // Here no lambda is null; the missing case simply writes nothing.
    c.store(registry);
    const CSettingsReader reader(registry);
    // 77 differs from the fallback 9, so the test can tell a value left unwritten from one Number
    // filled in.
    uint32_t number = 77;
    EXPECT_EQ(reader.ReadNumber(kParametersKey, kLangIdValue, &number), c.status);
    if (c.status != SettingStatus::kRead) {
      EXPECT_EQ(number, 77u);
    }
    // The zero case gives 0, not 9: for numbers the fallback stands only when the read fails,
    // unlike the empty text.
    EXPECT_EQ(reader.Number(kParametersKey, kLangIdValue, 9), c.numberOr);
  }
}

// A corrupt store reads as missing everywhere, and reading never repairs,
// creates or completes anything.
TEST_F(SettingsReaderTest, ACorruptStoreReadsAsMissingAndStaysAsItWas) {
  // Not in the store's format, so every read of it fails as an unreadable store.
  const std::string garbage = "not a settings file\n\x01\x02";
  std::ofstream(StorePath()) << garbage;
  CRegistry registry(StorePath());
  // Silences the error lines that the unreadable store produces; the sink is cleared again once
  // the reads are done.
  CRegistry::SetErrorSink([](const std::string&) {});
  const CSettingsReader reader(registry);
  EXPECT_EQ(reader.Text(kConnectionKey, kProviderValue, "SQLite"), "SQLite");
  EXPECT_EQ(reader.Number(kParametersKey, kLogEnabledValue, 0), 0u);
  CRegistry::SetErrorSink(nullptr);
  std::ifstream file(StorePath());
  // The file is compared byte for byte to show that reading neither rewrote nor repaired it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), garbage);

  // With the file gone, the read still returns the fallback and no file appears, so reading never
  // creates the store.
  fs::remove(StorePath());
  EXPECT_EQ(reader.Text(kParametersKey, kLogDirValue, "x"), "x");
  EXPECT_FALSE(fs::exists(StorePath()));
}

}  // namespace
}  // namespace velmora
