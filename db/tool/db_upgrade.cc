#include "db/tool/db_upgrade.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/tool/tool_connection.h"
#include "platform/registry/registry.h"
#include "shared/db/sqlite_fold_case.h"
#include "shared/settings/settings_keys.h"
#include "shared/settings/settings_reader.h"

namespace velmora {

namespace {

// What the upgrade compares before and after: each table, index and stored
// procedure or query ("table stats", "index stats_type_period_idx", ...)
// and its definition as the database states it.
using CSchemaObjects = std::map<std::string, std::string>;

// Adds the rows of `sql`, two text columns each: the key, the value.
bool ReadPairs(CAdoConnection& connection, const std::string& sql, CSchemaObjects* pairs) {
  return connection.ForEachRow(sql, {}, [&](const std::vector<CDbValue>& row) {
    (*pairs)[row[0].AsText()] = row[1].AsText();
    return true;
  });
}

constexpr const char* kSqliteTables =
    "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'";

// The procedures and functions of the current schema; those of an
// extension (citext's) are the extension's.
constexpr const char* kPgOwnRoutines =
    " FROM pg_proc AS p WHERE p.pronamespace = "
    "(SELECT oid FROM pg_namespace WHERE nspname = current_schema()) AND p.prokind IN ('f', 'p') "
    "AND NOT EXISTS (SELECT 1 FROM pg_depend AS d WHERE d.classid = 'pg_proc'::regclass "
    "AND d.objid = p.oid AND d.deptype = 'e')";

bool ReadSchemaObjects(CAdoConnection& connection, CSchemaObjects* objects) {
  objects->clear();
  if (connection.GetDbKind() == DB_KIND_SQLITE) {
    // An automatic index (of a key) has no statement: its table's says it.
    return ReadPairs(connection,
                     "SELECT type || ' ' || name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                     "AND name NOT LIKE 'sqlite!_%' ESCAPE '!'",
                     objects) &&
           ReadPairs(connection,
                     "SELECT 'stored query ' || query_name, query_sql FROM named_queries", objects);
  }
  return ReadPairs(connection,
                   "SELECT 'table ' || c.relname, concat_ws(' ', array_to_string(c.reloptions, ','), "
                   "(SELECT string_agg(a.attname || ' ' || format_type(a.atttypid, a.atttypmod) || "
                   "CASE WHEN a.attnotnull THEN ' NOT NULL' ELSE '' END, ', ' ORDER BY a.attnum) "
                   "FROM pg_attribute AS a WHERE a.attrelid = c.oid AND a.attnum > 0 "
                   "AND NOT a.attisdropped)) "
                   "FROM pg_class AS c WHERE c.relkind IN ('r', 'p') AND c.relnamespace = "
                   "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())",
                   objects) &&
         ReadPairs(connection,
                   "SELECT 'index ' || indexname, indexdef FROM pg_indexes "
                   "WHERE schemaname = current_schema()",
                   objects) &&
         ReadPairs(connection,
                   std::string("SELECT CASE p.prokind WHEN 'p' THEN 'procedure ' ELSE 'function ' "
                               "END || p.oid::regprocedure::text, pg_get_functiondef(p.oid)") +
                       kPgOwnRoutines,
                   objects);
}

// "created ...", "dropped ..." and "changed ..." for what differs.
std::vector<std::string> Changes(const CSchemaObjects& before, const CSchemaObjects& after) {
  std::vector<std::string> changes;
  for (const auto& [name, definition] : after) {
    const auto was = before.find(name);
    if (was == before.end()) {
      changes.push_back("created " + name);
    } else if (was->second != definition) {
      changes.push_back("changed " + name);
    }
  }
  for (const auto& [name, definition] : before) {
    if (after.find(name) == after.end()) changes.push_back("dropped " + name);
  }
  return changes;
}

// A statement as SQLite keeps it, without its comments, the spaces between
// words and the quotes around names (a renamed table's statement names it
// in quotes): what is left is what it defines.
std::string Normalized(const std::string& sql) {
  std::string text;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {  // a literal whole, a quoted name without its quotes
      const size_t end = sql.find(c, i + 1);
      const size_t stop = end == std::string::npos ? sql.size() : end + 1;
      if (c == '\'') {
        text.append(sql, i, stop - i);
      } else {
        text.append(sql, i + 1, stop - i - 2);
      }
      i = stop - 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = sql.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      text.push_back(c);
    }
  }
  return text;
}

std::vector<std::string> ColumnNames(CAdoConnection& connection, const std::string& table) {
  std::vector<std::string> names;
  connection.ForEachRow("SELECT name FROM pragma_table_info(?)", {table},
                        [&](const std::vector<CDbValue>& row) {
                          names.push_back(row[0].AsText());
                          return true;
                        });
  return names;
}

// Makes `table` anew as `definition` (a CREATE TABLE of `reference`, where
// the table stands as it should) and copies its rows over by the names of
// the columns both have. The indexes are dropped with the table the rows
// came from; schema.sql, run next, creates those this release defines.
bool RebuildSqliteTable(CAdoConnection& connection, CAdoConnection& reference,
                        const std::string& table, const std::string& definition,
                        std::ostream& err) {
  const std::string head = "CREATE TABLE " + table;
  if (definition.rfind(head, 0) != 0) {
    err << "velmora-db: cannot rebuild the table " << table << ": its definition begins otherwise\n";
    return false;
  }
  const std::vector<std::string> present = ColumnNames(connection, table);
  std::string columns;
  for (const std::string& column : ColumnNames(reference, table)) {
    for (const std::string& had : present) {
      if (had == column) columns += (columns.empty() ? "" : ", ") + column;
    }
  }
  const std::string interim = table + "_upgrade";
  for (const std::string& sql :
       {"CREATE TABLE " + interim + definition.substr(head.size()),
        "INSERT INTO " + interim + " (" + columns + ") SELECT " + columns + " FROM " + table,
        "DROP TABLE " + table, "ALTER TABLE " + interim + " RENAME TO " + table}) {
    if (!connection.Execute(sql, nullptr, adCmdText)) return false;
  }
  return true;
}

// The columns `definition` declares with the collation of unique names,
// one declaration a line as schema.sql writes them.
std::vector<std::string> FoldedNameColumns(const std::string& definition) {
  std::vector<std::string> columns;
  std::istringstream lines(definition);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(std::string("COLLATE ") + kFoldCaseCollation) == std::string::npos) continue;
    std::istringstream words(line);
    std::string column;
    if (words >> column) columns.push_back(column);
  }
  return columns;
}

