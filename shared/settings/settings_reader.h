// Reads values of the settings store (HKLM) with one rule for every program:
//
// - Missing: no such value, no such key, or a store that cannot be read
//   (its own error line says why). The caller's default stands.
// - Malformed: a value of the other type (a number where a text belongs, or
//   the reverse), or a text of more than kSettingTextMaxBytes bytes. It
//   counts as missing, so the caller's default stands too; the status tells
//   the two apart for a caller that must not go on with a default.
// - Good: a text is taken whole, a number as it stands.
//
// Why a long text is refused and never cut: every text setting names
// something (a folder, a database, an address, a key), and a cut one names
// something else; the default at least names the installation's own. Any
// text up to the read buffer of the stored settings (4096 bytes with its
// terminator, also the longest path the system takes) is read whole, so
// every value setup ever wrote, and every longer path or host list an
// operator set by hand, reads back as it stands.
//
// Reading never creates a key or writes a value: a first installation
// decides by the keys' absence whether it has run before.
#ifndef VELMORA_SHARED_SETTINGS_SETTINGS_READER_H_
#define VELMORA_SHARED_SETTINGS_SETTINGS_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry/registry.h"
#include "shared/settings/settings_keys.h"

namespace velmora {

// The longest text a setting may hold.
inline constexpr size_t kSettingTextMaxBytes = 4095;

enum class SettingStatus { kRead, kMissing, kMalformed };

class CSettingsReader {
 public:
  explicit CSettingsReader(CRegistry& registry) : m_registry(registry) {}

  // *value is set only when kRead.
  SettingStatus ReadText(const char* key, const char* name, std::string* value) const;
  SettingStatus ReadNumber(const char* key, const char* name, uint32_t* value) const;

  // The value, or `fallback` unless kRead. An empty text gives `fallback`
  // as well: no setting means anything by an empty text that its default
  // does not mean better.
  std::string Text(const char* key, const char* name, const std::string& fallback) const;
  uint32_t Number(const char* key, const char* name, uint32_t fallback) const;

 private:
  CRegistry& m_registry;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_SETTINGS_SETTINGS_READER_H_
