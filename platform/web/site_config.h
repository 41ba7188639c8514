// The web sites that webhost serves, as setup records them in the settings
// store, and the site that the command line makes instead.
//
// Key layout (hive HKLM), one key per site:
//
//   SYSTEM\Velmora\WebSites                the web host's own settings
//     MaxConnectionsPerAddress  dword  connections one client address may hold
//                                      open at once (default 256; 0: no cap)
//     ServiceCallTimeout        dword  milliseconds a delivery or counting
//                                      request waits for the service in
//                                      all, retries included (default 1000;
//                                      0: the default)
//   SYSTEM\Velmora\WebSites\<number>       the site; <number> is decimal (1, 2, ...)
//     ServerBindings   string  "ip:port:" or "ip:port:name"; ":80:" answers on
//                              every address; a name after the second ":"
//                              is a name the site answers to (site_names.h)
//     ServerComment    string  free text
//     ServerSize       dword   kept for setup; not used here
//     ServerState      dword   4 (or missing): running; any other value: stopped
//     ServerName       string  the host name given to extensions as SERVER_NAME;
//                              missing or empty: the machine's host name
//   SYSTEM\Velmora\WebSites\<number>\ROOT            the site's root directory (address "/")
//   SYSTEM\Velmora\WebSites\<number>\ROOT/<a>/<b>    a virtual directory at address "/a/b"
//     Path              string  the physical directory (required)
//     AccessRead        dword   non-zero: files are served from it (default 1)
//     AccessExecute     dword   non-zero: the extensions run in it (default 0)
//     AccessWrite       dword   kept for setup; webhost never writes files
//     EnableDirBrowsing dword   kept for setup; webhost never lists directories
//     EnableDefaultDoc  dword   non-zero: a directory address serves its default document (default 1)
//     DefaultDoc        string  comma-separated file names, "Default.htm, Default.asp"
//     Application       dword   non-zero: the directory is the root of an application
//
// Virtual directory keys sit directly under the site key; their names are the
// directory's address with "ROOT" in place of the leading "/" and compare
// without regard to case, as addresses do.
#ifndef VELMORA_PLATFORM_WEB_SITE_CONFIG_H_
#define VELMORA_PLATFORM_WEB_SITE_CONFIG_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace velmora {

inline constexpr const char* kWebSitesKey = "SYSTEM\\Velmora\\WebSites";
inline constexpr uint32_t kServerStateRunning = 4;

struct CVirtualDirectory {
  std::string m_urlPath;        // "/" for the root, else "/a/b" (no trailing "/")
  std::string m_physicalPath;   // directory, no trailing "/"
  bool m_accessRead = true;
  bool m_accessExecute = false;
  bool m_enableDefaultDoc = true;
  std::vector<std::string> m_defaultDocs;  // in the order they are tried
  bool m_application = false;
};

struct CWebSite {
  uint32_t m_number = 0;
  std::string m_bindingAddress;  // IPv4/IPv6 literal; empty: every address
  uint16_t m_port = 80;          // 0 asks the system for a free port (tests)
  std::string m_bindingHostName;  // the binding's name; empty: none
  std::string m_comment;
  bool m_running = true;
  std::string m_serverName;      // SERVER_NAME
  // Further names the site answers to, given by the web host rather than
  // recorded with the site (the host of the ImageSource setting).
  std::vector<std::string> m_knownNames;
  std::vector<CVirtualDirectory> m_dirs;  // ROOT first when the site has one
};

// "ip:port:", ":port:" or either followed by a host name, which goes to
// *hostName ("" when there is none). False for anything else, or a port
// outside 1..65535.
bool ParseBinding(std::string_view text, std::string* address, uint16_t* port, std::string* hostName);

// "Default.htm, Default.asp" -> {"Default.htm", "Default.asp"}.
std::vector<std::string> SplitDefaultDocs(std::string_view text);

// The machine's host name, as SERVER_NAME defaults to.
std::string MachineHostName();

// Reads every site under kWebSitesKey, stopped ones included, in key order.
// A site or virtual directory that cannot be used (bad binding, no Path) is
// skipped with a line in *problems. kNotFound when there is no site key.
RegStatus LoadWebSites(CRegistry& registry, std::vector<CWebSite>* sites,
                       std::vector<std::string>* problems);

// The MaxConnectionsPerAddress setting; `fallback` when it is missing or
// cannot be read.
uint32_t ReadMaxConnectionsPerAddress(CRegistry& registry, uint32_t fallback);

// The ServiceCallTimeout setting; `fallback` when it is missing, 0 or
// cannot be read.
std::chrono::milliseconds ReadServiceCallTimeout(CRegistry& registry, std::chrono::milliseconds fallback);

// The one site of `webhost --root DIR --port N`: DIR as its root, with read
// and execute access and the default document "Default.htm", on every address.
CWebSite MakeCommandLineSite(const std::string& rootDir, uint16_t port);

// The virtual directory whose address is the longest prefix (whole path
// segments, without regard to case) of `urlPath`, a decoded path starting
// with "/"; *rest receives what follows that prefix (starting with "/", or
// empty). nullptr when none matches.
const CVirtualDirectory* FindVirtualDirectory(const CWebSite& site, std::string_view urlPath,
                                              std::string_view* rest);

// The physical directory of the application that holds `dir`: the nearest
// directory at or above it marked as an application, else `dir` itself.
const std::string& ApplicationPhysicalPath(const CWebSite& site, const CVirtualDirectory& dir);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_SITE_CONFIG_H_
