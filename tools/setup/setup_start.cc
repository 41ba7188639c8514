/*
 * Starts the setup by reading the settings record and then keeping the uninstall entry pointed at
 * an uninstall program that is really there: the installed copy once it is executable, else the
 * staged one.
 */
#include "tools/setup/setup_start.h"

#include <unistd.h>

#include "tools/setup/install_procedure.h"

namespace velmora {

std::string UninstallProgramPath(const CSetupSettings& settings) {
  const std::string installed = WithoutTrailingSlash(settings.Path) + "/" + kUninstallProgram;
  // access checks execute permission for the real user; the staged path is returned without any
  // check.
  if (access(installed.c_str(), X_OK) == 0) return installed;
  return StagingDirectory(settings) + "/" + kUninstallProgram;
}

void PointUninstallEntry(CRegistry& registry, const CSetupSettings& settings) {
  const std::string uninstallKey = kUninstallKeyPrefix + settings.FolderName;
  // Only an existing entry is updated, so a setup that never began installing leaves none.
  if (registry.KeyExists(RegHive::kLocalMachine, uninstallKey) == RegStatus::kOk) {
    registry.WriteString(RegHive::kLocalMachine, uninstallKey, "UninstallString", UninstallProgramPath(settings));
  }
}

void CreateUninstallEntry(CRegistry& registry, const CSetupSettings& settings) {
  const std::string uninstallKey = kUninstallKeyPrefix + settings.FolderName;
  registry.WriteString(RegHive::kLocalMachine, uninstallKey, "DisplayName", kUninstallDisplayName);
  registry.WriteString(RegHive::kLocalMachine, uninstallKey, "UninstallString", UninstallProgramPath(settings));
}

bool StartSetup(CRegistry& registry, CSetupSettings* settings) {
  const bool pathRead = ReadSetupSettings(registry, settings);
  // Without "Path" the uninstall entry is left as it is.
  if (pathRead) PointUninstallEntry(registry, *settings);
  return pathRead;
}

}  // namespace velmora
