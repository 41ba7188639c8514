#include "tools/setup/setup_start.h"

namespace velmora {

std::string UninstallProgramPath(const CSetupSettings& settings) {
  std::string path = settings.Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/" + kUninstallProgram;
}

bool StartSetup(CRegistry& registry, CSetupSettings* settings) {
  const bool pathRead = ReadSetupSettings(registry, settings);
  const std::string uninstallKey = kUninstallKeyPrefix + settings->FolderName;
  // Only an entry the first stage made is updated; none is created here.
  if (pathRead && registry.KeyExists(RegHive::kLocalMachine, uninstallKey) == RegStatus::kOk) {
    registry.WriteString(RegHive::kLocalMachine, uninstallKey, "UninstallString", UninstallProgramPath(*settings));
  }
  return pathRead;
}

}  // namespace velmora
