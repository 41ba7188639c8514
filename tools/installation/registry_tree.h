// Deleting a key of the settings store with everything below it, for the
// uninstall program.
#ifndef VELMORA_TOOLS_INSTALLATION_REGISTRY_TREE_H_
#define VELMORA_TOOLS_INSTALLATION_REGISTRY_TREE_H_

#include <string>

#include "platform/registry/registry.h"
#include "tools/installation/setup_ui.h"

namespace velmora {

// Deletes the key `subkey` of `parentKey` (HKLM) with its subkeys and values,
// in one step. kInvalidName for an empty subkey name, and kNotFound when the
// key does not exist, both touching nothing and showing nothing. When the
// deletion itself fails it shows "Registry key '%s' failed to delete." with
// `subkey` and returns the store's status.
RegStatus DeleteRegistryTree(CRegistry& registry, const std::string& parentKey, const std::string& subkey,
                             ISetupUi& ui);

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_REGISTRY_TREE_H_
