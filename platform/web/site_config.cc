/*
 * Reads the site records from the settings store into CWebSite and CVirtualDirectory values and
 * answers lookups against them. LoadWebSites enumerates the site keys and hands each to LoadSite,
 * which parses the binding, reads the site values, then turns each ROOT subkey into a directory
 * through UrlPathOfKey and LoadVirtualDirectory. An unusable entry is skipped with a line appended
 * to problems instead of failing the load. FindVirtualDirectory does longest-prefix matching over
 * a loaded site, and LoadSite uses it on the directories pushed so far to drop a repeated address.
 */
#include "platform/web/site_config.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/text/ascii_text.h"
#include "platform/web/query_decoder.h"

namespace velmora {

namespace {

// Five digits at most keeps value within uint32_t until the range check, where "65536" and "0" are
// refused.
bool ParsePort(std::string_view text, uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// A value that is missing or unreadable yields `fallback`; any non-zero dword counts as true.
bool ReadFlag(CRegistry& registry, const std::string& key, const char* name, bool fallback) {
  uint32_t value = 0;
  if (registry.ReadDword(RegHive::kLocalMachine, key, name, &value) != RegStatus::kOk) return fallback;
  return value != 0;
}

std::string ReadText(CRegistry& registry, const std::string& key, const char* name) {
  std::string value;
  if (registry.ReadString(RegHive::kLocalMachine, key, name, &value) != RegStatus::kOk) return {};
  return value;
}

// "ROOT" -> "/", "ROOT/Velmora/" -> "/Velmora"; false for keys that are not
// virtual directories.
bool UrlPathOfKey(std::string_view keyName, std::string* urlPath) {
  // ROOT compares in any case, and what follows must start a segment: "ROOTS" is refused, while
  // "ROOT//" trims down to "/".
  if (keyName.size() < 4 || !EqualsNoCase(keyName.substr(0, 4), "ROOT")) return false;
  std::string_view rest = keyName.substr(4);
  if (!rest.empty() && rest.front() != '/') return false;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  *urlPath = rest.empty() ? "/" : std::string(rest);
  return true;
}

bool LoadVirtualDirectory(CRegistry& registry, const std::string& key, const std::string& urlPath,
                          CVirtualDirectory* dir, std::vector<std::string>* problems) {
  dir->m_urlPath = urlPath;
  dir->m_physicalPath = ReadText(registry, key, "Path");
  // Trailing slashes go but a lone "/" is kept, so "/srv/www/" becomes "/srv/www" and a root path
  // of "/" stays usable.
  while (dir->m_physicalPath.size() > 1 && dir->m_physicalPath.back() == '/') {
    dir->m_physicalPath.pop_back();
  }
  if (dir->m_physicalPath.empty()) {
    problems->push_back(key + ": no Path; the virtual directory is not served");
    return false;
  }
  dir->m_accessRead = ReadFlag(registry, key, "AccessRead", true);
  dir->m_accessExecute = ReadFlag(registry, key, "AccessExecute", false);
  dir->m_enableDefaultDoc = ReadFlag(registry, key, "EnableDefaultDoc", true);
  dir->m_defaultDocs = SplitDefaultDocs(ReadText(registry, key, "DefaultDoc"));
  dir->m_application = ReadFlag(registry, key, "Application", false);
  return true;
}

bool LoadSite(CRegistry& registry, const std::string& number, CWebSite* site,
              std::vector<std::string>* problems) {
  const std::string key = std::string(kWebSitesKey) + "\\" + number;
  uint16_t port = 0;
  // Nine digits at most keeps the stoul result within 32 bits for the cast, and the all-digit,
  // non-empty check means stoul cannot throw on this input.
  if (number.empty() || number.size() > 9 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    problems->push_back(key + ": the site key is not a number; the site is not served");
    return false;
  }
  site->m_number = static_cast<uint32_t>(std::stoul(number));
  const std::string binding = ReadText(registry, key, "ServerBindings");
  if (!ParseBinding(binding, &site->m_bindingAddress, &port, &site->m_bindingHostName)) {
    problems->push_back(key + ": ServerBindings \"" + binding + "\" is not \"ip:port:\"; the site is not served");
    return false;
  }
  site->m_port = port;
  site->m_comment = ReadText(registry, key, "ServerComment");
  uint32_t state = kServerStateRunning;
  // The read's status is not checked: state is preset to the running value, which stands when the
  // read supplies none, so a missing ServerState means running.
  registry.ReadDword(RegHive::kLocalMachine, key, "ServerState", &state);
  site->m_running = state == kServerStateRunning;
  site->m_serverName = ReadText(registry, key, "ServerName");
  if (site->m_serverName.empty()) site->m_serverName = MachineHostName();

  std::vector<std::string> subkeys;
  registry.EnumSubkeys(RegHive::kLocalMachine, key, &subkeys);
  for (const std::string& subkey : subkeys) {
    std::string urlPath;
    // Subkeys not shaped like ROOT or ROOT/... are passed over without a problem line.
    if (!UrlPathOfKey(subkey, &urlPath)) continue;
    std::string_view unused;
    // Only directories already pushed are searched, so an exact address match in any case means an
    // earlier key for the same address was loaded; a first key dropped for lacking Path does not
    // block a later one.
    const CVirtualDirectory* existing = FindVirtualDirectory(*site, urlPath, &unused);
    if (existing != nullptr && EqualsNoCase(existing->m_urlPath, urlPath)) {
      problems->push_back(key + "\\" + subkey + ": a second key for the same address is ignored");
      continue;
    }
    CVirtualDirectory dir;
    if (LoadVirtualDirectory(registry, key + "\\" + subkey, urlPath, &dir, problems)) {
      site->m_dirs.push_back(std::move(dir));
    }
  }
  // The root first, as the header promises.
  std::stable_sort(site->m_dirs.begin(), site->m_dirs.end(),
                   [](const CVirtualDirectory& a, const CVirtualDirectory& b) {
                     // The comparator ranks only the root before a non-root directory, and
                     // stable_sort keeps every other directory in enumeration order.
                     return a.m_urlPath == "/" && b.m_urlPath != "/";
                   });
  return true;
}

}  // namespace

bool ParseBinding(std::string_view text, std::string* address, uint16_t* port, std::string* hostName) {
  // The address may itself hold ":" (IPv6), and a host name never does, so
  // the port is found from the end: "ip:port:" or "ip:port:hostname".
  const size_t last = text.rfind(':');
  // last == 0 is refused before last - 1 is formed, so the second search never starts from a
  // wrapped index.
  if (last == std::string_view::npos || last == 0) return false;
  const size_t beforePort = text.rfind(':', last - 1);
  if (beforePort == std::string_view::npos) return false;
  if (!ParsePort(text.substr(beforePort + 1, last - beforePort - 1), port)) return false;
  std::string_view ip = text.substr(0, beforePort);
  if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
  *address = std::string(ip);
  *hostName = std::string(TrimBlanks(text.substr(last + 1)));
  return true;
}

std::vector<std::string> SplitDefaultDocs(std::string_view text) {
  std::vector<std::string> docs;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    // Blank and empty entries are dropped, so "a, ,b," yields {"a", "b"}.
    const std::string_view doc = TrimBlanks(text.substr(0, comma));
    if (!doc.empty()) docs.emplace_back(doc);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return docs;
}

std::string MachineHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer is zero-filled and gethostname gets one byte less than its size, so the last byte
  // stays a terminator even when a long name is cut.
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

RegStatus LoadWebSites(CRegistry& registry, std::vector<CWebSite>* sites,
                       std::vector<std::string>* problems) {
  // Cleared first, so a failed enumeration leaves no sites; problems is only appended to, never
  // cleared.
  sites->clear();
  std::vector<std::string> numbers;
  const RegStatus status = registry.EnumSubkeys(RegHive::kLocalMachine, kWebSitesKey, &numbers);
  if (status != RegStatus::kOk) return status;
  for (const std::string& number : numbers) {
    CWebSite site;
    if (LoadSite(registry, number, &site, problems)) sites->push_back(std::move(site));
  }
  return RegStatus::kOk;
}

uint32_t ReadMaxConnectionsPerAddress(CRegistry& registry, uint32_t fallback) {
  uint32_t value = 0;
  const RegStatus status = registry.ReadDword(RegHive::kLocalMachine, kWebSitesKey, "MaxConnectionsPerAddress", &value);
  // Unlike the timeout below, a stored 0 is returned as it is.
  return status == RegStatus::kOk ? value : fallback;
}

std::chrono::milliseconds ReadServiceCallTimeout(CRegistry& registry, std::chrono::milliseconds fallback) {
  uint32_t value = 0;
  const RegStatus status = registry.ReadDword(RegHive::kLocalMachine, kWebSitesKey, "ServiceCallTimeout", &value);
  return status == RegStatus::kOk && value != 0 ? std::chrono::milliseconds(value) : fallback;
}

CWebSite MakeCommandLineSite(const std::string& rootDir, uint16_t port) {
  CWebSite site;
  site.m_number = 1;
  site.m_port = port;
  site.m_serverName = MachineHostName();
  CVirtualDirectory root;
  root.m_urlPath = "/";
  root.m_physicalPath = rootDir;
  while (root.m_physicalPath.size() > 1 && root.m_physicalPath.back() == '/') {
    root.m_physicalPath.pop_back();
  }
  root.m_accessExecute = true;
  root.m_defaultDocs = {"Default.htm"};
  root.m_application = true;
  site.m_dirs.push_back(std::move(root));
  return site;
}

const CVirtualDirectory* FindVirtualDirectory(const CWebSite& site, std::string_view urlPath,
                                              std::string_view* rest) {
  const CVirtualDirectory* best = nullptr;
  size_t bestLength = 0;
  for (const CVirtualDirectory& dir : site.m_dirs) {
    // The root contributes an empty prefix, so it matches every path and wins only when nothing
    // longer does.
    const std::string_view prefix = dir.m_urlPath == "/" ? std::string_view() : dir.m_urlPath;
    if (urlPath.size() < prefix.size() || !EqualsNoCase(urlPath.substr(0, prefix.size()), prefix)) {
      continue;
    }
    // Whole segments only: "/Velmora" holds "/Velmora/x", not "/Velmorax".
    if (urlPath.size() > prefix.size() && urlPath[prefix.size()] != '/') continue;
    // Only a strictly longer prefix replaces best, so among equal lengths the first in m_dirs
    // stays; *rest is written only on a match.
    if (best == nullptr || prefix.size() > bestLength) {
      best = &dir;
      bestLength = prefix.size();
    }
  }
  if (best != nullptr) *rest = urlPath.substr(bestLength);
  return best;
}

const std::string& ApplicationPhysicalPath(const CWebSite& site, const CVirtualDirectory& dir) {
  // Walk up the address of `dir` one segment at a time.
  std::string_view path = dir.m_urlPath;
  while (true) {
    for (const CVirtualDirectory& candidate : site.m_dirs) {
      if (candidate.m_application && EqualsNoCase(candidate.m_urlPath, path.empty() ? "/" : path)) {
        return candidate.m_physicalPath;
      }
    }
    if (path.empty() || path == "/") break;
    // Climbs one segment at a time: "/a/b" becomes "/a", then "", which is compared as "/", so the
    // root is tried last before the loop ends.
    path = path.substr(0, path.rfind('/'));
  }
  return dir.m_physicalPath;
}

}  // namespace velmora
