/*
 * Turns a raw request path into a normalized one and then into a Route. NormalizeUrlPath
 * percent-decodes and collapses segments. RouteRequest expects that output: it scans the segments
 * for an extension name, and if none is found it falls back to the longest matching virtual
 * directory. Both branches read the site only through FindVirtualDirectory and the directory's
 * access flags, and leave kind at kNotFound when no directory matches.
 */
#include "platform/web/request_router.h"

#include "platform/web/extension_loader.h"

namespace velmora {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool PercentDecode(std::string_view raw, std::string* decoded) {
  decoded->clear();
  decoded->reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // An escape needs two hex digits after the "%": "/a%2" fails here, while "%41" becomes 'A'
      // and i steps past both digits.
      if (i + 2 >= raw.size() || HexValue(raw[i + 1]) < 0 || HexValue(raw[i + 2]) < 0) return false;
      c = static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
      i += 2;
    }
    // Checked after decoding, so both a raw zero byte and "%00" refuse the path.
    if (c == '\0') return false;
    decoded->push_back(c);
  }
  return true;
}

}  // namespace

bool NormalizeUrlPath(std::string_view rawPath, std::string* path) {
  std::string decoded;
  // Decoding comes first so that an escaped "/" or "." cannot hide a "..".
  if (!PercentDecode(rawPath, &decoded)) return false;
  path->clear();
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return false;
    path->push_back('/');
    path->append(segment);
  }
  if (path->empty()) path->push_back('/');
  return true;
}

Route RouteRequest(const CWebSite& site, const std::string& path) {
  Route route;
  // Look for a segment that names an extension.
  size_t start = 1;
  // Walks segment by segment from just after the leading "/". For "/x/a.dll/p", "x" is tried
  // first, then "a.dll"; if that names an extension, the directory lookup uses "/x" and pathInfo
  // is "/p".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const int extension = FindExtensionByUrlName(std::string_view(path).substr(start, end - start));
    if (extension >= 0) {
      std::string_view rest;
      const std::string_view directory = start > 1 ? std::string_view(path).substr(0, start - 1) : "/";
      route.dir = FindVirtualDirectory(site, directory, &rest);
      if (route.dir == nullptr) return route;
      if (!route.dir->m_accessExecute) {
        route.kind = RouteKind::kForbidden;
        return route;
      }
      route.kind = RouteKind::kExtension;
      route.extension = extension;
      route.scriptName = path.substr(0, end);
      route.pathInfo = path.substr(end);
      return route;
    }
    start = end + 1;
  }

  std::string_view rest;
  route.dir = FindVirtualDirectory(site, path, &rest);
  if (route.dir == nullptr) return route;
  if (!route.dir->m_accessRead) {
    route.kind = RouteKind::kForbidden;
    return route;
  }
  route.kind = RouteKind::kStatic;
  route.relativePath = std::string(rest);
  return route;
}

}  // namespace velmora
