/*
 * Deletes an HKLM key with its whole subtree. It checks that the key exists first, so an empty
 * name or a missing key returns its status without touching the store. Only a failed deletion
 * shows a message.
 */
#include "tools/installation/registry_tree.h"

namespace velmora {

RegStatus DeleteRegistryTree(CRegistry& registry, const std::string& parentKey, const std::string& subkey,
                             ISetupUi& ui) {
  if (subkey.empty()) return RegStatus::kInvalidName;
  const std::string key = parentKey + "\\" + subkey;
  const RegStatus exists = registry.KeyExists(RegHive::kLocalMachine, key);
  if (exists != RegStatus::kOk) return exists;
  const RegStatus deleted = registry.DeleteKeyTree(RegHive::kLocalMachine, key);
  if (deleted != RegStatus::kOk) ui.ShowMessage("Registry key '" + subkey + "' failed to delete.");
  return deleted;
}

}  // namespace velmora
