#include "admin/core/request/admin_settings.h"

#include <algorithm>
#include <cctype>

#include "platform/root/machine_root.h"
#include "platform/text/ascii_text.h"
#include "shared/db/ado_connection.h"
#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// Opens the key, creating it empty when missing; true when it existed before
// and so may hold values.
bool KeyHeldValues(CRegistry& registry, const char* key) {
  bool createdNow = false;
  return registry.OpenOrCreateKey(RegHive::kLocalMachine, key, &createdNow) == RegStatus::kOk &&
         !createdNow;
}

void ReadText(CRegistry& registry, const char* key, const char* name, std::string* field) {
  std::string value;
  if (registry.ReadString(RegHive::kLocalMachine, key, name, &value) != RegStatus::kOk) return;
  if (value.size() > kAdminSettingTextMax) return;
  *field = value;
}

void ReadNumber(CRegistry& registry, const char* key, const char* name, uint32_t* field) {
  uint32_t value = 0;
  if (registry.ReadDword(RegHive::kLocalMachine, key, name, &value) == RegStatus::kOk) *field = value;
}

void DefaultWhenEmpty(std::string* field, const std::string& fallback) {
  if (field->empty()) *field = fallback;
}

}  // namespace

void CAdminSettings::Read(CRegistry& registry) {
  m_szSystemDir = GetMachineRoot();

  m_szProvider.clear();
  m_szConnectionString.clear();
  if (KeyHeldValues(registry, kConnectionKey)) {
    ReadText(registry, kConnectionKey, "Provider", &m_szProvider);
    ReadText(registry, kConnectionKey, "ConnectionString", &m_szConnectionString);
  }
  DefaultWhenEmpty(&m_szProvider, kAdminDefaultProvider);
  DefaultWhenEmpty(&m_szConnectionString, kAdminDefaultConnectionString);

  // The provider is matched upper-cased; the connection string is a file
  // path or a libpq string and keeps its case.
  m_szProvider = ToUpperAscii(m_szProvider);
  m_nDbKind = ProviderKind(m_szProvider);
  if (m_nDbKind == DB_KIND_SQLITE) m_szConnectionString = ResolveSqlitePath(m_szConnectionString);

  m_bLogEnabled = false;
  m_lLangId = kAdminDefaultLangId;
  m_nLogonFailureLimit = kAdminDefaultLogonFailureLimit;
  m_nLogonFailureMinutes = kAdminDefaultLogonFailureMinutes;
  m_szPath.clear();
  m_szImageSource.clear();
  m_szWWWDir.clear();
  m_szLogDir.clear();
  if (KeyHeldValues(registry, kParametersKey)) {
    ReadText(registry, kParametersKey, "Path", &m_szPath);
    ReadText(registry, kParametersKey, "ImageSource", &m_szImageSource);
    ReadText(registry, kParametersKey, "WWWDir", &m_szWWWDir);
    ReadText(registry, kParametersKey, "LogDir", &m_szLogDir);
    uint32_t logEnabled = 0;
    ReadNumber(registry, kParametersKey, "LogEnabled", &logEnabled);
    m_bLogEnabled = logEnabled != 0;
    uint32_t langId = kAdminDefaultLangId;
    ReadNumber(registry, kParametersKey, "LangId", &langId);
    m_lLangId = static_cast<int32_t>(langId);
    ReadNumber(registry, kParametersKey, "LogonFailureLimit", &m_nLogonFailureLimit);
    ReadNumber(registry, kParametersKey, "LogonFailureMinutes", &m_nLogonFailureMinutes);
  }
  DefaultWhenEmpty(&m_szLogDir, MachineRootPath("log"));
  DefaultWhenEmpty(&m_szPath, m_szSystemDir);
  DefaultWhenEmpty(&m_szImageSource, m_szSystemDir);
  DefaultWhenEmpty(&m_szWWWDir, MachineRootPath("web"));
  std::replace(m_szImageSource.begin(), m_szImageSource.end(), '\\', '/');
}

}  // namespace velmora
