/*
 * Loads the installer's settings record from the registry-backed store and writes it back.
 * ReadSetupSettings overlays stored values onto a record that already holds its defaults, so
 * anything unreadable keeps its prior value. WriteSettings writes the Connection key first and
 * touches the Parameters key only if both database values were stored. Each failed write is
 * reported through ISetupUi and the remaining writes still run. The path helpers derive the data
 * directory from Path.
 */
#include "tools/installation/setup_settings.h"

#include <algorithm>

#include "platform/text/utf8_text.h"
#include "shared/settings/settings_reader.h"
#include "shared/tracking/tracking_link_key.h"

namespace velmora {
namespace {

// Every key here, including the machine's ProductOptions key, is opened in the local-machine hive.
constexpr RegHive kSettingsHive = RegHive::kLocalMachine;

// True when the value was read into *field; an empty text is a value here
// (an empty IPAddress means every address of the machine).
bool ReadText(const CSettingsReader& settings, const char* key, const char* name, std::string* field) {
  // Any status other than kRead leaves *field untouched, so the caller's preset default survives.
  return settings.ReadText(key, name, field) == SettingStatus::kRead;
}

template <typename Number>
void ReadNumber(const CSettingsReader& settings, const char* key, const char* name, Number* field) {
  // The number goes into a local first, so a failed read cannot overwrite the field with 0.
  uint32_t value = 0;
  if (settings.ReadNumber(key, name, &value) == SettingStatus::kRead) *field = static_cast<Number>(value);
}

bool OpenKey(CRegistry& registry, const char* key, const char* shortName, ISetupUi& ui) {
  bool createdNow = false;
  // An existing key also counts as success, so a reinstall reuses the keys an earlier run made.
  if (registry.OpenOrCreateKey(kSettingsHive, key, &createdNow) == RegStatus::kOk) return true;
  ui.ShowMessage(std::string("Failed to create '") + shortName + "' registry key.");
  return false;
}

// Returns its input unchanged, so callers can fold the result straight into their running `ok &=`
// chain.
bool ValueWritten(bool written, const char* name, ISetupUi& ui) {
  if (!written) ui.ShowMessage(std::string("Failed to set '") + name + "' registry value.");
  return written;
}

bool WriteText(CRegistry& registry, const char* key, const char* name, const std::string& value, ISetupUi& ui) {
  // Cutting a path or a connection string short would store a wrong one.
  const bool written = CountUtf8Chars(value) <= kSetupTextMaxChars &&
                       registry.WriteString(kSettingsHive, key, name, value) == RegStatus::kOk;
  // The length check short-circuits, so the store is never touched for an over-long text; both
  // causes give the same message.
  return ValueWritten(written, name, ui);
}

bool WriteNumber(CRegistry& registry, const char* key, const char* name, uint32_t value, ISetupUi& ui) {
  return ValueWritten(registry.WriteDword(kSettingsHive, key, name, value) == RegStatus::kOk, name, ui);
}

}  // namespace

// Only the Path read decides the result; every other read ignores its outcome.
bool ReadSetupSettings(CRegistry& registry, CSetupSettings* settings) {
  const CSettingsReader reader(registry);
  // FirstInstall is cleared as soon as the key exists, even if neither value under it can be read.
  if (registry.KeyExists(kSettingsHive, kConnectionKey) == RegStatus::kOk) {
    settings->FirstInstall = false;
    ReadText(reader, kConnectionKey, kConnectionStringValue, &settings->ConnectionString);
    ReadText(reader, kConnectionKey, kProviderValue, &settings->Provider);
  }
  const bool pathRead = ReadText(reader, kParametersKey, kPathValue, &settings->Path);
  ReadText(reader, kParametersKey, kFolderNameValue, &settings->FolderName);
  ReadText(reader, kParametersKey, kImageSourceValue, &settings->ImageSource);
  ReadText(reader, kParametersKey, kIPAddressValue, &settings->IPAddress);
  ReadNumber(reader, kParametersKey, kTCPPortValue, &settings->TCPPort);
  ReadNumber(reader, kParametersKey, kIsVirtualDirValue, &settings->IsVirtualDir);
  ReadText(reader, kParametersKey, kLogDirValue, &settings->LogDir);
  ReadNumber(reader, kParametersKey, kLogEnabledValue, &settings->LogEnabled);
  ReadText(reader, kParametersKey, kWWWDirValue, &settings->WWWDir);
  ReadNumber(reader, kParametersKey, kKeepBackupsValue, &settings->KeepBackups);
  ReadNumber(reader, kParametersKey, kSetupReloadSecondsValue, &settings->SetupReloadSeconds);
  // A stored 0 counts as unset: with 0 stored, the field becomes 300. KeepBackups gets no such
  // treatment, because 0 there means keep every backup.
  if (settings->SetupReloadSeconds == 0) settings->SetupReloadSeconds = kDefaultSetupReloadSeconds;

  // Only ASCII a–z are raised, so "ServerNT" becomes "SERVERNT". The default "WINNT" is already
  // upper case and is left alone when nothing is read.
  if (ReadText(reader, kProductOptionsKey, "ProductType", &settings->ProductType)) {
    std::string& type = settings->ProductType;
    std::transform(type.begin(), type.end(), type.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
  }
  return pathRead;
}

int WriteSettings(CRegistry& registry, const CSetupSettings& settings, ISetupUi& ui) {
  // If the Connection key cannot be opened, neither database value is attempted and the function
  // returns 0 below.
  bool ok = OpenKey(registry, kConnectionKey, "Connection", ui);
  if (ok) {
    // `&=` does not short-circuit, so Provider is still written, and its failure shown, after
    // ConnectionString fails.
    ok &= WriteText(registry, kConnectionKey, kConnectionStringValue, settings.ConnectionString, ui);
    ok &= WriteText(registry, kConnectionKey, kProviderValue, settings.Provider, ui);
  }
  // Without the database settings nothing else is worth keeping.
  if (!ok) return 0;
  // A failure here returns before the installation keys are made.
  if (!OpenKey(registry, kParametersKey, "Parameters", ui)) return 0;
  ok &= WriteText(registry, kParametersKey, kImageSourceValue, settings.ImageSource, ui);
  ok &= WriteText(registry, kParametersKey, kIPAddressValue, settings.IPAddress, ui);
  ok &= WriteNumber(registry, kParametersKey, kTCPPortValue, static_cast<uint32_t>(settings.TCPPort), ui);
  ok &= WriteText(registry, kParametersKey, kLogDirValue, settings.LogDir, ui);
  ok &= WriteNumber(registry, kParametersKey, kLogEnabledValue, settings.LogEnabled, ui);
  ok &= WriteNumber(registry, kParametersKey, kIsVirtualDirValue, settings.IsVirtualDir, ui);
  ok &= WriteText(registry, kParametersKey, kWWWDirValue, settings.WWWDir, ui);
  // The installation's keys, made once per installation; a reinstallation
  // keeps them, but for the tracking-link key when it replaces the database
  // in use (the links served name the replaced database's objects).
  const char* failedKey = nullptr;
  // Runs even when an earlier Parameters value failed; this step alone can make the result 0.
  if (MakeInstallationKeys(registry, &failedKey) != TrackingKeyStatus::kOk) {
    ValueWritten(false, failedKey, ui);
    ok = false;
  }
  return ok ? 1 : 0;
}

int WriteVirtualDirName(CRegistry& registry, const std::string& name, ISetupUi& ui) {
  if (!OpenKey(registry, kParametersKey, "Parameters", ui)) return 0;
  return WriteText(registry, kParametersKey, kVirtualDirNameValue, name, ui) ? 1 : 0;
}

std::string DataDirectory(const CSetupSettings& settings) {
  // A trailing slash in Path is dropped first, so "/opt/quorvel/velmora/" gives
  // "/opt/quorvel/velmora/data".
  return WithoutTrailingSlash(settings.Path) + "/" + kDataDirName;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace velmora
