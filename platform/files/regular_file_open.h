// Opening a file by its name in a folder that another account can write.
//
// Root opens files in folders of the service's account (the log folder) and
// of other accounts. Whoever can write such a folder can put anything under
// any name there: a symbolic link or a second hard link to a file root
// alone may change (/etc/shadow), or a named pipe that blocks the open. So
// the name is opened relative to the folder, never through a link, and only
// a regular file with one link is kept open, the way systemd and logrotate
// open files below a folder they checked.
#ifndef VELMORA_PLATFORM_FILES_REGULAR_FILE_OPEN_H_
#define VELMORA_PLATFORM_FILES_REGULAR_FILE_OPEN_H_

#include <fcntl.h>
#include <sys/types.h>

namespace velmora {

// Opens `name` in the folder open as `folderFd` (AT_FDCWD: `name` is a path
// of its own) with `flags` and, for a file it creates, `mode`. The file is
// checked once it is open, so `flags` never hold O_TRUNC. O_CLOEXEC is
// added; a symbolic link as the last part of `name` is never followed, and
// the open never waits for a pipe's reader. Returns the descriptor, or -1
// with errno: ELOOP for a link, EMLINK for a file of more than one name,
// EINVAL for anything but a regular file, else the open's own.
// Async-signal-safe, so a child between fork and exec may call it.
int OpenRegularFileAt(int folderFd, const char* name, int flags, mode_t mode);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_FILES_REGULAR_FILE_OPEN_H_
