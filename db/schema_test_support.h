// A fresh database of one provider for the schema tests, reached through the
// provider's own client library (libsqlite3 or libpq), so that the scripts in
// db/<provider>/ are tested exactly as the database runs them.
//
// schema_test.cc holds the tests and opens the database of the program's
// provider: schema_test_support_sqlite.cc or schema_test_support_pg.cc.
//
// SQL given to Query may name its parameters $1, $2 ... on both providers.
// Parameters travel as text; the SQLite side binds a parameter that is a whole
// decimal integer as an integer.
#ifndef VELMORA_DB_SCHEMA_TEST_SUPPORT_H_
#define VELMORA_DB_SCHEMA_TEST_SUPPORT_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

using SqlRow = std::vector<std::optional<std::string>>;  // nullopt = NULL

struct SqlResult {
  bool ok = false;
  std::string error;                 // set when !ok
  std::vector<std::string> columns;  // result column names, in order
  std::vector<SqlRow> rows;
};

class CSchemaTestDb {
 public:
  virtual ~CSchemaTestDb() = default;

  // "sqlite" or "postgresql": the folder of the provider's scripts under db/.
  virtual std::string Provider() const = 0;

  // Runs a script of several statements; false with *error on the first
  // failure.
  virtual bool ExecScript(const std::string& script, std::string* error) = 0;

  // Runs one statement with parameters $1, $2 ...
  virtual SqlResult Query(const std::string& sql,
                          const std::vector<std::string>& params = {}) = 0;

  // Runs one of the service's stored procedures the way the service does:
  // SQLite reads its text from named_queries and binds ?1, ?2 ...;
  // PostgreSQL selects from the get_ functions and CALLs the others.
  virtual SqlResult CallProcedure(const std::string& name,
                                  const std::vector<std::string>& args) = 0;

  // The table's column names in their stored order.
  virtual std::vector<std::string> TableColumns(const std::string& table) = 0;

  // The date `days` from today as the database sees today, "YYYY-MM-DD".
  virtual std::string Day(int days) = 0;
};

// A new, empty database of the binary's provider; null with *error when it
// cannot be made.
std::unique_ptr<CSchemaTestDb> OpenFreshSqliteSchemaTestDb(std::string* error);
std::unique_ptr<CSchemaTestDb> OpenFreshPgSchemaTestDb(std::string* error);

}  // namespace velmora::testing

#endif  // VELMORA_DB_SCHEMA_TEST_SUPPORT_H_
