// The administration's settings, read once when the extension is loaded (a
// change takes effect when the web host loads the extension again): what
// the import tool reads as well (configuration.h: the database, LogDir,
// LogEnabled, LangId), and the administration's own values. Defaults, where
// a value is missing, malformed or empty:
//   Path, ImageSource the machine root (the system's own folder)
//   WWWDir            the machine root's web/ (templates and static files)
//   LogonFailureLimit 5 failed logons of a login name from one source
//                     cost nothing; further ones wait ever longer ...
//   LogonFailureMinutes 15 ... at most so many minutes (logon_throttle.h);
//                     a limit of 0 lets every logon be checked
//   AdminServiceCallSeconds 30 (0: the default) the most a command waits
//                     for the service, its test call and the reload
//                     together; the command lock is held meanwhile, so no
//                     other page waits longer for the service either (the
//                     reload's rebuild of the derived tables, which waits
//                     for the database only, comes on top).
//                     A whole reload of the large bench site is a few
//                     seconds of it (bench/README.md).
//   AdminServiceTestSeconds 3 (0: the default) the most the service's test
//                     call waits for its answer, within the above: a
//                     service that does not answer it is asked nothing
//                     more, and the page says so at once.
#ifndef VELMORA_ADMIN_CORE_REQUEST_ADMIN_SETTINGS_H_
#define VELMORA_ADMIN_CORE_REQUEST_ADMIN_SETTINGS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry/registry.h"
#include "shared/settings/configuration.h"

namespace velmora {

inline constexpr uint32_t kAdminDefaultLogonFailureLimit = 5;
inline constexpr uint32_t kAdminDefaultLogonFailureMinutes = 15;
inline constexpr uint32_t kAdminDefaultServiceCallSeconds = 30;
inline constexpr uint32_t kAdminDefaultServiceTestSeconds = 3;

struct CAdminSettings : CConfiguration {
  std::string m_szSystemDir;         // the machine root: default of Path and ImageSource
  std::string m_szPath;              // installation folder; base of the help links
  std::string m_szImageSource;       // "/" separators
  std::string m_szWWWDir;            // template root when the web host gives none
  uint32_t m_nLogonFailureLimit = kAdminDefaultLogonFailureLimit;
  uint32_t m_nLogonFailureMinutes = kAdminDefaultLogonFailureMinutes;
  uint32_t m_nServiceCallSeconds = kAdminDefaultServiceCallSeconds;
  uint32_t m_nServiceTestSeconds = kAdminDefaultServiceTestSeconds;

  // Fills every field from `registry` and the machine root (GetMachineRoot,
  // read at the call). Never fails: anything missing takes its default.
  void Read(CRegistry& registry);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_ADMIN_SETTINGS_H_
