#include "shared/db/database_identity.h"

#include <libpq-fe.h>

#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "platform/text/ascii_text.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

std::string SqliteIdentity(const std::string& connectionString, const std::string& dataDir) {
  std::error_code error;
  const fs::path file = fs::weakly_canonical(
      EqualsNoCase(connectionString, "velmora.db") ? fs::path(dataDir) / "velmora.db"
                                                   : fs::absolute(connectionString, error),
      error);
  if (file.parent_path() == fs::weakly_canonical(dataDir, error)) {
    return "SQLite " + file.filename().string();
  }
  return "SQLite " + file.string();
}

using CConninfo = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// The values `options` sets, by keyword.
void ReadOptions(const PQconninfoOption* options, std::map<std::string, std::string>* values) {
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val != nullptr && *option->val != '\0') (*values)[option->keyword] = option->val;
  }
}

std::string PostgresIdentity(const std::string& connectionString) {
  CConninfo parsed(PQconninfoParse(connectionString.c_str(), nullptr), &PQconninfoFree);
  // The string itself may hold a password: it never goes into the text.
  if (parsed == nullptr) return "PostgreSQL (a connection string that cannot be read)";
  std::map<std::string, std::string> values;
  CConninfo defaults(PQconndefaults(), &PQconninfoFree);
  if (defaults != nullptr) ReadOptions(defaults.get(), &values);
  ReadOptions(parsed.get(), &values);
  // libpq names the database after the user when the string names none.
  std::string host = values["host"].empty() ? values["hostaddr"] : values["host"];
  std::string dbname = values["dbname"].empty() ? values["user"] : values["dbname"];
  std::string identity = "PostgreSQL";
  if (!host.empty()) identity += " host=" + host;
  return identity + " port=" + values["port"] + " dbname=" + dbname;
}

}  // namespace

std::string DatabaseIdentity(const CDbSettings& settings, const std::string& dataDir) {
  switch (ProviderKind(settings.provider)) {
    case DB_KIND_POSTGRESQL:
      return PostgresIdentity(settings.connectionString);
    case DB_KIND_SQLITE:
      return SqliteIdentity(settings.connectionString, dataDir);
    default:
      return "an unknown provider: " + settings.provider;
  }
}

}  // namespace velmora
