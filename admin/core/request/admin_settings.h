// The administration's settings: the Connection and Parameters keys of the
// settings store, read once when the extension is loaded (a change takes
// effect when the web host loads the extension again). The import tool reads
// Provider, ConnectionString, LogDir, LogEnabled and LangId with the same
// reader.
//
// Unlike the service, the administration never writes a default into the
// store: a missing key is created empty and the defaults live in memory.
// Defaults, where the value is missing, empty, longer than
// kAdminSettingTextMax bytes, or its key was created now:
//   Provider          "SQLite"
//   ConnectionString  "velmora.db" (a bare name completed with the machine
//                     root's data/ folder, as the service does)
//   Path, ImageSource the machine root (the system's own folder)
//   WWWDir            the machine root's web/ (templates and static files)
//   LogDir            the machine root's log/
//   LogEnabled        0 (any non-zero value reads as 1)
//   LangId            2 (the language of every database text shown)
//   LogonFailureLimit 5 failed logons of a login name from one source
//                     cost nothing; further ones wait ever longer ...
//   LogonFailureMinutes 15 ... at most so many minutes (logon_throttle.h);
//                     a limit of 0 lets every logon be checked
#ifndef VELMORA_ADMIN_CORE_REQUEST_ADMIN_SETTINGS_H_
#define VELMORA_ADMIN_CORE_REQUEST_ADMIN_SETTINGS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry/registry.h"
#include "shared/settings/settings_keys.h"

namespace velmora {

inline constexpr const char* kAdminDefaultProvider = "SQLite";
inline constexpr const char* kAdminDefaultConnectionString = "velmora.db";
inline constexpr int32_t kAdminDefaultLangId = 2;
inline constexpr uint32_t kAdminDefaultLogonFailureLimit = 5;
inline constexpr uint32_t kAdminDefaultLogonFailureMinutes = 15;

// Longest text setting. A longer stored value is refused rather than cut,
// since a cut path or connection string would name something else.
inline constexpr size_t kAdminSettingTextMax = 254;

struct CAdminSettings {
  bool m_bLogEnabled = false;
  std::string m_szSystemDir;         // the machine root: default of Path and ImageSource
  int m_nDbKind = 0;                 // 1 PostgreSQL, 2 SQLite, 0 any other provider
  std::string m_szPath;              // installation folder; base of the help links
  std::string m_szConnectionString;  // never changed in case
  std::string m_szImageSource;       // "/" separators
  std::string m_szWWWDir;            // template root when the web host gives none
  std::string m_szLogDir;            // folder of the hourly log files
  std::string m_szProvider;          // upper-cased
  int32_t m_lLangId = kAdminDefaultLangId;
  uint32_t m_nLogonFailureLimit = kAdminDefaultLogonFailureLimit;
  uint32_t m_nLogonFailureMinutes = kAdminDefaultLogonFailureMinutes;

  // Fills every field from `registry` and the machine root (GetMachineRoot,
  // read at the call). Never fails: anything missing takes its default.
  void Read(CRegistry& registry);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_ADMIN_SETTINGS_H_
