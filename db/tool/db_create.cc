#include "db/tool/db_create.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "db/tool/db_upgrade.h"
#include "db/tool/tool_connection.h"
#include "platform/registry/registry.h"
#include "platform/root/machine_root.h"
#include "shared/auth/password_hash.h"
#include "shared/db/ado_connection.h"
#include "shared/db/ado_recordset.h"
#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"
#include "shared/settings/settings_reader.h"

#ifndef VELMORA_SOURCE_DB_DIR
#define VELMORA_SOURCE_DB_DIR "db"
#endif

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: velmora-db create --provider SQLite|PostgreSQL --connection <conn> "
    "[--demo] [--force] [--scripts <dir>]\n"
    "       velmora-db upgrade [--provider SQLite|PostgreSQL --connection <conn>] "
    "[--scripts <dir>]\n"
    "       velmora-db --help\n";

constexpr const char* kHelp =
    "\n"
    "Creates a Velmora database: its tables, procedures and seed rows, in one\n"
    "transaction, and the login Administrator with the password of the setting\n"
    "AdminPassword (\"Tumble\" when it is not set). An existing database is\n"
    "never replaced without --force.\n"
    "Upgrades a database an earlier release made to this release's schema, in\n"
    "one transaction: adds the tables and indexes it lacks, rebuilds a table\n"
    "whose definition changed, drops the indexes this release no longer has,\n"
    "replaces the stored procedures and updates the system's texts; the rows\n"
    "of the inventory, the logins and the statistics stay. It says what it\n"
    "changed; run again, it changes nothing.\n"
    "\n"
    "Commands:\n"
    "  create            create the database\n"
    "  upgrade           upgrade the database; without --provider and\n"
    "                    --connection, the one the settings name (the\n"
    "                    Connection key the service reads)\n"
    "\n"
    "Options:\n"
    "  --provider P      SQLite (a database file) or PostgreSQL (a server database)\n"
    "  --connection C    SQLite: the file; a bare velmora.db is data/velmora.db in\n"
    "                    the machine root (VELMORA_ROOT).\n"
    "                    PostgreSQL: a libpq connection string, key=value items\n"
    "                    ('host=localhost dbname=velmora user=velmora password=...')\n"
    "                    or a URI ('postgresql://velmora:...@localhost/velmora')\n"
    "  --demo            create: add the demo inventory (advertisers, campaigns,\n"
    "                    banners, pages and zones)\n"
    "  --force           create: replace an existing database: delete the file,\n"
    "                    or drop the current schema with everything in it\n"
    "  --scripts D       read the scripts from D (default: db/ in the machine root\n"
    "                    when it holds them, else the source tree's db/)\n"
    "  -h, --help        print this help\n"
    "\n"
    "Exit codes:\n"
    "  0  created, upgraded (or up to date already), or help printed\n"
    "  1  bad usage, or a script cannot be read\n"
    "  2  refused: create: the database exists already (see --force);\n"
    "     upgrade: the database holds no Velmora schema\n"
    "  3  the database failed: cannot connect, or a script failed (nothing is kept)\n";

bool AsksForHelp(const std::vector<std::string>& args) {
  if (args.empty()) return true;
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") return true;
  }
  return false;
}
const char* ScriptsFolder(int kind) { return kind == DB_KIND_POSTGRESQL ? "postgresql" : "sqlite"; }

}  // namespace

std::vector<fs::path> CreationScripts(const fs::path& root, int kind, bool demo) {
  const fs::path provider = root / ScriptsFolder(kind);
  std::vector<fs::path> paths = {provider / "schema.sql", provider / "procedures.sql",
                                 root / "common" / "seed.sql"};
  if (demo) {
    paths.push_back(root / "common" / "demo.sql");
    if (kind == DB_KIND_POSTGRESQL) paths.push_back(provider / "demo_sequences.sql");
  }
  return paths;
}

namespace {

// Reads every script first, so a missing one stops the run before the
// database is touched.
bool ReadScripts(const fs::path& root, int kind, bool demo, std::vector<std::string>* scripts,
                 std::ostream& err) {
  for (const fs::path& path : CreationScripts(root, kind, demo)) {
    std::string text;
    if (!ReadScript(path, &text)) {
      err << "velmora-db: cannot read " << path.string() << "\n";
      return false;
    }
    scripts->push_back(std::move(text));
  }
  return true;
}

void RemoveSqliteFiles(const std::string& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ignored);
}

