// Where the path of a request leads within a site: to an extension, to a
// file of a virtual directory, or nowhere.
#ifndef VELMORA_PLATFORM_WEB_REQUEST_ROUTER_H_
#define VELMORA_PLATFORM_WEB_REQUEST_ROUTER_H_

#include <string>
#include <string_view>

#include "platform/web/site_config.h"

namespace velmora {

// Decodes the %XX escapes of an address path ("+" stays "+" in a path) and
// drops empty and "." segments, so "/a//./b/" becomes "/a/b". False for a
// malformed escape, a zero byte or a ".." segment: such a path is refused
// rather than resolved.
bool NormalizeUrlPath(std::string_view rawPath, std::string* path);

enum class RouteKind {
  kExtension,  // run extension `extension`
  kStatic,     // serve a file below `dir`
  kForbidden,  // the directory does not allow what the path asks for
  kNotFound,
};

struct Route {
  RouteKind kind = RouteKind::kNotFound;
  const CVirtualDirectory* dir = nullptr;  // points into the site
  int extension = -1;        // index into kExtensionLibraries
  std::string scriptName;    // kExtension: the path through the extension's name, as sent
  std::string pathInfo;      // kExtension: the path after it, "" or "/..."
  std::string relativePath;  // kStatic: the path below `dir`, "" or "/..."
};

// `path` is a normalized path (NormalizeUrlPath). The first segment that
// names an extension (any case) makes it an extension request, served from
// the virtual directory that holds the segments before it, which needs
// execute access; anything else is a file of its virtual directory, which
// needs read access.
Route RouteRequest(const CWebSite& site, const std::string& path);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_REQUEST_ROUTER_H_
