#include "tools/import/import_settings.h"

#include <algorithm>
#include <cctype>

#include "platform/root/machine_root.h"
#include "shared/db/ado_connection.h"
#include "shared/log/log_writer.h"
#include "shared/settings/settings_keys.h"

namespace velmora {
namespace {

// Empty when the value is missing, of the other type or too long: a cut
// path would name another folder.
std::string ReadText(CRegistry& registry, const char* key, const char* name) {
  std::string value;
  if (registry.ReadString(RegHive::kLocalMachine, key, name, &value) != RegStatus::kOk ||
      value.size() > kImportSettingTextMax) {
    return std::string();
  }
  return value;
}

uint32_t ReadNumber(CRegistry& registry, const char* key, const char* name, uint32_t fallback) {
  uint32_t value = fallback;
  if (registry.ReadDword(RegHive::kLocalMachine, key, name, &value) != RegStatus::kOk) {
    return fallback;
  }
  return value;
}

}  // namespace

bool ReadConfiguration(CRegistry& registry, CImportSettings* settings) {
  // A missing value reads as missing whether or not its key exists, so the
  // keys are only ever read, never opened for creation.
  settings->m_szProvider = ReadText(registry, kConnectionKey, "Provider");
  if (settings->m_szProvider.empty()) settings->m_szProvider = "SQLite";
  std::transform(settings->m_szProvider.begin(), settings->m_szProvider.end(),
                 settings->m_szProvider.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  settings->m_nDbKind = ProviderKind(settings->m_szProvider);
  settings->m_szConnectionString = ReadText(registry, kConnectionKey, "ConnectionString");
  if (settings->m_szConnectionString.empty()) settings->m_szConnectionString = "velmora.db";

  settings->m_szLogDir = ReadText(registry, kParametersKey, "LogDir");
  if (settings->m_szLogDir.empty()) settings->m_szLogDir = MachineRootPath("log");
  settings->m_bLogEnabled = ReadNumber(registry, kParametersKey, "LogEnabled", 0) != 0;
  settings->m_lLangId = static_cast<int32_t>(ReadNumber(registry, kParametersKey, "LangId", 2));

  SetLogDir(settings->m_szLogDir);
  SetLogEnabled(settings->m_bLogEnabled);
  return true;
}

}  // namespace velmora
