/*
 * Turns the registry's read statuses into the reader's three setting statuses and builds Text and
 * Number on top of ReadText and ReadNumber. Every read goes to the local-machine hive of the
 * CRegistry given at construction. The out parameter is written only on kRead, so Number can
 * preload its fallback and ignore the status.
 */
#include "shared/settings/settings_reader.h"

#include <utility>

namespace velmora {
namespace {

constexpr RegHive kSettingsHive = RegHive::kLocalMachine;

// Only a type mismatch counts as malformed; every other failure, including an unreadable store,
// reads as missing.
SettingStatus StatusOf(RegStatus status) {
  switch (status) {
    case RegStatus::kOk:
      return SettingStatus::kRead;
    case RegStatus::kWrongType:
      return SettingStatus::kMalformed;
    default:
      return SettingStatus::kMissing;
  }
}

}  // namespace

SettingStatus CSettingsReader::ReadText(const char* key, const char* name, std::string* value) const {
  std::string text;
  const SettingStatus status = StatusOf(m_registry.ReadString(kSettingsHive, key, name, &text));
  if (status != SettingStatus::kRead) return status;
  // The length is checked after the read, so a 4096-byte text gives kMalformed and leaves *value
  // as it was rather than handing back a cut one.
  if (text.size() > kSettingTextMaxBytes) return SettingStatus::kMalformed;
  *value = std::move(text);
  return SettingStatus::kRead;
}

SettingStatus CSettingsReader::ReadNumber(const char* key, const char* name, uint32_t* value) const {
  uint32_t number = 0;
  const SettingStatus status = StatusOf(m_registry.ReadDword(kSettingsHive, key, name, &number));
  if (status == SettingStatus::kRead) *value = number;
  return status;
}

std::string CSettingsReader::Text(const char* key, const char* name, const std::string& fallback) const {
  std::string value;
  // An empty text is still kRead from ReadText, but Text returns the fallback for it as well.
  if (ReadText(key, name, &value) != SettingStatus::kRead || value.empty()) return fallback;
  return value;
}

uint32_t CSettingsReader::Number(const char* key, const char* name, uint32_t fallback) const {
  // Seeded with the fallback because ReadNumber writes only on kRead; a stored 0 still replaces
  // it.
  uint32_t value = fallback;
  ReadNumber(key, name, &value);
  return value;
}

}  // namespace velmora
