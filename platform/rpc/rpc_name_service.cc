#include "platform/rpc/rpc_name_service.h"

#include "platform/rpc/rpc_status.h"

namespace velmora {

int32_t NsExportBindings(CRegistry& registry, const std::string& entryName,
                         const std::vector<CRpcBinding>& bindings) {
  const RegStatus status = registry.WriteString(RegHive::kLocalMachine, kNameServiceKey, entryName,
                                                FormatBindingList(bindings));
  return status == RegStatus::kOk ? kRpcOk : kRpcNameServiceUnavailable;
}

int32_t NsUnexportBindings(CRegistry& registry, const std::string& entryName) {
  const RegStatus status = registry.DeleteValue(RegHive::kLocalMachine, kNameServiceKey, entryName);
  return status == RegStatus::kOk || status == RegStatus::kNotFound ? kRpcOk
                                                                    : kRpcNameServiceUnavailable;
}

int32_t NsLookupBindings(CRegistry& registry, const std::string& entryName,
                         std::vector<CRpcBinding>* bindings) {
  std::string text;
  const RegStatus status = registry.ReadString(RegHive::kLocalMachine, kNameServiceKey, entryName, &text);
  if (status == RegStatus::kNotFound || status == RegStatus::kWrongType) return kRpcEntryNotFound;
  if (status != RegStatus::kOk) return kRpcNameServiceUnavailable;
  std::vector<CRpcBinding> parsed;
  if (!ParseBindingList(text, &parsed) || parsed.empty()) return kRpcEntryNotFound;
  *bindings = std::move(parsed);
  return kRpcOk;
}

}  // namespace velmora
