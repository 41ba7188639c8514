// Removing what setup placed below one of the installation's directories,
// by the record setup keeps (installed_files.h): the recorded files first,
// then the recorded directories, deepest first, each only once it is empty.
// What an operator added beside the installation is never listed, so it
// stays, and so does every directory that still holds something.
//
// A symbolic link is never followed: a recorded path that is a link now is
// removed as a link, and an entry whose directory leads out of `dir` through
// a link is left alone.
#ifndef VELMORA_TOOLS_UNINSTALL_INSTALLED_FILES_REMOVAL_H_
#define VELMORA_TOOLS_UNINSTALL_INSTALLED_FILES_REMOVAL_H_

#include <string>
#include <vector>

#include "tools/installation/installed_files.h"
#include "tools/installation/setup_ui.h"

namespace velmora {

// Removes the entries of `entries` at or below `dir`, except those at or
// below one of `kept`; `dir` itself too when it is one of them (setup made
// it) and is empty: a folder that was there before stays. Names each file in
// `status` ("Deleting file '%s'..."). A file or directory already gone counts
// as removed. A file that cannot be removed is told ("Failed to remove file
// '%s'.") and passed over, so the rest goes all the same. Returns the files
// it could not remove: empty when done.
std::vector<std::string> RemoveInstalledFiles(const std::vector<CInstalledEntry>& entries, const std::string& dir,
                                              const std::vector<std::string>& kept, IStatusWindow& status,
                                              ISetupUi& ui);

// True when `path` is `dir` or below it, comparing the written paths (no
// link resolved, "." and ".." folded).
bool IsPathAtOrBelow(const std::string& path, const std::string& dir);

}  // namespace velmora

#endif  // VELMORA_TOOLS_UNINSTALL_INSTALLED_FILES_REMOVAL_H_