// Says on `err` which rows of `table` hold names in a column of the
// collation of unique names that are one name in it, though the table
// keeps them apart now (an earlier release folded A to Z alone): each pair
// by the table's key (its first column) and name. False when there are
// some, or they cannot be looked for.
bool HasNoFoldedDuplicates(CAdoConnection& connection, CAdoConnection& reference, const std::string& table,
                           const std::string& definition, std::ostream& err) {
  const std::vector<std::string> present = ColumnNames(connection, table);
  const std::vector<std::string> keys = ColumnNames(reference, table);
  if (keys.empty()) return true;
  const std::string& key = keys.front();
  bool none = true;
  for (const std::string& column : FoldedNameColumns(definition)) {
    if (std::find(present.begin(), present.end(), column) == present.end()) continue;
    std::string pairs;
    const bool read = connection.ForEachRow(
        "SELECT a." + key + ", a." + column + ", b." + key + ", b." + column + " FROM " + table + " AS a JOIN " +
            table + " AS b ON a." + column + " = b." + column + " COLLATE " + kFoldCaseCollation + " AND a." + key +
            " < b." + key + " ORDER BY a." + key + ", b." + key,
        {}, [&](const std::vector<CDbValue>& row) {
          pairs += std::string(pairs.empty() ? "" : "; ") + row[0].AsText() + " \"" + row[1].AsText() + "\", " +
                   row[2].AsText() + " \"" + row[3].AsText() + "\"";
          return true;
        });
    if (!read) return false;
    if (pairs.empty()) continue;
    err << "velmora-db: " << table << " holds names that are one name now that the case of every letter is "
        << "folded, not only of A to Z: " << column << " " << pairs
        << "; rename all but one of each and run the upgrade again\n";
    none = false;
  }
  return none;
}

