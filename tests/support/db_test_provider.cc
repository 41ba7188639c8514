/*
 * Picks the database provider for a test program from the environment and names each parameterized
 * test instance after that provider.
 */
#include "tests/support/db_test_provider.h"

#include <cstdlib>
#include <cstring>

namespace velmora::testing {

int TestDbProvider() {
  const char* value = std::getenv("VELMORA_DB_TEST_PROVIDER");
  // Only the exact string "1" selects PostgreSQL; an unset variable or any other value, "01"
  // included, gives SQLite (2).
  return value != nullptr && std::strcmp(value, "1") == 0 ? 1 : 2;
}

std::string TestDbProviderParamName(const ::testing::TestParamInfo<int>& info) {
  return info.param == 1 ? "PostgreSQL" : "SQLite";
}

}  // namespace velmora::testing
