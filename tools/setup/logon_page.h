// The finish dialog's last step: the administration's logon page opened in
// the operator's browser.
#ifndef VELMORA_TOOLS_SETUP_LOGON_PAGE_H_
#define VELMORA_TOOLS_SETUP_LOGON_PAGE_H_

#include <string>

#include "tools/installation/setup_ui.h"

namespace velmora {

inline constexpr const char* kLogonPageFailedText = "System could not execute ISAPI application 'Admin.dll'.";

// ImageSource + "/Admin.dll?Logon?LoginName=Administrator". The address
// carries no password.
std::string LogonPageAddress(const std::string& imageSource);

// True for an http:// or https:// address without blanks or control
// characters: nothing else is handed to the browser opener.
bool IsWebAddress(const std::string& address);

// Opens the logon page with xdg-open, the address as its one argument
// (no shell). A browser never runs as root: setup running as root starts it
// as the user who ran sudo (SUDO_UID and SUDO_GID), and without one shows
// LogonPageAddressText instead. An address that is not a web address, or an
// opener that cannot be run or reports failure, shows kLogonPageFailedText
// once. True when it was opened.
bool OpenLogonPage(const std::string& imageSource, ISetupUi& ui, const std::string& opener = "/usr/bin/xdg-open");

// "Open <address> in a browser to log on to the administration."
std::string LogonPageAddressText(const std::string& address);

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_LOGON_PAGE_H_
