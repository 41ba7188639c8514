// The settings the administration and the import tool both read, with one
// reader (settings_reader.h): the database from the Connection key, the
// log and the language of database texts from the Parameters key.
//
// Defaults, where a value is missing, malformed or empty:
//   Provider          "SQLite" (the field holds it upper-cased)
//   ConnectionString  "velmora.db"; with SQLite a bare "velmora.db" names
//                     the machine root's data/ folder, as the service has it
//   LogDir            the machine root's log/
//   LogEnabled        off (any non-zero value reads as on)
//   LangId            2
#ifndef VELMORA_SHARED_SETTINGS_CONFIGURATION_H_
#define VELMORA_SHARED_SETTINGS_CONFIGURATION_H_

#include <cstdint>
#include <string>

#include "shared/settings/settings_reader.h"

namespace velmora {

inline constexpr int32_t kDefaultLangId = 2;

struct CConfiguration {
  std::string m_szProvider;          // upper-cased
  int m_nDbKind = 0;                 // 1 PostgreSQL, 2 SQLite, 0 any other provider
  std::string m_szConnectionString;  // never changed in case
  std::string m_szLogDir;            // folder of the hourly log files
  bool m_bLogEnabled = false;
  int32_t m_lLangId = kDefaultLangId;

  // Fills every field; the machine root is read at the call. Never fails.
  void Read(const CSettingsReader& settings);
  // Points the log writer at LogDir and LogEnabled.
  void ApplyToLogWriter() const;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_SETTINGS_CONFIGURATION_H_
