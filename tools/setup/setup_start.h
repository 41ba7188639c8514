// The start of the setup program: the settings record filled from the
// store, and the uninstall entry pointed at the uninstall program.
//
// The first stage of the installation (the package's setup.sh) has staged
// the payload under Path + "/Temp" and written "Path" and "FolderName" under
// the Parameters key; it then hands over to this program. The uninstall
// entry kUninstallKeyPrefix + FolderName is made when the installation
// begins (CreateUninstallEntry): a setup that installs nothing leaves none.
#ifndef VELMORA_TOOLS_SETUP_SETUP_START_H_
#define VELMORA_TOOLS_SETUP_SETUP_START_H_

#include <string>

#include "platform/registry/registry.h"
#include "tools/installation/install_manifest.h"
#include "tools/installation/setup_settings.h"

namespace velmora {

// Fills `settings` from the store (over its initial values) and points the
// uninstall entry at the uninstall program (PointUninstallEntry). False when
// "Path" is missing: there is nothing to install then, and the program ends
// without showing anything.
bool StartSetup(CRegistry& registry, CSetupSettings* settings);

// The uninstall program that is there: Path + "/bin/quiddle" once the
// installation has copied it, else its staged copy below Path + "/Temp", so
// an installation that failed before the copy can still be removed.
std::string UninstallProgramPath(const CSetupSettings& settings);

// When the uninstall entry of FolderName exists, sets its "UninstallString"
// to UninstallProgramPath. None is created here.
void PointUninstallEntry(CRegistry& registry, const CSetupSettings& settings);

// Makes the uninstall entry of FolderName, named kUninstallDisplayName and
// pointed at UninstallProgramPath: from now on there is something to remove.
void CreateUninstallEntry(CRegistry& registry, const CSetupSettings& settings);

inline constexpr const char* kUninstallDisplayName = "Quorvel Tarnwick 1.2";

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_SETUP_START_H_
