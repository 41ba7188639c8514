// Setup's side of the web host's site records (platform/web/site_config.h
// has the layout): listing the sites with their bindings, the state of a
// site, and starting and stopping one.
//
// The web host reads the records when it starts, so starting or stopping a
// site while the web service runs restarts the service: it then serves what
// the records say. A web service that is not running reads them at its next
// start.
#ifndef VELMORA_TOOLS_INSTALLATION_WEB_SITE_RECORDS_H_
#define VELMORA_TOOLS_INSTALLATION_WEB_SITE_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace velmora {

struct CWebSiteEntry {
  std::string name;      // the key's name: the site number in decimal
  std::string bindings;  // its ServerBindings, "ip:port:"
};

// The sites in the order of their keys; none when no site key exists.
RegStatus ListWebSites(CRegistry& registry, std::vector<CWebSiteEntry>* sites);

// The hive that holds the web sites' keys.
inline constexpr RegHive kWebSiteHive = RegHive::kLocalMachine;

// kWebSitesKey + "\<number>", and below it the virtual directory `name`
// ("ROOT", "ROOT/Velmora").
std::string WebSiteKey(uint32_t number);
std::string VirtualDirKey(uint32_t number, const std::string& name);

// The site's ServerState: 4 running (also when the value is missing, as the
// web host reads it), 1 stopped; 0 when the site does not exist.
uint32_t GetWebSiteState(CRegistry& registry, uint32_t number);

// Set ServerState to 4 or 1 and make a running web service serve what the
// records now say. False when the state cannot be written or the web service
// does not come back running (*reason as ReloadWebService gives it).
bool StartWebSite(CRegistry& registry, uint32_t number, std::string* reason = nullptr);
bool StopWebSite(CRegistry& registry, uint32_t number);

// Makes a running web service serve what the records now say (by starting
// it anew). True when it is not running, or runs again afterwards. When it
// does not come back, *reason (when given) gets the last line the web host
// wrote on its output meanwhile ("cannot listen on 127.0.0.1:80: Address
// already in use"), or stays empty.
bool ReloadWebService(std::string* reason = nullptr);

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_WEB_SITE_RECORDS_H_