// The database file: every table whose definition differs from the one
// `schema` makes (read off a database made by it in memory) is rebuilt.
// Names its unique index would now take for one are said first, for every
// table, and nothing is rebuilt.
bool RebuildChangedSqliteTables(CAdoConnection& connection, const std::string& schema,
                                std::ostream& err) {
  CToolConnection reference(err);
  CSchemaObjects wanted, present;
  if (!reference.SetProvider("SQLite") || !reference.Open(":memory:") ||
      !reference.Execute(schema, nullptr, adCmdText) || !ReadPairs(reference, kSqliteTables, &wanted) ||
      !ReadPairs(connection, kSqliteTables, &present)) {
    return false;
  }
  CSchemaObjects changed;
  bool distinct = true;
  for (const auto& [table, definition] : present) {
    const auto want = wanted.find(table);
    if (want == wanted.end() || Normalized(definition) == Normalized(want->second)) continue;
    changed[table] = want->second;
    distinct = HasNoFoldedDuplicates(connection, reference, table, want->second, err) && distinct;
  }
  if (!distinct) return false;
  for (const auto& [table, definition] : changed) {
    if (!RebuildSqliteTable(connection, reference, table, definition, err)) return false;
  }
  return true;
}

// Every stored procedure goes, then `procedures` makes the current ones:
// one that this release renamed, dropped or gave other arguments is left
// neither beside nor in place of its successor.
bool ReplaceProcedures(CAdoConnection& connection, const std::string& procedures) {
  if (connection.GetDbKind() == DB_KIND_SQLITE) {
    if (!connection.Execute("DELETE FROM named_queries", nullptr, adCmdText)) return false;
  } else {
    std::string routines;
    if (!connection.ForEachRow("SELECT p.oid::regprocedure::text" + std::string(kPgOwnRoutines), {},
                               [&](const std::vector<CDbValue>& row) {
                                 routines += (routines.empty() ? "" : ", ") + row[0].AsText();
                                 return true;
                               })) {
      return false;
    }
    if (!routines.empty() && !connection.Execute("DROP ROUTINE " + routines, nullptr, adCmdText)) {
      return false;
    }
  }
  return connection.Execute(procedures, nullptr, adCmdText);
}

// The tables of the system's texts: their key and their text column.
struct CTextTable {
  const char* name;
  const char* key;
  const char* text;
};
constexpr CTextTable kTextTables[] = {
    {"return_codes", "return_code_id, lang_id", "return_code"},
    {"language_texts", "lang_text_id, lang_id", "lang_text"},
};

