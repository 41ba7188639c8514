/*
 * Times how long each provider's own client library takes to hand over every row the service's
 * load reads. Reads turns a yardstick into a list of statements, and ReadLoadRows sends that list
 * on a fresh connection to ReadSqlite or ReadPostgres by provider name. Each of those adds rows
 * and wall time into one CTableReadFigures and feeds every column value into g_touched.
 * CountYardsticks runs both yardsticks in turn and copies the figures of each one that succeeded
 * into the benchmark's counters.
 */
#include "bench/admin/table_read_yardstick.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <strings.h>

#include <chrono>
#include <utility>
#include <vector>

namespace velmora::bench {
namespace {

// The tables the load reads itself.
const std::vector<std::string> kReadTables = {
    "banners",         "banner_types",        "banner_weights",  "advertisers",    "orders",
    "page_capacities", "page_capacities_day", "page_categories", "page_positions", "pages",
    "zones",
};
// The tables its procedures read the campaigns and the zones' campaigns from.
const std::vector<std::string> kProcedureTables = {"campaigns", "campaign_zones"};
// The procedures it reads.
const std::vector<std::string> kProcedures = {"get_campaigns", "get_all_banner_weights",
                                              "get_all_zone_campaigns"};

// The statements of a yardstick: procedures by name, to be spelled by the
// provider, the rest as SQL.
struct CRead {
  std::string text;
  // When true, text is a procedure name: SQLite looks up its SQL in named_queries, and PostgreSQL
  // calls it as a set-returning function.
  bool procedure = false;
};

std::vector<CRead> Reads(CYardstick yardstick) {
  std::vector<CRead> reads;
  for (const std::string& table : kReadTables) reads.push_back({"SELECT * FROM " + table});
  // The eleven directly read tables come first either way, so kTables yields 13 statements (11 + 2
  // procedure tables) and kResults yields 14 (11 + 3 procedures).
  if (yardstick == CYardstick::kTables) {
    for (const std::string& table : kProcedureTables) reads.push_back({"SELECT * FROM " + table});
  } else {
    for (const std::string& name : kProcedures) reads.push_back({name, true});
  }
  return reads;
}

// Sums what every value holds, so no read can be left out.
int64_t g_touched = 0;

// Steps one statement to its end; false when it fails.
bool StepSqlite(sqlite3* db, const std::string& sql, int64_t* rows) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
  const int columns = sqlite3_column_count(statement);
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    ++*rows;
    for (int c = 0; c < columns; ++c) {
      // Integers count by value; every other type is converted to text first, so the byte count
      // then read is that of the text form.
      if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
        g_touched += sqlite3_column_int64(statement, c);
      } else {
        sqlite3_column_text(statement, c);
        g_touched += sqlite3_column_bytes(statement, c);
      }
    }
  }
  sqlite3_finalize(statement);
  // An error ends the loop with rc holding that error code, so the result is false, while rows
  // already stepped stay counted in *rows.
  return rc == SQLITE_DONE;
}

// A named query's text; empty when there is none.
std::string NamedQuery(sqlite3* db, const std::string& name) {
  sqlite3_stmt* statement = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, "SELECT query_sql FROM named_queries WHERE query_name = ?", -1, &statement,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
  }
  // This also runs when prepare failed and statement is still null.
  sqlite3_finalize(statement);
  return text;
}

bool ReadSqlite(const std::string& path, const std::vector<CRead>& reads, CTableReadFigures* figures) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // The handle is closed even on a failed open, since sqlite3_open_v2 may still have allocated
    // one.
    sqlite3_close(db);
    return false;
  }
  std::vector<std::string> statements;
  // Named queries are looked up before the clock starts, so the lookups are not timed; a name with
  // no query yields an empty text, which fails the run below.
  for (const CRead& read : reads) statements.push_back(read.procedure ? NamedQuery(db, read.text) : read.text);
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  // Once ok is false no further statement runs, but seconds still covers those that did.
  for (const std::string& sql : statements) ok = ok && !sql.empty() && StepSqlite(db, sql, &figures->rows);
  figures->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close(db);
  return ok;
}

bool ReadPostgres(const std::string& conninfo, const std::vector<CRead>& reads, CTableReadFigures* figures) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    PQfinish(conn);
    return false;
  }
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  for (const CRead& read : reads) {
    // For example, get_campaigns is sent as "SELECT * FROM get_campaigns()".
    const std::string sql = read.procedure ? "SELECT * FROM " + read.text + "()" : read.text;
    PGresult* result = PQexec(conn, sql.c_str());
    // The first failing statement stops the loop; rows of earlier statements stay counted and the
    // elapsed time is still recorded.
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      PQclear(result);
      ok = false;
      break;
    }
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        // libpq hands every value over as text, so its length is added and its first byte read.
        g_touched += PQgetlength(result, r, c) + (PQgetvalue(result, r, c)[0] != 0 ? 1 : 0);
      }
    }
    figures->rows += rows;
    PQclear(result);
  }
  figures->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PQfinish(conn);
  return ok;
}

}  // namespace

CTableReadFigures ReadLoadRows(const std::string& provider, const std::string& connectionString,
                               CYardstick yardstick) {
  CTableReadFigures figures;
  const std::vector<CRead> reads = Reads(yardstick);
  // The provider name is matched without regard to case; any name other than SQLite goes to libpq,
  // and for SQLite the connection string is the database file's path, opened read-only.
  figures.ok = strcasecmp(provider.c_str(), "SQLite") == 0 ? ReadSqlite(connectionString, reads, &figures)
                                                           : ReadPostgres(connectionString, reads, &figures);
  return figures;
}

void CountYardsticks(benchmark::State& state, const std::string& provider,
                     const std::string& connectionString) {
  for (const auto& [yardstick, name] :
       {std::pair{CYardstick::kTables, "tables"}, std::pair{CYardstick::kResults, "results"}}) {
    const CTableReadFigures read = ReadLoadRows(provider, connectionString, yardstick);
    // A failed yardstick writes none of its counters, rather than a partial time or row count.
    if (!read.ok) continue;
    state.counters[std::string(name) + "_s"] = read.seconds;
    state.counters[std::string(name) + "_rows"] = static_cast<double>(read.rows);
  }
}

}  // namespace velmora::bench
