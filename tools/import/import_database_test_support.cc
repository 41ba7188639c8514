/*
 * Builds SQLite files for the import's tests: an old-schema file from the scripts in sqlite_1_0,
 * optionally filled with the sample rows, bulk rows added to such a file, and a current-schema
 * file made by the database creation tool. Each function stops at the first failing step and
 * returns false with *error set.
 */
#include "tools/import/import_database_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "db/tool/db_create.h"
#include "shared/db/ado_connection.h"

#ifndef VELMORA_SOURCE_DB_DIR
// Relative to the current folder when the build does not give the source tree's folder.
#define VELMORA_SOURCE_DB_DIR "db"
#endif

namespace velmora {
namespace {

bool ReadScript(const std::string& name, std::string* text, std::string* error) {
  std::ifstream file(SourceDbScriptsDir() + "/sqlite_1_0/" + name);
  std::stringstream content;
  content << file.rdbuf();
  *text = content.str();
  // A script that did not open reads as nothing, and a script that is present but empty is
  // rejected too.
  if (!file || text->empty()) {
    *error = "cannot read db/sqlite_1_0/" + name;
    return false;
  }
  return true;
}

bool OpenFile(const std::string& path, CAdoConnection* connection, std::string* error) {
  if (!connection->Open(path)) {
    *error = "cannot open " + path + ": " + connection->GetLastError().description;
    return false;
  }
  return true;
}

bool Run(CAdoConnection& connection, const std::string& sql, const CDbParams& args,
         std::string* error) {
  // Without values the SQL runs as plain command text; with values they bind to its ? marks in
  // order.
  const bool ok = args.empty() ? connection.Execute(sql, nullptr, adCmdText)
                               : connection.Execute(sql, args, nullptr);
  if (!ok) *error = connection.GetLastError().description;
  return ok;
}

}  // namespace

std::string SourceDbScriptsDir() { return VELMORA_SOURCE_DB_DIR; }

bool CreateOldDatabaseFile(const std::string& path, bool sample, std::string* error) {
  // O_EXCL makes this fail when the path already exists, so an existing file is never overwritten;
  // the new empty file is then opened by the connection.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create " + path;
    return false;
  }
  ::close(fd);
  std::string schema;
  std::string rows;
  if (!ReadScript("schema.sql", &schema, error) ||
      (sample && !ReadScript("sample.sql", &rows, error))) {
    return false;
  }
  CAdoConnection connection;
  return OpenFile(path, &connection, error) && Run(connection, schema, {}, error) &&
         (!sample || Run(connection, rows, {}, error));
}

bool AddBulkRows(const std::string& path, int campaigns, int statRows, std::string* error) {
  CAdoConnection connection;
  // All rows go in one transaction; a failing insert returns without committing.
  if (!OpenFile(path, &connection, error) || !connection.BeginTrans()) return false;
  for (int i = 0; i < campaigns; ++i) {
    // Ids run 1000, 1001, and so on, and the campaign's second bound value is 1000 * i.
    const int id = 1000 + i;
    if (!Run(connection,
             "INSERT INTO campaigns VALUES (?, 1, 1, 30, -1, '2003-01-20 00:00:00', "
             "'2003-12-31 00:00:00', '1899-12-30 06:00:00', '1899-12-30 22:00:00', 62, 5, 2, 60, "
             "?, 10, ?, 1, '2003-01-16 11:00:00', NULL)",
             {id, 1000 * i, "Bulk campaign " + std::to_string(id)}, error) ||
        !Run(connection, "INSERT INTO campaign_zones VALUES (?, 1, -1)", {id}, error)) {
      return false;
    }
  }
  // Daily rows of one campaign, one day after another.
  for (int i = 0; i < statRows; ++i) {
    if (!Run(connection,
             "INSERT INTO stats VALUES (?, 2, 1, datetime('2000-01-01', ?), ?, ?, ?, "
             "'2003-02-02 00:05:00')",
             {1000 + i % 100, "+" + std::to_string(i / 100) + " days", i, i / 2, i / 100},
             error)) {
      return false;
    }
  }
  return connection.CommitTrans();
}

bool CreateCurrentDatabaseFile(const std::string& path, std::string* error) {
  CCreateOptions options;
  options.provider = "SQLite";
  options.connectionString = path;
  options.scriptsDir = SourceDbScriptsDir();
  std::ostringstream out;
  std::ostringstream err;
  // On failure the tool's standard error text becomes the error.
  if (CreateVelmoraDatabase(options, out, err) != kDbToolOk) {
    *error = err.str();
    return false;
  }
  return true;
}

}  // namespace velmora
