// velmora-db upgrade: brings the schema of a database an earlier release
// made up to the one of the scripts under db/ (the same scripts as create,
// CreationScripts), in one transaction, and says what it changed:
// - on the database file (SQLite), a table whose definition differs from
//   the one schema.sql gives it (its columns, key or storage) is rebuilt
//   with that definition, its rows copied by column name;
// - schema.sql runs: it creates the tables and indexes that are missing and
//   drops those this release no longer has, and never touches a row;
// - the stored procedures (PostgreSQL) or named queries (SQLite) are
//   replaced by those of procedures.sql, all of them;
// - the system's texts (return_codes, language_texts) are added or updated
//   from seed.sql. No other seeded row is touched: the logins, rights and
//   inventory are the operator's.
// Run on a database that is up to date it changes nothing and says so.
#ifndef VELMORA_DB_TOOL_DB_UPGRADE_H_
#define VELMORA_DB_TOOL_DB_UPGRADE_H_

#include <ostream>

#include "db/tool/db_create.h"

namespace velmora {

// Upgrades the database of `options` (provider, connectionString and
// scriptsDir; demo and force are not used). Empty provider and connection
// string: the database the settings name (the Connection key). What
// changed goes to `out`, errors to `err`. Returns a DbToolExit:
// kDbToolRefused when the database holds no Velmora schema (no table
// campaigns), kDbToolDatabaseError when it cannot be opened or a step
// fails (nothing is kept). A step waits for a lock another connection
// holds at most `lockWait`, then the upgrade stops and says so, naming the
// connections of the server database that are in a transaction.
int UpgradeVelmoraDatabase(const CCreateOptions& options, std::ostream& out, std::ostream& err);

}  // namespace velmora

#endif  // VELMORA_DB_TOOL_DB_UPGRADE_H_
