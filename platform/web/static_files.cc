#include "platform/web/static_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

// The real path of `candidate` when it exists inside `realDirectory`, with
// *info describing it; empty otherwise.
std::string ResolveInside(const std::string& candidate, const std::string& realDirectory, struct stat* info) {
  std::string resolved = RealPath(candidate);
  if (resolved.empty() || !IsInside(resolved, realDirectory) || stat(resolved.c_str(), info) != 0) return {};
  return resolved;
}

// The kind is judged by the name that was asked for, so a link named
// page.html serves as HTML whatever its target is called.
bool AcceptFile(std::string resolved, const struct stat& info, std::string_view askedName, StaticFile* file) {
  if (!S_ISREG(info.st_mode)) return false;
  const char* contentType = ContentTypeFor(askedName);
  if (contentType == nullptr) return false;
  file->path = std::move(resolved);
  file->contentType = contentType;
  return true;
}

// A default document is a name inside the directory, never a way out of it.
bool IsPlainName(const std::string& doc) { return doc.find('/') == std::string::npos && doc != ".."; }

// O_NONBLOCK: a FIFO placed in a site would otherwise hold the opening thread
// until some writer appears; regular files ignore the flag.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Set once the kernel has said it has no openat2, so later requests go
// straight to the path walk.
std::atomic<bool> g_noOpenat2{false};

enum class Below { kOpened, kMissing, kAskByPath };

// Opens `relative` with the kernel refusing any step out of `dirFd`. What it
// refuses without saying "missing" (a link by absolute path, a magic link,
// a rename racing the walk, no openat2) goes to the path walk, which gives
// the same answer the slow way.
Below OpenBelow(int dirFd, const std::string& relative, int* fd, struct stat* info) {
  open_how how{};
  how.flags = kOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long opened = syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
  if (opened < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Below::kMissing;
    if (errno == ENOSYS) g_noOpenat2.store(true, std::memory_order_relaxed);
    return Below::kAskByPath;
  }
  *fd = static_cast<int>(opened);
  if (fstat(*fd, info) != 0) {
    close(*fd);
    return Below::kMissing;
  }
  return Below::kOpened;
}

// Keeps `fd` in *file when it is a regular file of a served kind; else closes it.
bool TakeFile(int fd, const struct stat& info, const char* contentType, OpenStaticFile* file) {
  if (!S_ISREG(info.st_mode) || contentType == nullptr) {
    close(fd);
    return false;
  }
  if (file->fd >= 0) close(file->fd);
  file->fd = fd;
  file->sizeBytes = static_cast<uint64_t>(info.st_size);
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

  struct stat info;
  std::string resolved = ResolveInside(candidate, realDirectory, &info);
  if (resolved.empty()) return false;
  if (!S_ISDIR(info.st_mode)) return AcceptFile(std::move(resolved), info, candidate, file);
  if (!useDefaultDocs) return false;
  for (const std::string& doc : defaultDocs) {
    if (!IsPlainName(doc)) continue;
    std::string docPath = ResolveInside(resolved + "/" + doc, realDirectory, &info);
    if (!docPath.empty() && AcceptFile(std::move(docPath), info, doc, file)) return true;
  }
  return false;
}

OpenStaticFile::~OpenStaticFile() {
  if (fd >= 0) close(fd);
}

int OpenStaticFile::Release() {
  const int released = fd;
  fd = -1;
  return released;
}

CStaticDirectory::CStaticDirectory(std::string directory)
    : m_directory(std::move(directory)),
      m_dirFd(open(m_directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

CStaticDirectory::~CStaticDirectory() {
  if (m_dirFd >= 0) close(m_dirFd);
}

bool CStaticDirectory::Open(std::string_view relativePath, bool useDefaultDocs,
                            const std::vector<std::string>& defaultDocs, OpenStaticFile* file) const {
  if (m_dirFd < 0 || g_noOpenat2.load(std::memory_order_relaxed)) {
    return OpenByPath(relativePath, useDefaultDocs, defaultDocs, file);
  }
  std::string relative(relativePath.substr(!relativePath.empty() && relativePath.front() == '/' ? 1 : 0));
  if (relative.empty()) relative.push_back('.');
  int fd = -1;
  struct stat info;
  switch (OpenBelow(m_dirFd, relative, &fd, &info)) {
    case Below::kMissing:
      return false;
    case Below::kAskByPath:
      return OpenByPath(relativePath, useDefaultDocs, defaultDocs, file);
    case Below::kOpened:
      break;
  }
  if (!S_ISDIR(info.st_mode)) return TakeFile(fd, info, ContentTypeFor(relative), file);
  close(fd);
  if (!useDefaultDocs) return false;
  relative += '/';
  for (const std::string& doc : defaultDocs) {
    if (!IsPlainName(doc)) continue;
    switch (OpenBelow(m_dirFd, relative + doc, &fd, &info)) {
      case Below::kMissing:
        continue;
      case Below::kAskByPath:
        return OpenByPath(relativePath, useDefaultDocs, defaultDocs, file);
      case Below::kOpened:
        break;
    }
    if (TakeFile(fd, info, ContentTypeFor(doc), file)) return true;
  }
  return false;
}

bool CStaticDirectory::StatBelow(std::string_view relativePath, struct stat* info) const {
  if (m_dirFd < 0 || g_noOpenat2.load(std::memory_order_relaxed)) return false;
  if (!relativePath.empty() && relativePath.front() == '/') relativePath.remove_prefix(1);
  if (relativePath.empty()) return false;
  char relative[256];
  if (relativePath.size() >= sizeof relative) {
    return fstatat(m_dirFd, std::string(relativePath).c_str(), info, AT_SYMLINK_NOFOLLOW) == 0;
  }
  relativePath.copy(relative, relativePath.size());
  relative[relativePath.size()] = '\0';
  return fstatat(m_dirFd, relative, info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool CStaticDirectory::OpenByPath(std::string_view relativePath, bool useDefaultDocs,
                                  const std::vector<std::string>& defaultDocs, OpenStaticFile* file) const {
  StaticFile found;
  if (!ResolveStaticFile(m_directory, relativePath, useDefaultDocs, defaultDocs, &found)) return false;
  const int fd = open(found.path.c_str(), kOpenFlags);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return false;
  }
  // The kind is judged again on the open file, since that is what is sent.
  return TakeFile(fd, info, found.contentType, file);
}

}  // namespace velmora
