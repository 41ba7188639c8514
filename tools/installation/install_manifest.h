// What setup installs: the files staged under Path + "/Temp" by the first
// stage of the installation, and where each one goes. A file's path below
// the staging directory equals its path below its root, the installation
// directory (programs, extensions) or the web directory (templates, style
// sheet, pictures, the demo banners' pictures), except the database file, which is staged as
// "velmora.db" and installed as "data/velmora.db".
//
// The web files are the ones the build has: each list keeps its order, and a
// name the build has no file for is left out, so the packaging step and the
// installation agree on one list.
#ifndef VELMORA_TOOLS_INSTALLATION_INSTALL_MANIFEST_H_
#define VELMORA_TOOLS_INSTALLATION_INSTALL_MANIFEST_H_

#include <string>
#include <vector>

namespace velmora {

// The account the installation's programs run under, which setup makes
// when started as root; the record of installed files names the folders on
// which it was given access.
inline constexpr const char* kInstallationAccount = "velmora";

inline constexpr const char* kStagingDirName = "Temp";
inline constexpr const char* kBackupDirName = "BackUp";
// The database file as staged (directly below the staging directory) and as
// installed (in the data directory).
inline constexpr const char* kDatabaseFileName = "velmora.db";

// Programs, below the installation directory.
inline constexpr const char* kServiceProgram = "bin/velmora";
inline constexpr const char* kWebHostProgram = "bin/webhost";
inline constexpr const char* kImportProgram = "bin/drumlet";
// The command-line tools an operator manages the installation with.
inline constexpr const char* kToolPrograms[] = {"bin/velmora-sc", "bin/velmora-reg", "bin/velmora-rpc",
                                                "bin/velmora-db"};
// The uninstall program, which the uninstall entry runs.
inline constexpr const char* kUninstallProgram = "bin/quiddle";
// The service manager, the window that watches and controls the service.
inline constexpr const char* kServiceManagerProgram = "bin/harrowin";
// The web extensions, below the installation directory (the web host loads
// them from the machine root's lib/).
inline constexpr const char* kDeliveryExtension = "lib/libtessik.so";
inline constexpr const char* kCountingExtension = "lib/libcorvane.so";
inline constexpr const char* kAdminExtension = "lib/libadmin.so";

// The web files, below the web directory, by folder.
struct CWebFileGroup {
  std::string folder;               // "Template/Admin/English/Forms"
  std::vector<std::string> names;   // in the order they are copied
};

// The delivery templates ("Template": IFrame.htm, JavaScpt.js).
CWebFileGroup DeliveryTemplates();
// The administration's page parts, guide pages, forms and lists, the style
// sheet and the pictures, in the order they are copied.
std::vector<CWebFileGroup> AdministrationFiles();
// The pictures of the demo inventory's banners ("demo": banner1.gif ...),
// which the staged database names.
CWebFileGroup DemoPictures();

// Every path below the staging directory, in the order setup copies them;
// the packaging step stages exactly these.
std::vector<std::string> StagedFiles();

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_INSTALL_MANIFEST_H_
