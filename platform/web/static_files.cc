#include "platform/web/static_files.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "platform/web/query_decoder.h"

namespace velmora {

namespace {

struct ContentTypeEntry {
  const char* extension;
  const char* contentType;
};

constexpr ContentTypeEntry kContentTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"txt", "text/plain; charset=utf-8"},
    {"json", "application/json"},
};

// realpath(3) as a string; empty when the path does not exist.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool IsInside(const std::string& path, const std::string& directory) {
  if (path == directory) return true;
  if (directory == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

// A regular file inside `realDirectory` with a served kind.
bool AcceptFile(const std::string& candidate, const std::string& realDirectory, StaticFile* file) {
  const std::string resolved = RealPath(candidate);
  if (resolved.empty() || !IsInside(resolved, realDirectory)) return false;
  struct stat info;
  if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The kind is judged by the name that was asked for, so a link named
  // page.html serves as HTML whatever its target is called.
  const char* contentType = ContentTypeFor(candidate);
  if (contentType == nullptr) return false;
  file->path = resolved;
  file->contentType = contentType;
  return true;
}

}  // namespace

const char* ContentTypeFor(std::string_view fileName) {
  const size_t slash = fileName.rfind('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  const std::string_view extension = fileName.substr(dot + 1);
  for (const ContentTypeEntry& entry : kContentTypes) {
    if (EqualsNoCase(extension, entry.extension)) return entry.contentType;
  }
  return nullptr;
}

bool ResolveStaticFile(const std::string& directory, std::string_view relativePath,
                       bool useDefaultDocs, const std::vector<std::string>& defaultDocs,
                       StaticFile* file) {
  const std::string realDirectory = RealPath(directory);
  if (realDirectory.empty()) return false;
  std::string candidate = directory;
  if (!relativePath.empty() && relativePath.front() != '/') candidate += '/';
  candidate.append(relativePath);

  const std::string resolved = RealPath(candidate);
  if (resolved.empty() || !IsInside(resolved, realDirectory)) return false;
  struct stat info;
  if (stat(resolved.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) return AcceptFile(candidate, realDirectory, file);
  if (!useDefaultDocs) return false;
  for (const std::string& doc : defaultDocs) {
    if (doc.find('/') != std::string::npos || doc == "..") continue;
    if (AcceptFile(resolved + "/" + doc, realDirectory, file)) return true;
  }
  return false;
}

}  // namespace velmora
