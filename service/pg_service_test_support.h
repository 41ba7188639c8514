// Test helpers for the service program on PostgreSQL: a database of the
// test's cluster holding the demo inventory, made the service's database
// in the machine root's settings, with logging on. Tests only.
#ifndef VELMORA_SERVICE_PG_SERVICE_TEST_SUPPORT_H_
#define VELMORA_SERVICE_PG_SERVICE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "db/tool/db_create.h"
#include "platform/registry/registry.h"
#include "service/service_settings.h"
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

}  // namespace velmora

#endif  // VELMORA_SERVICE_PG_SERVICE_TEST_SUPPORT_H_
