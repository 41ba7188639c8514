// A fresh database with the schema, the stored procedures and the seed rows
// for each test of the model's loading and reload: the database layer's
// fresh-database fixture (shared/db/db_test_support.h) with the service's
// database settings pointing at it and a connection of the service's open
// on it. Suites instantiate with VELMORA_INSTANTIATE_DB_TEST.
#ifndef VELMORA_SERVICE_CORE_MODEL_TEST_SUPPORT_H_
#define VELMORA_SERVICE_CORE_MODEL_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "shared/db/ado_connection.h"
#include "shared/db/db_test_support.h"

namespace velmora::testing {

class CModelDbTest : public CDbTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<std::string> InitialScripts() const override {
    return {"schema", "procedures", "seed"};
  }

  // Runs a script of db/ (see RunDbScript) or SQL text on the test database.
  void RunScript(const std::string& name) { RunDbScript(&m_connection, name); }
  void Exec(const std::string& sql);
  // The date `days` from today as an SQL literal of the provider.
  std::string Day(int days) const;
  // A time of day as the provider stores one.
  std::string TimeOfDay(const char* hhmmss) const;

  CAdoConnection m_connection;
};

}  // namespace velmora::testing

#endif  // VELMORA_SERVICE_CORE_MODEL_TEST_SUPPORT_H_
