// Whose logs a log folder holds. Every installation and quick start on a
// machine runs under the one account, so the folder's owner does not tell
// them apart, and an installation that took another's folder would mix its
// logs into the other's and delete them with its own at its removal.
//
// So setup stamps the log folder it makes or takes up with its installation
// directory (kLogFolderStampName, a file of one line), and setup and the
// uninstallation ask who else uses a folder before they write or delete
// there: an installation whose stamp is in it, a program of another
// installation (or anything else) that has a file open in it, and, for a
// folder setup is about to take, any file in it that this installation did
// not write.
#ifndef VELMORA_TOOLS_INSTALLATION_LOG_FOLDER_USERS_H_
#define VELMORA_TOOLS_INSTALLATION_LOG_FOLDER_USERS_H_

#include <string>

namespace velmora {

// The stamp's name in the log folder.
inline constexpr const char* kLogFolderStampName = ".installation";

// Writes the stamp naming `installDir` into the folder `dir`, through no
// link and replacing whatever had its name. For setup to call as the
// account that owns the folder. True when written.
bool StampLogFolder(const std::string& dir, const std::string& installDir);

// The installation directory the stamp in `dir` names; empty when there is
// no stamp (nothing is read through a link or from anything but a regular
// file of one name).
std::string LogFolderStamp(const std::string& dir);

struct CLogFolderUser {
  enum class Kind {
    kNone,
    kInstallation,  // `name`: the installation directory its stamp names
    kProgram,       // `name`: the program's path and process number
    kFiles,         // `name`: a file in the folder this installation did not write
  };
  Kind kind = Kind::kNone;
  std::string name;
};

// What counts as another's use of a log folder; each includes the ones
// before it.
enum class CLogFolderCheck {
  kStamps,    // the stamp of another installation
  kPrograms,  // a running program whose program file does not lie below
              // the installation directory, with a file open in the folder
  kFiles,     // without this installation's stamp, any file in it
};

// Who else than the installation in `installDir` uses the log folder `dir`,
// by `check`, in the order above. kNone for a folder that is not there.
CLogFolderUser OtherUserOfLogFolder(const std::string& dir, const std::string& installDir, CLogFolderCheck check);

// "The log directory `dir` is the log directory of the installation in
// ...", "... is in use by the running program ...", "... holds files this
// installation did not write, such as ...".
std::string LogFolderUseText(const std::string& dir, const CLogFolderUser& user);

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_LOG_FOLDER_USERS_H_
