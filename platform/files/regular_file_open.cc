/*
 * Opens a name below a folder without following a final link or waiting for a pipe's reader, then
 * refuses anything but a regular file with one link.
 */
#include "platform/files/regular_file_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

int OpenRegularFileAt(int folderFd, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = openat(folderFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info {};
  int refusal = 0;
  if (fstat(fd, &info) != 0) {
    refusal = errno;
  } else if (!S_ISREG(info.st_mode)) {
    refusal = EINVAL;
  } else if (info.st_nlink != 1) {
    refusal = EMLINK;
  } else if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    refusal = errno;
  }
  if (refusal == 0) return fd;
  close(fd);
  // close may overwrite errno, so the refusal is stored after it.
  errno = refusal;
  return -1;
}

}  // namespace velmora
