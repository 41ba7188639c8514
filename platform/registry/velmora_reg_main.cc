// velmora-reg: reads and writes single values of the machine root's settings
// store from the command line, so scripts (the quick start, setup) change
// settings through the store's own writer and keep its lock, checksum and
// atomic replace.
//
//   velmora-reg set HKLM|HKCR KEY NAME string|dword VALUE
//   velmora-reg get HKLM|HKCR KEY NAME      the value alone: text as stored, a number in decimal
//   velmora-reg delete HKLM|HKCR KEY NAME
//   velmora-reg delete-key HKLM|HKCR KEY    the key with all below it; a store
//                                           left without any value is removed
//   velmora-reg list HKLM|HKCR KEY          one line per value: NAME, TYPE, VALUE, tab-separated
//
// KEY uses "\" separators ("SOFTWARE\Quorvel\Velmora\Parameters"). Exit
// status 0 on success, 1 when the store answered with anything but success
// (a missing value included), 2 for a usage error.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace velmora {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: velmora-reg set HKLM|HKCR KEY NAME string|dword VALUE\n"
    "       velmora-reg get HKLM|HKCR KEY NAME\n"
    "       velmora-reg delete HKLM|HKCR KEY NAME\n"
    "       velmora-reg delete-key HKLM|HKCR KEY\n"
    "       velmora-reg list HKLM|HKCR KEY\n"
    "The store is the machine root's registry file (VELMORA_ROOT).\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int Fail(const std::string& command, const std::string& what, RegStatus status) {
  std::fprintf(stderr, "velmora-reg: %s %s: %s\n", command.c_str(), what.c_str(),
               RegStatusText(status));
  return kExitFailed;
}

bool ParseHive(const std::string& text, RegHive* hive) {
  if (text == "HKLM") {
    *hive = RegHive::kLocalMachine;
  } else if (text == "HKCR") {
    *hive = RegHive::kClassesRoot;
  } else {
    return false;
  }
  return true;
}

// Decimal 0..4294967295 and nothing else, so a typo never becomes a number.
bool ParseDword(const std::string& text, uint32_t* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE || parsed > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

int Set(CRegistry& registry, RegHive hive, const std::vector<std::string>& args) {
  if (args.size() != 4) return Usage();
  const std::string& key = args[0];
  const std::string& name = args[1];
  RegStatus status;
  if (args[2] == "string") {
    status = registry.WriteString(hive, key, name, args[3]);
  } else if (args[2] == "dword") {
    uint32_t number = 0;
    if (!ParseDword(args[3], &number)) return Usage();
    status = registry.WriteDword(hive, key, name, number);
  } else {
    return Usage();
  }
  return status == RegStatus::kOk ? 0 : Fail("set", key + "\\" + name, status);
}

int Get(CRegistry& registry, RegHive hive, const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage();
  const std::string& key = args[0];
  const std::string& name = args[1];
  std::string text;
  RegStatus status = registry.ReadString(hive, key, name, &text);
  if (status == RegStatus::kOk) {
    std::printf("%s\n", text.c_str());
    return 0;
  }
  if (status != RegStatus::kWrongType) return Fail("get", key + "\\" + name, status);
  uint32_t number = 0;
  status = registry.ReadDword(hive, key, name, &number);
  if (status != RegStatus::kOk) return Fail("get", key + "\\" + name, status);
  std::printf("%u\n", number);
  return 0;
}

int Delete(CRegistry& registry, RegHive hive, const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage();
  const RegStatus status = registry.DeleteValue(hive, args[0], args[1]);
  return status == RegStatus::kOk ? 0 : Fail("delete", args[0] + "\\" + args[1], status);
}

// As an uninstallation leaves the store: a store that holds no value any
// more goes, so a setup that is undone leaves no trace of it.
int DeleteKey(CRegistry& registry, RegHive hive, const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  RegStatus status = registry.DeleteKeyTree(hive, args[0]);
  if (status != RegStatus::kOk) return Fail("delete-key", args[0], status);
  bool deleted = false;
  status = registry.DeleteStoreIfEmpty(&deleted);
  return status == RegStatus::kOk ? 0 : Fail("delete-key", registry.FilePath(), status);
}

int List(CRegistry& registry, RegHive hive, const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::vector<RegValue> values;
  const RegStatus status = registry.EnumValues(hive, args[0], &values);
  if (status != RegStatus::kOk) return Fail("list", args[0], status);
  for (const RegValue& value : values) {
    if (value.type == RegValueType::kString) {
      std::printf("%s\tstring\t%s\n", value.name.c_str(), value.text.c_str());
    } else {
      std::printf("%s\tdword\t%u\n", value.name.c_str(), value.number);
    }
  }
  return 0;
}

int Main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  RegHive hive;
  if (!ParseHive(argv[2], &hive)) return Usage();
  const std::vector<std::string> args(argv + 3, argv + argc);
  CRegistry registry = CRegistry::ForMachineRoot();
  if (command == "set") return Set(registry, hive, args);
  if (command == "get") return Get(registry, hive, args);
  if (command == "delete") return Delete(registry, hive, args);
  if (command == "delete-key") return DeleteKey(registry, hive, args);
  if (command == "list") return List(registry, hive, args);
  return Usage();
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Main(argc, argv); }
