// The service's settings: two registry keys under HKLM, read once at start
// with the settings reader's rule (settings_reader.h). A key that does not
// exist yet is created with its defaults; an existing key is read as it
// stands and never completed. A change takes effect at the next start of
// the service.
#ifndef VELMORA_SERVICE_CORE_SERVICE_SETTINGS_H_
#define VELMORA_SERVICE_CORE_SERVICE_SETTINGS_H_

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"
#include "shared/settings/settings_keys.h"

namespace velmora {

// The directories the defaults are made of.
struct CSettingsDefaults {
  std::string exeDir;   // the program's directory: default ImageSource
  std::string logDir;   // default LogDir (the machine root's log/)
  std::string dataDir;  // completes a bare "velmora.db"
};

// LoadTimeoutSeconds when missing or 0: several times what a whole load of
// the benchmarks' large site takes (about half a minute at a start on
// PostgreSQL), so that only a load that makes no progress reaches it.
inline constexpr uint32_t kDefaultLoadTimeoutSeconds = 120;

struct CServiceSettings {
  std::string m_szProvider;          // upper-cased
  int m_nDbKind = 0;                 // 1 PostgreSQL, 2 SQLite, 0 anything else
  std::string m_szConnectionString;
  std::string m_szLogDir;
  bool m_bLogEnabled = false;
  int32_t m_nStatType = 3;           // bit 1 daily rows, bit 2 hourly rows
  std::string m_szImageSource;       // base of the tracking links, "/" separators
  uint32_t m_nLoadTimeoutSeconds = kDefaultLoadTimeoutSeconds;  // a load's own deadline

  // Fills the fields from the registry, creating missing keys with their
  // defaults. Every registry failure falls back to the defaults silently;
  // so do missing, empty and malformed values.
  void Read(CRegistry& registry, const CSettingsDefaults& defaults);
};

// The connection string with the value of every password item replaced by
// asterisks: libpq "password=", ADO-style "Password=" / "Pwd=", and the
// password of a URI ("scheme://user:secret@host", "?password=secret").
std::string MaskConnectionPassword(const std::string& connectionString);

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_SERVICE_SETTINGS_H_
