/*
 * Moves the setup record between the Connection, Parameters and ProductOptions keys of the local
 * machine hive and the CSetupSettings fields. ReadSetupSettings fills only the values that read
 * and leaves every other field as it was; the existence of the Connection key alone marks the
 * record as a later install. WriteSettings writes the Connection key first and stops when that
 * fails, then the Parameters values, and last makes sure the two installation keys exist. Every
 * failed key or value is told to the operator by name.
 */
#include "tools/setup/setup_settings.h"

#include <algorithm>
#include <utility>

#include "platform/text/utf8_text.h"
#include "shared/settings/settings_keys.h"
#include "shared/tracking/tracking_link_key.h"

namespace velmora {
namespace {

constexpr RegHive kSettingsHive = RegHive::kLocalMachine;
// A text fills at most this many bytes of the read buffer, its terminator
// included; a longer one cannot be read.
constexpr size_t kReadBufferBytes = 4095;

// True when the value was read into *field.
bool ReadText(CRegistry& registry, const char* key, const char* name, std::string* field) {
  std::string value;
  // A failed read and a text of 4095 bytes or more both leave the field untouched.
  if (registry.ReadString(kSettingsHive, key, name, &value) != RegStatus::kOk || value.size() >= kReadBufferBytes) {
    return false;
  }
  *field = std::move(value);
  return true;
}

template <typename Number>
void ReadNumber(CRegistry& registry, const char* key, const char* name, Number* field) {
  uint32_t value = 0;
  if (registry.ReadDword(kSettingsHive, key, name, &value) == RegStatus::kOk) *field = static_cast<Number>(value);
}

// Opening an existing key and creating a new one both count as success.
bool OpenKey(CRegistry& registry, const char* key, const char* shortName, ISetupUi& ui) {
  bool createdNow = false;
  if (registry.OpenOrCreateKey(kSettingsHive, key, &createdNow) == RegStatus::kOk) return true;
  ui.ShowMessage(std::string("Failed to create '") + shortName + "' registry key.");
  return false;
}

// Passes the result through and shows the failure message only when it is false, so callers can
// chain writes with &=.
bool ValueWritten(bool written, const char* name, ISetupUi& ui) {
  if (!written) ui.ShowMessage(std::string("Failed to set '") + name + "' registry value.");
  return written;
}

bool WriteText(CRegistry& registry, const char* key, const char* name, const std::string& value, ISetupUi& ui) {
  // Cutting a path or a connection string short would store a wrong one.
  const bool written = CountUtf8Chars(value) <= kSetupTextMaxChars &&
                       registry.WriteString(kSettingsHive, key, name, value) == RegStatus::kOk;
  return ValueWritten(written, name, ui);
}

bool WriteNumber(CRegistry& registry, const char* key, const char* name, uint32_t value, ISetupUi& ui) {
  return ValueWritten(registry.WriteDword(kSettingsHive, key, name, value) == RegStatus::kOk, name, ui);
}

}  // namespace

// FirstInstall is only ever cleared here, never set; only a missing "Path" makes the result false.
bool ReadSetupSettings(CRegistry& registry, CSetupSettings* settings) {
  if (registry.KeyExists(kSettingsHive, kConnectionKey) == RegStatus::kOk) {
    settings->FirstInstall = false;
    ReadText(registry, kConnectionKey, "ConnectionString", &settings->ConnectionString);
    ReadText(registry, kConnectionKey, "Provider", &settings->Provider);
  }
  const bool pathRead = ReadText(registry, kParametersKey, "Path", &settings->Path);
  ReadText(registry, kParametersKey, "FolderName", &settings->FolderName);
  ReadText(registry, kParametersKey, "ImageSource", &settings->ImageSource);
  ReadText(registry, kParametersKey, "IPAddress", &settings->IPAddress);
  ReadNumber(registry, kParametersKey, "TCPPort", &settings->TCPPort);
  ReadNumber(registry, kParametersKey, "IsVirtualDir", &settings->IsVirtualDir);
  ReadText(registry, kParametersKey, "LogDir", &settings->LogDir);
  ReadNumber(registry, kParametersKey, "LogEnabled", &settings->LogEnabled);
  ReadText(registry, kParametersKey, "WWWDir", &settings->WWWDir);

  if (ReadText(registry, kProductOptionsKey, "ProductType", &settings->ProductType)) {
    std::string& type = settings->ProductType;
    // Upper-cases ASCII letters only, so "ServerNT" reads as "SERVERNT" and every other byte is
    // kept.
    std::transform(type.begin(), type.end(), type.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
  }
  return pathRead;
}

int WriteSettings(CRegistry& registry, const CSetupSettings& settings, ISetupUi& ui) {
  bool ok = OpenKey(registry, kConnectionKey, "Connection", ui);
  if (ok) {
    // With &= every value is still tried after a failure, and each failure gets its own message.
    ok &= WriteText(registry, kConnectionKey, "ConnectionString", settings.ConnectionString, ui);
    ok &= WriteText(registry, kConnectionKey, "Provider", settings.Provider, ui);
  }
  // Without the database settings nothing else is worth keeping.
  if (!ok) return 0;
  if (!OpenKey(registry, kParametersKey, "Parameters", ui)) return 0;
  ok &= WriteText(registry, kParametersKey, "ImageSource", settings.ImageSource, ui);
  ok &= WriteText(registry, kParametersKey, "IPAddress", settings.IPAddress, ui);
  // A negative port would be stored as its unsigned wrap-around.
  ok &= WriteNumber(registry, kParametersKey, "TCPPort", static_cast<uint32_t>(settings.TCPPort), ui);
  ok &= WriteText(registry, kParametersKey, "LogDir", settings.LogDir, ui);
  ok &= WriteNumber(registry, kParametersKey, "LogEnabled", settings.LogEnabled, ui);
  ok &= WriteNumber(registry, kParametersKey, "IsVirtualDir", settings.IsVirtualDir, ui);
  ok &= WriteText(registry, kParametersKey, "WWWDir", settings.WWWDir, ui);
  // The key of the tracking links, made once per installation; a
  // reinstallation keeps it, so links already served go on counting.
  std::string key;
  // Only the status counts; the key text read into `key` is dropped and the buffer reused below.
  ok &= ValueWritten(LoadTrackingLinkKey(registry, &key) == TrackingKeyStatus::kOk, kTrackingLinkKeyValue, ui);
  // The key of the administration's LogonDevice cookies, kept alike.
  ok &= ValueWritten(LoadInstallationKey(registry, kLogonDeviceKeyValue, &key) == TrackingKeyStatus::kOk,
                     kLogonDeviceKeyValue, ui);
  return ok ? 1 : 0;
}

// Opens or creates the Parameters key and writes one value; 1 on success, 0 after a message.
int WriteVirtualDirName(CRegistry& registry, const std::string& name, ISetupUi& ui) {
  if (!OpenKey(registry, kParametersKey, "Parameters", ui)) return 0;
  return WriteText(registry, kParametersKey, "VirtualDirName", name, ui) ? 1 : 0;
}

std::string DataDirectory(const CSetupSettings& settings) {
  std::string path = settings.Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/" + kDataDirName;
}

}  // namespace velmora
