#include "bench/admin/table_read_yardstick.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <strings.h>

#include <chrono>

namespace velmora::bench {
namespace {

// The tables the load reads: its own tables, and those its procedures read
// the campaigns and the zones' campaigns from.
constexpr const char* kLoadTables[] = {
    "banners",    "banner_types", "banner_weights",      "advertisers",     "orders",
    "page_capacities", "page_capacities_day", "page_categories", "page_positions",
    "pages",      "campaigns",    "zones",               "campaign_zones",
};

// Sums what every value holds, so no read can be left out.
int64_t g_touched = 0;

bool ReadSqlite(const std::string& path, CTableReadFigures* figures) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  for (const char* table : kLoadTables) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("SELECT * FROM ") + table;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ok = false;
      break;
    }
    const int columns = sqlite3_column_count(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      ++figures->rows;
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
          g_touched += sqlite3_column_int64(statement, c);
        } else {
          sqlite3_column_text(statement, c);
          g_touched += sqlite3_column_bytes(statement, c);
        }
      }
    }
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(statement);
  }
  figures->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close(db);
  return ok;
}

bool ReadPostgres(const std::string& conninfo, CTableReadFigures* figures) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    PQfinish(conn);
    return false;
  }
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  for (const char* table : kLoadTables) {
    const std::string sql = std::string("SELECT * FROM ") + table;
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      PQclear(result);
      ok = false;
      break;
    }
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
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

CTableReadFigures ReadLoadTables(const std::string& provider, const std::string& connectionString) {
  CTableReadFigures figures;
  figures.ok = strcasecmp(provider.c_str(), "SQLite") == 0 ? ReadSqlite(connectionString, &figures)
                                                           : ReadPostgres(connectionString, &figures);
  return figures;
}

}  // namespace velmora::bench
