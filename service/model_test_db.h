// A fresh database with the schema, the stored procedures and the seed rows
// for each test of the model's loading and reload, on the test program's
// provider (tests/support/db_test_provider.h: a SQLite file in a temporary
// directory, or a database on the shared throwaway PostgreSQL cluster). The
// service's database settings point at it.
#ifndef VELMORA_SERVICE_MODEL_TEST_DB_H_
#define VELMORA_SERVICE_MODEL_TEST_DB_H_

#include <gtest/gtest.h>

#include <string>

#include "shared/db/ado_connection.h"

namespace velmora::testing {

class CModelDbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool IsPostgres() const;
  // Runs a script (db/<provider>/<name>.sql) or SQL text on the test database.
  void RunScript(const std::string& name);
  void Exec(const std::string& sql);
  // The date `days` from today as an SQL literal of the provider.
  std::string Day(int days) const;
  // A time of day as the provider stores one.
  std::string TimeOfDay(const char* hhmmss) const;

  std::string m_tempDir;
  std::string m_connectionString;
  CAdoConnection m_connection;
};

}  // namespace velmora::testing

#endif  // VELMORA_SERVICE_MODEL_TEST_DB_H_
