// Files served as they are from a site's directories.
//
// The path of a request is outside input: it is resolved on disk (symbolic
// links included) and the file is served only when the resolved path still
// lies inside the resolved directory, so neither ".." nor a link that points
// elsewhere reaches a file outside the site. Only the file kinds below are
// served; anything else answers "not found", like a missing file.
#ifndef VELMORA_PLATFORM_WEB_STATIC_FILES_H_
#define VELMORA_PLATFORM_WEB_STATIC_FILES_H_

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

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_STATIC_FILES_H_