// Makes room for a new SQLite file: refuses an existing database, deletes it
// with --force, and creates the empty file the connection then opens.
// *created tells whether this run made the file.
int PrepareSqliteFile(const std::string& path, bool force, bool* created, std::ostream& err) {
  *created = false;
  std::error_code error;
  const bool exists = fs::exists(path, error);
  if (exists && fs::is_regular_file(path, error) && fs::file_size(path, error) > 0) {
    if (!force) {
      err << "velmora-db: the database " << path
          << " already exists; use --force to replace it\n";
      return kDbToolRefused;
    }
    RemoveSqliteFiles(path);
  }
  // The database holds the sessions and the counts: its folder and file are
  // the service's alone.
  const std::string dataDir = MachineRootPath("data");
  if (path == dataDir + "/velmora.db" && fs::create_directories(dataDir, error)) {
    fs::permissions(dataDir, fs::perms::owner_all, error);
  }
  if (!fs::exists(path, error)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      err << "velmora-db: cannot create " << path << "\n";
      return kDbToolDatabaseError;
    }
    ::close(fd);
    *created = true;
  }
  return kDbToolOk;
}

// PostgreSQL: refuses a database that already has campaigns; with --force
// drops the current schema (inside the creation's transaction) and makes it
// anew as it was.
int PreparePgSchema(CAdoConnection& connection, bool force, std::ostream& err) {
  std::string count;
  if (!QueryText(connection,
                 "SELECT COUNT(*) FROM information_schema.tables "
                 "WHERE table_schema = current_schema() AND table_name = 'campaigns'",
                 &count)) {
    return kDbToolDatabaseError;
  }
  if (count == "0") return kDbToolOk;
  if (!force) {
    err << "velmora-db: the database already holds the table campaigns; use --force to "
           "replace it\n";
    return kDbToolRefused;
  }
  std::string schema;
  if (!QueryText(connection, "SELECT current_schema()", &schema)) return kDbToolDatabaseError;
  const std::string name = connection.Dialect().QuoteName(schema);
  std::string sql = "DROP SCHEMA " + name + " CASCADE; CREATE SCHEMA " + name;
  if (schema == "public") {
    // The owner and grants a new database gives its public schema.
    sql += "; ALTER SCHEMA public OWNER TO pg_database_owner; GRANT USAGE ON SCHEMA public TO PUBLIC";
  }
  return connection.Execute(sql, nullptr, adCmdText) ? kDbToolOk : kDbToolDatabaseError;
}

bool SetAdministratorPassword(CAdoConnection& connection, std::ostream& err) {
  std::string hash;
  if (!HashPassword(ReadAdminPassword(), &hash)) {
    err << "velmora-db: cannot hash the administrator's password\n";
    return false;
  }
  int32_t affected = -1;
  if (!connection.Execute("UPDATE logins SET login_password = ? WHERE login_name = ?",
                          {hash, kAdministratorLogin}, &affected)) {
    return false;
  }
  if (affected != 1) {
    err << "velmora-db: the seed has no login " << kAdministratorLogin << "\n";
    return false;
  }
  return true;
}

}  // namespace

namespace {

// Reads the options after the command; `create` allows --demo and --force
// and needs --provider and --connection, which the upgrade takes both or
// neither.
bool ParseOptions(const std::vector<std::string>& args, bool create, CCreateOptions* options,
                  std::string* error) {
  bool haveProvider = false;
  bool haveConnection = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (create && arg == "--demo") {
      options->demo = true;
    } else if (create && arg == "--force") {
      options->force = true;
    } else if (arg == "--provider" || arg == "--connection" || arg == "--scripts") {
      if (i + 1 >= args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      const std::string& value = args[++i];
      if (arg == "--provider") {
        options->provider = value;
        haveProvider = true;
      } else if (arg == "--connection") {
        options->connectionString = value;
        haveConnection = true;
      } else {
        options->scriptsDir = value;
      }
    } else {
      *error = "unknown argument " + arg;
      return false;
    }
  }
  if (!create && !haveProvider && !haveConnection) return true;
  if (!haveProvider || ProviderKind(options->provider) == DB_KIND_OTHER) {
    *error = "--provider must be SQLite or PostgreSQL";
    return false;
  }
  if (!haveConnection || options->connectionString.empty()) {
    *error = "--connection is missing";
    return false;
  }
  return true;
}

}  // namespace

