// velmora-db create: builds a new Velmora database from the scripts under
// db/ (see CreationScripts), in one transaction, and gives the built-in login
// Administrator the Argon2id hash of the AdminPassword setting (registry
// value AdminPassword under HKLM "SOFTWARE\Quorvel\Velmora\Parameters",
// "Tumble" when it is missing or empty).
//
// It never overwrites a database by accident: an existing non-empty SQLite
// file, or a PostgreSQL database that already has the table campaigns, is
// refused unless --force is given, which deletes the file, or drops the
// current schema with everything in it, first.
//
// Scripts are read from --scripts <dir>, else from the machine root's db/
// when it holds them, else from the source tree's db/.
#ifndef VELMORA_DB_TOOL_DB_CREATE_H_
#define VELMORA_DB_TOOL_DB_CREATE_H_

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace velmora {

// The scripts that create a database of `kind` under the scripts folder
// `root`, in the order they run: <provider>/schema.sql,
// <provider>/procedures.sql, common/seed.sql and, with `demo`,
// common/demo.sql followed by the provider's demo_sequences.sql where it has
// one. The seed and demo rows are plain SQL both providers read alike.
std::vector<std::filesystem::path> CreationScripts(const std::filesystem::path& root, int kind,
                                                   bool demo);

// Exit codes of velmora-db.
enum DbToolExit {
  kDbToolOk = 0,
  kDbToolUsage = 1,
  kDbToolRefused = 2,
  kDbToolDatabaseError = 3,
};

// How long an upgrade waits for a lock another connection holds on the
// database before it gives up (and says so).
inline constexpr std::chrono::seconds kUpgradeLockWait{30};

struct CCreateOptions {
  std::string provider;          // "SQLite" or "PostgreSQL", any case
  std::string connectionString;  // a file path, or a libpq conninfo / URI
  std::string scriptsDir;        // empty: DefaultScriptsDir()
  bool demo = false;
  bool force = false;
  std::chrono::seconds lockWait = kUpgradeLockWait;  // upgrade only
};

// The login the tool sets up; its password is the setting AdminPassword,
// or kDefaultAdminPassword (settings_keys.h) without one.
inline constexpr const char* kAdministratorLogin = "Administrator";

// Reads "create --provider P --connection C [--demo] [--force] [--scripts D]"
// (the arguments after the program name). False with *error on bad usage.
bool ParseCreateArguments(const std::vector<std::string>& args, CCreateOptions* options,
                          std::string* error);
// Reads "upgrade [--provider P --connection C] [--scripts D]" into the
// same options (demo and force stay unset); without --provider and
// --connection both stay empty: the database of the settings.
bool ParseUpgradeArguments(const std::vector<std::string>& args, CCreateOptions* options,
                           std::string* error);

// The folder holding sqlite/ and postgresql/ for `provider`.
std::string DefaultScriptsDir(const std::string& provider);

// AdminPassword from the settings, or kDefaultAdminPassword.
std::string ReadAdminPassword();

// Creates the database; messages go to `out` (success) and `err`.
int CreateVelmoraDatabase(const CCreateOptions& options, std::ostream& out, std::ostream& err);

// The whole program: the help (no arguments, or -h or --help anywhere) to
// `out` with kDbToolOk, the usage on bad arguments, else
// CreateVelmoraDatabase or UpgradeVelmoraDatabase (db_upgrade.h).
int RunVelmoraDb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora

#endif  // VELMORA_DB_TOOL_DB_CREATE_H_
