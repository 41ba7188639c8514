// Database files for the import's tests and benchmark: an old file of the
// previous schema (db/sqlite_1_0), with the small sample inventory or with
// generated rows in bulk, and a target of the current schema made as
// velmora-db makes it. Reads the scripts from the source tree.
#ifndef VELMORA_TOOLS_IMPORT_IMPORT_DATABASE_TEST_SUPPORT_H_
#define VELMORA_TOOLS_IMPORT_IMPORT_DATABASE_TEST_SUPPORT_H_

#include <string>

namespace velmora {

// The folder with the database scripts (the source tree's db/).
std::string SourceDbScriptsDir();

// A new file at `path` with the previous schema and, with `sample`, the rows
// of db/sqlite_1_0/sample.sql. False with *error when anything fails.
bool CreateOldDatabaseFile(const std::string& path, bool sample, std::string* error);

// Adds `campaigns` campaigns (ids from 1000 on; each with a campaign_zones
// row) and `statRows` rows of stats to the 1.0 file at `path`, in one
// transaction.
bool AddBulkRows(const std::string& path, int campaigns, int statRows, std::string* error);

// A new file at `path` of the current schema with its seed rows.
bool CreateCurrentDatabaseFile(const std::string& path, std::string* error);

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_IMPORT_DATABASE_TEST_SUPPORT_H_
