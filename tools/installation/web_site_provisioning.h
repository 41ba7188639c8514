// The system's web site: setup makes the web directory reachable through the
// web host, either as the root of a web site of its own or as a virtual
// directory of an existing site, and uninstall removes what setup made. Both
// find the site by its binding text, so neither keeps state between runs.
//
// What setup records (site_config.h has the layout the web host reads):
//   a new site        ServerBindings (the binding text), ServerSize 1,
//                     ServerComment "Quorvel Tarnwick", ServerState 1 until
//                     it is started
//   the directory     "ROOT" in site mode, else the name VirtualDirNameOf
//                     gives: Path (the web directory), AccessRead 1,
//                     AccessWrite 0, EnableDirBrowsing 0, AccessExecute 1,
//                     EnableDefaultDoc 1, DefaultDoc "Default.htm, Default.asp",
//                     and Application 1
//   the site's state  started (ServerState 4); a running web service is
//                     restarted so that it serves what was recorded
#ifndef VELMORA_TOOLS_INSTALLATION_WEB_SITE_PROVISIONING_H_
#define VELMORA_TOOLS_INSTALLATION_WEB_SITE_PROVISIONING_H_

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"
#include "tools/installation/setup_settings.h"
#include "tools/installation/setup_ui.h"

namespace velmora {

inline constexpr const char* kWebSiteComment = "Quorvel Tarnwick";
inline constexpr const char* kWebDefaultDocuments = "Default.htm, Default.asp";
inline constexpr const char* kDefaultVirtualDirName = "ROOT/Velmora";

// The message that refuses the settings' web directory because it holds
// the installation's (or the machine root's) data directory, whose files
// the web host would serve to anyone; empty when it holds neither. Setup
// checks it with the other settings, before anything is written.
std::string DataDirectoryRefusal(const CSetupSettings& settings);

// ":<port>:" for the addresses "All Unassigned" and "localhost" (exactly so
// written), which answer on every address; "<address>:<port>:" otherwise.
std::string BuildBindingText(const std::string& ipAddress, int32_t tcpPort);

// "ROOT" followed by the part of `imageSource` from the first "/" after its
// "//", every "\" turned into "/"; "ROOT/Velmora" when there is no "//" or no
// "/" after it. "http://host/Velmora" gives "ROOT/Velmora".
std::string VirtualDirNameOf(const std::string& imageSource);

// Makes the web site of `settings` (WWWDir, IPAddress, TCPPort, IsVirtualDir,
// ImageSource): finds the site bound to the binding text (the last one when
// several are) or creates one with the smallest free number, records the
// virtual directory (in virtual-directory mode also its name, as the
// VirtualDirName setting), marks it as an application and starts the site.
// Each step names itself in `status` when one is given. A web directory that
// holds the data directory (DataDirectory of the settings, or the machine
// root's) is refused before anything is recorded: the web host would serve
// the database files. 1 on success; 0 after a message.
int ProvisionWebSite(CRegistry& registry, const CSetupSettings& settings, IStatusWindow* status, ISetupUi& ui);

// Removes what ProvisionWebSite made for this address, port and mode: in
// site mode the site bound to the binding text with everything in it, in
// virtual-directory mode only the virtual directory `virtualDirName` of that
// site. Other sites and directories stay. A binding no site has counts as
// removed. 1 on success; 0 after a message.
int RemoveWebSite(CRegistry& registry, const std::string& ipAddress, int32_t tcpPort,
                  const std::string& virtualDirName, uint32_t isVirtualDir, ISetupUi& ui);

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_WEB_SITE_PROVISIONING_H_
