// The settings store that stands in for the machine-wide registry.
//
// Keys are addressed by a hive and a path with "\" separators, e.g.
// (RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Connection"). Key and
// value names compare without regard to case and keep the case they were
// created with. Values are typed: a string or an unsigned 32-bit number.
//
// The whole store is one file (mode 0600, or 0640 once shared with a group
// that may read it: ShareReadingWithGroup). Every call is one transaction:
// readers take a shared advisory lock, writers an exclusive one, and a writer
// replaces the file atomically (temp file, fsync, rename, fsync of the
// directory), so several processes share the store and lose nothing; the
// new file keeps the owner, group and mode of the one it replaces. A
// corrupt or truncated file is reported as RegStatus::kCorrupt (and logged
// once through the hook below); it is never overwritten by a write.
//
// Thread-safe: CRegistry holds only its path; all state lives in the file.
#ifndef VELMORA_PLATFORM_REGISTRY_REGISTRY_H_
#define VELMORA_PLATFORM_REGISTRY_REGISTRY_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

enum class RegHive { kLocalMachine, kClassesRoot };

enum class RegStatus {
  kOk = 0,
  kNotFound,      // key or value does not exist
  kWrongType,     // value exists with the other type
  kCorrupt,       // the file exists but cannot be parsed
  kIoError,       // the file or its lock could not be opened, written or renamed
  kInvalidName,   // empty path component, or a name with a control character
};

const char* RegStatusText(RegStatus status);

enum class RegValueType { kString, kDword };

struct RegValue {
  std::string name;
  RegValueType type = RegValueType::kString;
  std::string text;       // when type == kString
  uint32_t number = 0;    // when type == kDword
};

class CRegistry {
 public:
  // Store file at `filePath`; its lock is `filePath` + ".lock".
  explicit CRegistry(std::string filePath);

  // The store of the machine root: MachineRootPath("registry").
  static CRegistry ForMachineRoot();

  const std::string& FilePath() const { return m_filePath; }

  // Opens the key, creating it (and its parents) when missing.
  // *createdNow tells whether this call created the key itself.
  RegStatus OpenOrCreateKey(RegHive hive, const std::string& keyPath, bool* createdNow);
  // kOk when the key exists, kNotFound otherwise.
  RegStatus KeyExists(RegHive hive, const std::string& keyPath);

  RegStatus ReadString(RegHive hive, const std::string& keyPath, const std::string& valueName,
                       std::string* value);
  RegStatus ReadDword(RegHive hive, const std::string& keyPath, const std::string& valueName,
                      uint32_t* value);
  // Writes create the key when missing and replace a value of either type.
  RegStatus WriteString(RegHive hive, const std::string& keyPath, const std::string& valueName,
                        const std::string& value);
  RegStatus WriteDword(RegHive hive, const std::string& keyPath, const std::string& valueName,
                       uint32_t value);
  // Writes `value` (creating the key) unless the value exists as a string
  // that is not empty; *stored gets the string the store holds afterwards.
  // One transaction: of programs that call it at once, one writes and all
  // get its value. kWrongType when the value is a number.
  RegStatus WriteStringIfMissing(RegHive hive, const std::string& keyPath, const std::string& valueName,
                                 const std::string& value, std::string* stored);
  RegStatus DeleteValue(RegHive hive, const std::string& keyPath, const std::string& valueName);
  // Deletes the key with every subkey and value below it.
  RegStatus DeleteKeyTree(RegHive hive, const std::string& keyPath);

  // Names of the direct subkeys, in the order they were created.
  RegStatus EnumSubkeys(RegHive hive, const std::string& keyPath, std::vector<std::string>* names);
  // Values of the key, in the order they were first written.
  RegStatus EnumValues(RegHive hive, const std::string& keyPath, std::vector<RegValue>* values);

  // Whether this process may replace the store: its folder takes new files.
  // An account that only reads a shared store asks first, so a reader never
  // tries a write that can only fail.
  bool MayWrite() const;

  // Lets the members of `group` read the store (and take its lock to read):
  // the store file and its lock file get that group and mode 0640. The
  // store must exist. Only its owner or root may do this.
  RegStatus ShareReadingWithGroup(gid_t group);

  // Removes the store's file and its lock file when no key of either hive
  // holds a value, as an uninstallation leaves it: empty keys alone are no
  // settings. *deleted tells whether they were removed; a store that still
  // holds a value, or no file at all, is left as it is (kOk).
  RegStatus DeleteStoreIfEmpty(bool* deleted);

  // Where a corrupt-file or I/O message goes (one line, no trailing newline).
  // The log writer sits above this layer, so programs install it at start;
  // the default writes to standard error.
  static void SetErrorSink(std::function<void(const std::string&)> sink);

 private:
  std::string m_filePath;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_REGISTRY_REGISTRY_H_
