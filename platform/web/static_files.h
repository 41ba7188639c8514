// Files served as they are from a site's directories.
//
// The path of a request is outside input: it is resolved on disk (symbolic
// links included) and the file is served only when the resolved path still
// lies inside the resolved directory, so neither ".." nor a link that points
// elsewhere reaches a file outside the site. Only the file kinds below are
// served; anything else answers "not found", like a missing file.
//
// Resolving by path costs a readlink for every segment of every request, so
// the server keeps each directory open (CStaticDirectory) and lets the kernel
// hold the file below it while opening it relative to that descriptor
// (openat2 with RESOLVE_BENEATH): one call in place of some twenty. The
// path walk (ResolveStaticFile) stays for what the kernel will not answer:
// a link by absolute path, and kernels before Linux 5.6.
#ifndef VELMORA_PLATFORM_WEB_STATIC_FILES_H_
#define VELMORA_PLATFORM_WEB_STATIC_FILES_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The Content-Type of a file name by its extension (without regard to case):
// html, htm, js, css, gif, png, jpg, jpeg, svg, ico, txt, json. nullptr for
// every other file.
const char* ContentTypeFor(std::string_view fileName);

struct StaticFile {
  std::string path;          // resolved path of a regular file inside the directory
  const char* contentType = nullptr;
};

// Finds the file for `relativePath` (a decoded path below the directory,
// segments separated by "/", no ".." segment) in `directory`. A directory
// serves the first of `defaultDocs` that exists and may be served, when
// `useDefaultDocs` is set. False when there is nothing to serve.
bool ResolveStaticFile(const std::string& directory, std::string_view relativePath,
                       bool useDefaultDocs, const std::vector<std::string>& defaultDocs,
                       StaticFile* file);

// A file opened for sending. Closes `fd` when destroyed unless Release()
// handed it on first.
struct OpenStaticFile {
  OpenStaticFile() = default;
  ~OpenStaticFile();
  OpenStaticFile(const OpenStaticFile&) = delete;
  OpenStaticFile& operator=(const OpenStaticFile&) = delete;

  // The descriptor, now owned by the caller.
  int Release();

  int fd = -1;                // a regular file inside the directory, read-only
  uint64_t sizeBytes = 0;     // its size when it was opened
  const char* contentType = nullptr;
};

// One site directory, opened once; its files are opened below it. The
// directory is the one its path named at construction: a directory created
// later is found by path on each request, a directory renamed or replaced
// later is not followed. Open is safe from several threads at once.
class CStaticDirectory {
 public:
  explicit CStaticDirectory(std::string directory);
  ~CStaticDirectory();
  CStaticDirectory(const CStaticDirectory&) = delete;
  CStaticDirectory& operator=(const CStaticDirectory&) = delete;

  // What ResolveStaticFile finds, opened. False when there is nothing to serve.
  bool Open(std::string_view relativePath, bool useDefaultDocs, const std::vector<std::string>& defaultDocs,
            OpenStaticFile* file) const;

  // lstat of `relativePath` below the directory (a link at its end is not
  // followed). False when it does not exist or the directory is not held
  // open (then every file goes through Open's path walk).
  bool StatBelow(std::string_view relativePath, struct stat* info) const;

 private:
  bool OpenByPath(std::string_view relativePath, bool useDefaultDocs, const std::vector<std::string>& defaultDocs,
                  OpenStaticFile* file) const;

  const std::string m_directory;
  int m_dirFd = -1;  // O_PATH descriptor of m_directory; -1 when it could not be opened
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_STATIC_FILES_H_