bool ParseCreateArguments(const std::vector<std::string>& args, CCreateOptions* options,
                          std::string* error) {
  if (args.empty() || args[0] != "create") {
    *error = "the commands are create and upgrade";
    return false;
  }
  return ParseOptions(args, true, options, error);
}

bool ParseUpgradeArguments(const std::vector<std::string>& args, CCreateOptions* options,
                           std::string* error) {
  if (args.empty() || args[0] != "upgrade") {
    *error = "the commands are create and upgrade";
    return false;
  }
  return ParseOptions(args, false, options, error);
}

std::string DefaultScriptsDir(const std::string& provider) {
  const std::string installed = MachineRootPath("db");
  std::error_code ignored;
  const fs::path schema =
      fs::path(installed) / ScriptsFolder(ProviderKind(provider)) / "schema.sql";
  return fs::exists(schema, ignored) ? installed : std::string(VELMORA_SOURCE_DB_DIR);
}

std::string ReadAdminPassword() {
  CRegistry registry = CRegistry::ForMachineRoot();
  return CSettingsReader(registry).Text(kParametersKey, kAdminPasswordValue, kDefaultAdminPassword);
}

int CreateVelmoraDatabase(const CCreateOptions& options, std::ostream& out, std::ostream& err) {
  const int kind = ProviderKind(options.provider);
  const std::string scriptsDir =
      options.scriptsDir.empty() ? DefaultScriptsDir(options.provider) : options.scriptsDir;
  std::vector<std::string> scripts;
  if (!ReadScripts(scriptsDir, kind, options.demo, &scripts, err)) {
    return kDbToolUsage;
  }

  const std::string path = ResolveSqlitePath(options.connectionString);
  bool createdFile = false;
  if (kind == DB_KIND_SQLITE) {
    const int prepared = PrepareSqliteFile(path, options.force, &createdFile, err);
    if (prepared != kDbToolOk) return prepared;
  }
  CToolConnection connection(err);
  connection.SetProvider(options.provider);
  int result = kDbToolDatabaseError;
  if (connection.Open(options.connectionString) && connection.BeginTrans()) {
    result = kind == DB_KIND_POSTGRESQL ? PreparePgSchema(connection, options.force, err)
                                        : kDbToolOk;
    for (const std::string& script : scripts) {
      if (result == kDbToolOk && !connection.Execute(script, nullptr, adCmdText)) {
        result = kDbToolDatabaseError;
      }
    }
    if (result == kDbToolOk && !SetAdministratorPassword(connection, err)) {
      result = kDbToolDatabaseError;
    }
    if (result == kDbToolOk && !connection.CommitTrans()) result = kDbToolDatabaseError;
    if (result != kDbToolOk) connection.RollbackTrans();
  }
  connection.Close();
  if (result != kDbToolOk) {
    // A file this run made must not be left behind half-built (it would then
    // need --force).
    if (createdFile) RemoveSqliteFiles(path);
    return result;
  }
  out << "velmora-db: created the " << (kind == DB_KIND_POSTGRESQL ? "PostgreSQL" : "SQLite")
      << " database" << (options.demo ? " with the demo inventory" : "") << "\n";
  return kDbToolOk;
}

int RunVelmoraDb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (AsksForHelp(args)) {
    out << kUsage << kHelp;
    return kDbToolOk;
  }
  const bool upgrade = args[0] == "upgrade";
  CCreateOptions options;
  std::string error;
  if (!(upgrade ? ParseUpgradeArguments(args, &options, &error)
                : ParseCreateArguments(args, &options, &error))) {
    err << "velmora-db: " << error << "\n" << kUsage;
    return kDbToolUsage;
  }
  return upgrade ? UpgradeVelmoraDatabase(options, out, err)
                 : CreateVelmoraDatabase(options, out, err);
}

}  // namespace velmora
