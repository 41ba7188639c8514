// Test helpers for the service program on PostgreSQL: a database of the
// test's cluster holding the demo inventory, made the service's database
// in the machine root's settings, with logging on; and a fixture that
// registers the program as the service there and reads the database.
// Tests only.
#ifndef VELMORA_SERVICE_PG_SERVICE_TEST_SUPPORT_H_
#define VELMORA_SERVICE_PG_SERVICE_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "db/tool/db_create.h"
#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "service/core/service_settings.h"
#include "service/host/service_host_test_support.h"
#include "shared/db/ado_recordset.h"
#include "tests/support/pg_test_cluster.h"

namespace velmora {

// Starts `cluster`, creates the database and sets the settings of the
// current machine root (VELMORA_ROOT); *connectionString names the database.
inline void PreparePgDemoRoot(testing::CPgTestCluster& cluster, std::string* connectionString) {
  std::string error;
  ASSERT_TRUE(cluster.Start(&error)) << error;
  const std::string database = cluster.CreateDatabase(&error);
  ASSERT_FALSE(database.empty()) << error;
  *connectionString = cluster.ConnectionString(database);

  CCreateOptions options;
  options.provider = "PostgreSQL";
  options.connectionString = *connectionString;
  options.scriptsDir = std::string(std::getenv("VELMORA_SOURCE_DIR")) + "/db";
  options.demo = true;
  std::ostringstream out, err;
  ASSERT_EQ(CreateVelmoraDatabase(options, out, err), kDbToolOk) << err.str();

  CRegistry registry = CRegistry::ForMachineRoot();
  ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kConnectionKey, "Provider", "PostgreSQL"),
            RegStatus::kOk);
  ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kConnectionKey, "ConnectionString",
                                 *connectionString),
            RegStatus::kOk);
  ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kParametersKey, "LogEnabled", 1),
            RegStatus::kOk);
}

// The program VELMORA_BIN registered as the service Velmora in a machine
// root of its own on a demo database of the test's cluster; a program of it
// still running at the end is killed.
class CPgServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PreparePgDemoRoot(m_cluster, &m_connection);
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(m_root.Path() + "/log");
    const std::string registered = m_root.Path() + "/register.out";
    ASSERT_EQ(RunProgram({VELMORA_BIN, "-Service"}, registered, registered).exitCode, 0)
        << ReadFile(registered);
  }

  void TearDown() override {
    ServiceStatus status;
    if (QueryServiceStatus(kVelmoraServiceName, &status) == ScStatus::kOk && status.processId > 0) {
      kill(status.processId, SIGKILL);
      WaitUntil([&] { return ProcessGone(status.processId); });
    }
  }

  CAdoConnection& Open(CAdoConnection& connection) {
    connection.SetProvider("PostgreSQL");
    EXPECT_TRUE(connection.Open(m_connection));
    return connection;
  }

  // The first column of the first row of `sql` as text; "?" when none.
  std::string Value(const std::string& sql) {
    CAdoConnection connection;
    return Value(sql, &Open(connection));
  }

  // The same on a connection of the caller's, to another database.
  static std::string Value(const std::string& sql, CAdoConnection* connection) {
    CAdoRecordset rs(connection);
    CDbValue value;
    if (!rs.Open(sql) || rs.IsEOF() || !rs.GetFieldValue(0, &value)) return "?";
    return value.AsText();
  }

  // Backends of the test's database that wait for a lock.
  std::string LockWaiters() {
    return Value("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                 "AND datname = current_database()");
  }

  CTempMachineRoot m_root;
  testing::CPgTestCluster m_cluster;
  std::string m_connection;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_PG_SERVICE_TEST_SUPPORT_H_