// The texts of `seed` added to the tables or written over the ones that
// differ; *changed counts the rows. The seed runs into empty temporary
// tables of the same names, which stand in front of the real ones, so that
// none of its other rows (the built-in login, its rights, the types)
// reaches the database.
bool RefreshTexts(CAdoConnection& connection, const std::string& seed, int32_t* changed) {
  *changed = 0;
  const bool pg = connection.GetDbKind() == DB_KIND_POSTGRESQL;
  std::string schema = "main";
  if (pg && !QueryText(connection, "SELECT current_schema()", &schema)) return false;
  schema = connection.Dialect().QuoteName(schema);
  const std::string temp = pg ? "pg_temp." : "temp.";
  std::vector<std::string> tables;
  const std::string list =
      pg ? "SELECT table_name, table_name FROM information_schema.tables WHERE table_schema = "
           "current_schema() AND table_type = 'BASE TABLE'"
         : kSqliteTables;
  CSchemaObjects names;
  if (!ReadPairs(connection, list, &names)) return false;
  for (const auto& [table, unused] : names) {
    const std::string standIn =
        pg ? "CREATE TEMP TABLE " + table + " (LIKE " + schema + "." + table + " INCLUDING DEFAULTS INCLUDING IDENTITY)"
           : "CREATE TEMP TABLE " + table + " AS SELECT * FROM main." + table + " WHERE 0";
    if (!connection.Execute(standIn, nullptr, adCmdText)) return false;
    tables.push_back(table);
  }
  bool done = connection.Execute(seed, nullptr, adCmdText);
  for (const CTextTable& texts : kTextTables) {
    const std::string target = schema + "." + texts.name;
    const std::string column = texts.text;
    // "WHERE true" tells SQLite's parser that ON CONFLICT is the upsert's.
    const std::string upsert =
        "INSERT INTO " + target + " AS t SELECT * FROM " + temp + texts.name + " WHERE true " +
        "ON CONFLICT (" + texts.key + ") DO UPDATE SET " + column + " = excluded." + column +
        " WHERE t." + column + (pg ? " IS DISTINCT FROM " : " IS NOT ") + "excluded." + column;
    int32_t rows = 0;
    done = done && connection.Execute(upsert, &rows, adCmdText);
    *changed += done ? rows : 0;
  }
  for (const std::string& table : tables) {
    done = connection.Execute("DROP TABLE " + temp + table, nullptr, adCmdText) && done;
  }
  return done;
}

bool HoldsVelmoraSchema(CAdoConnection& connection, bool* holds) {
  std::string count;
  const bool asked = QueryText(
      connection,
      connection.GetDbKind() == DB_KIND_POSTGRESQL
          ? "SELECT COUNT(*) FROM information_schema.tables "
            "WHERE table_schema = current_schema() AND table_name = 'campaigns'"
          : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'campaigns'",
      &count);
  *holds = count != "0";
  return asked;
}

// The scripts upgrade reads: schema, procedures, seed.
struct CUpgradeScripts {
  std::string schema, procedures, seed;
};

bool ReadUpgradeScripts(const std::string& root, int kind, CUpgradeScripts* scripts,
                        std::ostream& err) {
  const std::vector<std::filesystem::path> paths = CreationScripts(root, kind, false);
  std::string* texts[] = {&scripts->schema, &scripts->procedures, &scripts->seed};
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!ReadScript(paths[i], texts[i])) {
      err << "velmora-db: cannot read " << paths[i].string() << "\n";
      return false;
    }
  }
  return true;
}

// The steps of the upgrade inside its transaction; *changes says what they
// changed.
bool Upgrade(CAdoConnection& connection, const CUpgradeScripts& scripts,
             std::vector<std::string>* changes, std::ostream& err) {
  CSchemaObjects before, after;
  int32_t texts = 0;
  if (!ReadSchemaObjects(connection, &before) ||
      (connection.GetDbKind() == DB_KIND_SQLITE &&
       !RebuildChangedSqliteTables(connection, scripts.schema, err)) ||
      !connection.Execute(scripts.schema, nullptr, adCmdText) ||
      !ReplaceProcedures(connection, scripts.procedures) ||
      !RefreshTexts(connection, scripts.seed, &texts) || !ReadSchemaObjects(connection, &after)) {
    return false;
  }
  *changes = Changes(before, after);
  if (texts > 0) changes->push_back("added or changed " + std::to_string(texts) + " texts");
  return true;
}

// A step waits for a lock at most `wait`: the server database by its
// lock_timeout, the database file by its busy timeout.
bool BoundLockWaits(CAdoConnection& connection, std::chrono::seconds wait) {
  const long long milliseconds = std::chrono::milliseconds(wait).count();
  return connection.Execute(connection.GetDbKind() == DB_KIND_POSTGRESQL
                                ? "SET lock_timeout = " + std::to_string(milliseconds)
                                : "PRAGMA busy_timeout = " + std::to_string(milliseconds),
                            nullptr, adCmdText);
}

