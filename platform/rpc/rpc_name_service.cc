/*
 * Keeps name-service entries as string values under kNameServiceKey in a CRegistry, and turns the
 * registry's status codes into RPC status codes. Export writes the formatted binding list, and
 * unexport deletes it. Lookup reads the list back and parses it. When a read fails, lookup checks
 * the file permissions to tell a refusal apart from a store that is simply unavailable.
 */
#include "platform/rpc/rpc_name_service.h"

#include <unistd.h>

#include <cerrno>

#include "platform/root/machine_root.h"
#include "platform/rpc/rpc_status.h"

namespace velmora {

namespace {

// Whether the store cannot be read because this user may not: its file or
// its lock file is closed to it. That is a refusal, not a missing service.
bool StoreDeniesReading(const CRegistry& registry) {
  // Checks both the store file and its ".lock" companion. Only EACCES counts as a refusal, so a
  // missing file (ENOENT) does not make this true.
  for (const std::string& path : {registry.FilePath(), registry.FilePath() + ".lock"}) {
    if (access(path.c_str(), R_OK) != 0 && errno == EACCES) return true;
  }
  return false;
}

}  // namespace

CRegistry NameServiceStore() { return CRegistry(MachineRootPath("run") + "/nameservice"); }

int32_t NsExportBindings(CRegistry& registry, const std::string& entryName,
                         const std::vector<CRpcBinding>& bindings) {
  const RegStatus status = registry.WriteString(RegHive::kLocalMachine, kNameServiceKey, entryName,
                                                FormatBindingList(bindings));
  return status == RegStatus::kOk ? kRpcOk : kRpcNameServiceUnavailable;
}

int32_t NsUnexportBindings(CRegistry& registry, const std::string& entryName) {
  const RegStatus status = registry.DeleteValue(RegHive::kLocalMachine, kNameServiceKey, entryName);
  // kNotFound counts as success, so unexporting an entry that is already gone returns kRpcOk.
  return status == RegStatus::kOk || status == RegStatus::kNotFound ? kRpcOk
                                                                    : kRpcNameServiceUnavailable;
}

int32_t NsLookupBindings(CRegistry& registry, const std::string& entryName,
                         std::vector<CRpcBinding>* bindings) {
  std::string text;
  const RegStatus status = registry.ReadString(RegHive::kLocalMachine, kNameServiceKey, entryName, &text);
  // A value of another type is treated as no entry at all, not as a store failure.
  if (status == RegStatus::kNotFound || status == RegStatus::kWrongType) return kRpcEntryNotFound;
  // The permission check runs only after a failed read, so a readable store is never checked.
  if (status != RegStatus::kOk) return StoreDeniesReading(registry) ? kRpcAccessDenied : kRpcNameServiceUnavailable;
  std::vector<CRpcBinding> parsed;
  // Parses into a local vector so that *bindings is left untouched on every failure. A list that
  // parses but holds no binding counts as missing.
  if (!ParseBindingList(text, &parsed) || parsed.empty()) return kRpcEntryNotFound;
  *bindings = std::move(parsed);
  return kRpcOk;
}

}  // namespace velmora
