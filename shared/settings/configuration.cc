#include "shared/settings/configuration.h"

#include "platform/root/machine_root.h"
#include "platform/text/ascii_text.h"
#include "shared/db/ado_connection.h"
#include "shared/log/log_writer.h"

namespace velmora {

void CConfiguration::Read(const CSettingsReader& settings) {
  // The provider is matched upper-cased; the connection string is a file
  // path or a libpq string and keeps its case.
  m_szProvider = ToUpperAscii(settings.Text(kConnectionKey, kProviderValue, kDefaultProvider));
  m_nDbKind = ProviderKind(m_szProvider);
  m_szConnectionString = settings.Text(kConnectionKey, kConnectionStringValue, kDefaultConnectionString);
  if (m_nDbKind == DB_KIND_SQLITE) m_szConnectionString = ResolveSqlitePath(m_szConnectionString);

  m_szLogDir = settings.Text(kParametersKey, kLogDirValue, MachineRootPath("log"));
  m_bLogEnabled = settings.Number(kParametersKey, kLogEnabledValue, 0) != 0;
  m_lLangId = static_cast<int32_t>(settings.Number(kParametersKey, kLangIdValue, kDefaultLangId));
}

void CConfiguration::ApplyToLogWriter() const {
  SetLogDir(m_szLogDir);
  SetLogEnabled(m_bLogEnabled);
}

}  // namespace velmora
