// Test support for the database layer: each test gets a fresh, empty
// database of the provider its test program was built for (a new file in a
// temporary directory for SQLite, a new database on the shared throwaway
// cluster for PostgreSQL) and a log directory of its own, so it can count
// the error lines a case writes.
#ifndef VELMORA_SHARED_DB_DB_TEST_SUPPORT_H_
#define VELMORA_SHARED_DB_DB_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/db/ado_connection.h"
#include "shared/db/sql_date.h"
#include "tests/support/db_test_provider.h"

namespace velmora::testing {

// "SQLite" or "PostgreSQL" for DB_KIND_SQLITE or DB_KIND_POSTGRESQL.
const char* TestProviderName(int dbKind);

// The fixture's parameter is the database kind. A test program runs on one
// provider (tests/support/db_test_provider.h) and instantiates its suites
// with VELMORA_INSTANTIATE_DB_TEST, so test names carry the provider.
class CDbTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override;
  void TearDown() override;

  int Kind() const { return GetParam(); }
  const char* ProviderName() const { return TestProviderName(Kind()); }
  bool IsPostgres() const;
  const std::string& ConnectionString() const { return m_connectionString; }
  const std::string& TempDir() const { return m_tempDir; }

  // The scripts of db/ (see RunDbScript) that the test's database holds
  // when SetUp returns, in the order they run; none by default. On
  // PostgreSQL the database is a copy of a template database the scripts
  // built once for the whole run.
  virtual std::vector<std::string> InitialScripts() const { return {}; }

  // Sets the provider and opens the test database; fails the test if not.
  void Connect(CAdoConnection* connection);
  // Runs one script of db/ on `connection`: "schema" and "procedures" are
  // the provider's own, "seed" and "demo" are shared by both providers (the
  // demo ends with the provider's identity upkeep where it has one). Fails
  // the test if it fails.
  void RunDbScript(CAdoConnection* connection, const std::string& name);
  // A fresh, empty database besides the one of the test.
  std::string CreateAnotherDatabase();
  // A connection string that cannot reach any database of the provider.
  std::string UnreachableConnectionString() const;

  // The texts (without time stamps) of the lines logged since the last call.
  std::vector<std::string> TakeLogLines();

 private:
  std::string m_tempDir;
  std::string m_logDir;
  // A fresh database holding InitialScripts().
  std::string CreateInitialDatabase();

  std::string m_connectionString;
  size_t m_linesSeen = 0;
};

}  // namespace velmora::testing

#endif  // VELMORA_SHARED_DB_DB_TEST_SUPPORT_H_
