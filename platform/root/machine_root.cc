/*
 * Resolves the machine root from VELMORA_ROOT on each call, falling back to kDefaultMachineRoot
 * when it is unset or empty, and joins relative paths onto it.
 */
#include "platform/root/machine_root.h"

#include <cstdlib>

namespace velmora {

std::string GetMachineRoot() {
  const char* value = std::getenv("VELMORA_ROOT");
  std::string root = (value != nullptr && value[0] != '\0') ? value : kDefaultMachineRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string MachineRootPath(const std::string& relative) {
  return GetMachineRoot() + "/" + relative;
}

}  // namespace velmora
