// CSchemaTestDb on a fresh database of the test program's throwaway
// PostgreSQL cluster.
#include <libpq-fe.h>

#include <string>

#include "db/schema_test_support.h"
#include "tests/support/pg_test_cluster.h"

namespace velmora::testing {
namespace {

void IgnoreNotice(void*, const char*) {}

class CPgSchemaTestDb : public CSchemaTestDb {
 public:
  CPgSchemaTestDb() = default;
  ~CPgSchemaTestDb() override {
    if (m_conn != nullptr) PQfinish(m_conn);
  }
  CPgSchemaTestDb(const CPgSchemaTestDb&) = delete;
  CPgSchemaTestDb& operator=(const CPgSchemaTestDb&) = delete;

  bool Open(std::string* error) {
    CPgTestCluster& cluster = SharedPgCluster();
    if (!cluster.IsRunning()) {
      *error = "the PostgreSQL test cluster is not running";
      return false;
    }
    std::string database = cluster.CreateDatabase(error);
    if (database.empty()) return false;
    m_conn = PQconnectdb(cluster.ConnectionString(database).c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) {
      *error = PQerrorMessage(m_conn);
      return false;
    }
    PQsetNoticeProcessor(m_conn, IgnoreNotice, nullptr);
    return true;
  }

  std::string Provider() const override { return "postgresql"; }

  bool ExecScript(const std::string& script, std::string* error) override {
    PGresult* result = PQexec(m_conn, script.c_str());
    ExecStatusType status = PQresultStatus(result);
    bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ||
              status == PGRES_EMPTY_QUERY;
    if (!ok) *error = PQerrorMessage(m_conn);
    PQclear(result);
    return ok;
  }

  // Parameters go without a type, so the server types each one from its use,
  // as the service's statements have it.
  SqlResult Query(const std::string& sql, const std::vector<std::string>& params) override {
    std::vector<const char*> values;
    for (const std::string& param : params) values.push_back(param.c_str());
    PGresult* result = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()),
                                    nullptr, values.data(), nullptr, nullptr, 0);
    SqlResult out;
    ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      out.error = PQerrorMessage(m_conn);
      PQclear(result);
      return out;
    }
    int columns = PQnfields(result);
    for (int c = 0; c < columns; ++c) out.columns.push_back(PQfname(result, c));
    for (int r = 0; r < PQntuples(result); ++r) {
      SqlRow row;
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(result, r, c)) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(PQgetvalue(result, r, c));
        }
      }
      out.rows.push_back(std::move(row));
    }
    out.ok = true;
    PQclear(result);
    return out;
  }

  SqlResult CallProcedure(const std::string& name,
                          const std::vector<std::string>& args) override {
    std::string list;
    for (size_t k = 1; k <= args.size(); ++k) {
      list += (k > 1 ? ", $" : "$") + std::to_string(k);
    }
    bool returnsRows = name.rfind("get_", 0) == 0;
    std::string sql = returnsRows ? "SELECT * FROM " + name + "(" + list + ")"
                                  : "CALL " + name + "(" + list + ")";
    return Query(sql, args);
  }

  std::vector<std::string> TableColumns(const std::string& table) override {
    std::vector<std::string> names;
    SqlResult result = Query(
        "SELECT column_name FROM information_schema.columns "
        "WHERE table_schema = 'public' AND table_name = $1 ORDER BY ordinal_position",
        {table});
    for (const SqlRow& row : result.rows) names.push_back(row[0].value_or(""));
    return names;
  }

  std::string Day(int days) override {
    SqlResult result = Query("SELECT (CURRENT_DATE + $1::integer)::text", {std::to_string(days)});
    return result.ok && !result.rows.empty() ? result.rows[0][0].value_or("") : "";
  }

 private:
  PGconn* m_conn = nullptr;
};

}  // namespace

std::unique_ptr<CSchemaTestDb> OpenFreshPgSchemaTestDb(std::string* error) {
  auto db = std::make_unique<CPgSchemaTestDb>();
  if (!db->Open(error)) return nullptr;
  return db;
}

}  // namespace velmora::testing
