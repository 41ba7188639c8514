// Directories that setup makes and that setup and uninstall delete.
//
// A deletion is confined to the installation: the directory must lie at or
// below one of the installation's directories that the caller names (the
// installation, log and web directories), and it is never "/", the machine
// root (which holds the settings store) or a directory above it. The walk
// never follows a symbolic link: a link met in the tree is removed as a
// link, and what it points to stays untouched. Each directory is opened
// relative to the one above it, so a link swapped in during the walk cannot
// lead it out of the tree either.
#ifndef VELMORA_TOOLS_INSTALLATION_DIRECTORY_TREE_H_
#define VELMORA_TOOLS_INSTALLATION_DIRECTORY_TREE_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/installation/setup_ui.h"

namespace velmora {

// Setup and uninstall report a deletion differently (see DeleteDirectoryTree).
enum class DeleteReporting { kSetup, kUninstall };

// Deletes `path` with everything below it, naming each step in `status`
// ("Deleting file '%s'...", "Deleting directory '%s'..."; setup also
// "Deleting sub directory '%s'..." before it descends). Returns 1 when the
// directory is gone or never existed. Returns 0 after a message for an empty
// path ("The directory name was not entered or is empty."; uninstall:
// "Directory name was not entered or is empty."), for a path the rules above
// refuse, for a path that cannot be listed ("FindFirstFile() failed with
// error %ld", the errno value), and at the first entry that cannot be
// deleted ("Failed to remove file '%s'.", "Failed to remove directory
// '%s'."; after a subdirectory that failed, setup adds "Failed to remove sub
// directory '%s'."); what was deleted before stays deleted.
int DeleteDirectoryTree(const std::string& path, IStatusWindow& status, ISetupUi& ui,
                        const std::vector<std::string>& installationDirs,
                        DeleteReporting reporting = DeleteReporting::kSetup);

// True when `path` is `dir` or lies below it, both with their links, "." and
// ".." resolved as far as they exist. False when either is relative.
bool IsWithinDirectory(const std::string& path, const std::string& dir);

// Makes sure `path` is a directory: 1 when it is one already or was created
// now with `mode` (its parent must exist: one level only), else 0.
int MakeDirectory(const std::string& path, mode_t mode = 0755);

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_DIRECTORY_TREE_H_
