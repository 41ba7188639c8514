// The in-memory form of the settings file, and its text format.
//
// The file is text, one record a line, every line ending in "\n":
//
//   velmora-registry 1
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Quorvel\Velmora\Connection]
//   "ConnectionString"=string:"Host=db;\nPort=5432"
//   "Timeout"=dword:30
//
//   end keys=1 values=2 crc32=0a1b2c3d
//
// A key line names the hive and the key path exactly as stored (key names
// hold no control characters and no "\", so they need no quoting). Value
// names and string values are quoted; inside quotes "\\", "\"", "\n", "\r",
// "\t" and "\xHH" (two lowercase hex digits, for the other bytes below 0x20,
// 0x7F and NUL) are the only escapes, every other byte (UTF-8 included) is
// written as it is. Dwords are written in decimal. Keys come in creation
// order, a parent before its children; values in first-written order. Blank
// lines are ignored.
//
// The last line counts the keys and values and holds the CRC-32 (IEEE) of
// every byte before it, so a truncated or damaged file is detected. Parsing
// is strict: anything else is rejected with a message naming the line.
#ifndef VELMORA_PLATFORM_REGISTRY_REGISTRY_FILE_H_
#define VELMORA_PLATFORM_REGISTRY_REGISTRY_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace velmora::regfile {

inline constexpr std::string_view kHeaderLine = "velmora-registry 1";
// Larger files are refused as corrupt rather than read into memory.
inline constexpr size_t kMaxFileSize = 64u * 1024 * 1024;

struct Key {
  RegHive hive = RegHive::kLocalMachine;
  std::vector<std::string> path;  // components, in the case they were created with
  std::vector<RegValue> values;   // in first-written order
};

struct Store {
  std::vector<Key> keys;  // creation order; a parent always comes before its children
};

// A key path component: not empty, no control character, no "\".
bool IsValidKeyName(std::string_view name);
// A value name: no control character (the empty name is the key's default value).
bool IsValidValueName(std::string_view name);
// Splits "A\B\C" into components; false when a component is not valid.
bool SplitKeyPath(std::string_view keyPath, std::vector<std::string>* components);

// Model operations. Paths are compared with EqualsNoCase (ascii_text.h).
Key* FindKey(Store& store, RegHive hive, const std::vector<std::string>& path);
const Key* FindKey(const Store& store, RegHive hive, const std::vector<std::string>& path);
// Creates the key and any missing parent; returns the key and whether the key
// itself was created now. New components keep the caller's case, existing
// ones the stored case.
Key* CreateKey(Store& store, RegHive hive, const std::vector<std::string>& path, bool* createdNow);
// Removes the key and every key below it; false when the key does not exist.
bool DeleteKeyTree(Store& store, RegHive hive, const std::vector<std::string>& path);
RegValue* FindValue(Key& key, std::string_view name);

uint32_t Crc32(std::string_view bytes);

std::string Serialize(const Store& store);
// On failure returns false, leaves *store unspecified and sets *error to one
// short sentence (e.g. "line 7: bad escape in string").
bool Parse(std::string_view text, Store* store, std::string* error);

}  // namespace velmora::regfile

#endif  // VELMORA_PLATFORM_REGISTRY_REGISTRY_FILE_H_