bool WaitedForALock(const CDbError& error) {
  if (error.source == "PostgreSQL") return error.code == SqlStateCode("55P03");
  constexpr int32_t kSqliteBusy = 5, kSqliteLocked = 6;
  return error.source == "SQLite" && ((error.code & 0xFF) == kSqliteBusy || (error.code & 0xFF) == kSqliteLocked);
}

// Who may hold the lock: the other connections of the server database that
// are in a transaction (the database file cannot tell).
void SayWhoHoldsLocks(CAdoConnection& connection, std::ostream& err) {
  if (connection.GetDbKind() != DB_KIND_POSTGRESQL) return;
  connection.ForEachRow(
      "SELECT pid, application_name, state, to_char(xact_start, 'YYYY-MM-DD HH24:MI:SS') "
      "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
      "AND xact_start IS NOT NULL ORDER BY xact_start",
      {}, [&](const std::vector<CDbValue>& row) {
        err << "velmora-db: in a transaction since " << row[3].AsText() << ": process " << row[0].AsText()
            << " (" << (row[1].AsText().empty() ? "no program name" : row[1].AsText()) << ", "
            << row[2].AsText() << ")\n";
        return true;
      });
}

}  // namespace

int UpgradeVelmoraDatabase(const CCreateOptions& given, std::ostream& out, std::ostream& err) {
  CCreateOptions options = given;
  if (options.provider.empty() && options.connectionString.empty()) {
    CRegistry registry = CRegistry::ForMachineRoot();
    const CSettingsReader settings(registry);
    options.provider = settings.Text(kConnectionKey, kProviderValue, kDefaultProvider);
    options.connectionString =
        settings.Text(kConnectionKey, kConnectionStringValue, kDefaultConnectionString);
  }
  const int kind = ProviderKind(options.provider);
  if (kind == DB_KIND_OTHER) {
    err << "velmora-db: the provider " << options.provider << " is neither SQLite nor PostgreSQL\n";
    return kDbToolUsage;
  }
  CUpgradeScripts scripts;
  const std::string root =
      options.scriptsDir.empty() ? DefaultScriptsDir(options.provider) : options.scriptsDir;
  if (!ReadUpgradeScripts(root, kind, &scripts, err)) return kDbToolUsage;

  const char* name = kind == DB_KIND_POSTGRESQL ? "PostgreSQL" : "SQLite";
  CToolConnection connection(err);
  bool holds = false;
  if (!connection.SetProvider(options.provider) || !connection.Open(options.connectionString) ||
      !HoldsVelmoraSchema(connection, &holds)) {
    return kDbToolDatabaseError;
  }
  if (!holds) {
    err << "velmora-db: the " << name
        << " database holds no Velmora schema (no table campaigns); create one with "
           "velmora-db create\n";
    return kDbToolRefused;
  }
  std::vector<std::string> changes;
  if (!BoundLockWaits(connection, options.lockWait)) return kDbToolDatabaseError;
  const bool began = connection.BeginTrans();
  if (!began || !Upgrade(connection, scripts, &changes, err) || !connection.CommitTrans()) {
    const bool lockWait =
        WaitedForALock(connection.GetLastError()) || WaitedForALock(connection.LastReadFailure());
    if (began) connection.RollbackTrans();
    if (lockWait) {
      err << "velmora-db: the upgrade waited " << options.lockWait.count()
          << " seconds for a lock that another connection holds on the database, and gave up; "
             "stop the programs that use the database (the service, the web host) and run it again\n";
      SayWhoHoldsLocks(connection, err);
    }
    err << "velmora-db: the upgrade failed; the database is as it was\n";
    return kDbToolDatabaseError;
  }
  if (changes.empty()) {
    out << "velmora-db: the " << name << " database is up to date; nothing changed\n";
    return kDbToolOk;
  }
  out << "velmora-db: upgraded the " << name << " database:\n";
  for (const std::string& change : changes) out << "  " << change << "\n";
  return kDbToolOk;
}

}  // namespace velmora
