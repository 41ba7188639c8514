// The planner settings of CSerialPlans, on a real database of each
// provider: they hold while the scope lives and are gone after it, so a
// connection goes back to the pool planning as the server would.
#include "admin/core/base/serial_plans.h"

#include <gtest/gtest.h>

#include <string>

#include "admin/core/testing/admin_test_support.h"
#include "tests/support/db_test_provider.h"

namespace velmora {
namespace {

class SerialPlansTest : public ::testing::TestWithParam<int> {};

std::string Show(CAdoConnection& connection, const std::string& setting) {
  std::string value;
  EXPECT_TRUE(connection.ForEachRow("SHOW " + setting, {}, [&](const auto& row) {
    value = row[0].AsText();
    return true;
  }));
  return value;
}

TEST_P(SerialPlansTest, SettingsHoldWhileTheScopeLivesAndGoBackAfter) {
  admin_testing::CAdminTestRoot root(GetParam());
  CAdoConnection connection;
  ASSERT_TRUE(connection.SetProvider(root.Provider()) && connection.Open(root.ConnectionString()));
  if (!connection.Dialect().IsPostgres()) {
    // The file database has no planner settings: nothing is sent.
    { const CSerialPlans serial(connection, CSerialPlans::Avoid::kSorts); }
    int32_t affected = 0;
    EXPECT_TRUE(connection.Execute("SELECT 1", &affected));
    return;
  }
  const std::string workers = Show(connection, "max_parallel_workers_per_gather");
  ASSERT_NE(workers, "0");
  const struct {
    CSerialPlans::Avoid avoid;
    const char* hashJoins;
    const char* sorts;
  } cases[] = {{CSerialPlans::Avoid::kNothingElse, "on", "on"},
               {CSerialPlans::Avoid::kHashJoins, "off", "on"},
               {CSerialPlans::Avoid::kSorts, "on", "off"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.avoid));
    {
      const CSerialPlans serial(connection, c.avoid);
      EXPECT_EQ(Show(connection, "max_parallel_workers_per_gather"), "0");
      EXPECT_EQ(Show(connection, "enable_hashjoin"), c.hashJoins);
      EXPECT_EQ(Show(connection, "enable_sort"), c.sorts);
    }
    EXPECT_EQ(Show(connection, "max_parallel_workers_per_gather"), workers);
    EXPECT_EQ(Show(connection, "enable_hashjoin"), "on");
    EXPECT_EQ(Show(connection, "enable_sort"), "on");
  }
}

VELMORA_INSTANTIATE_DB_TEST(SerialPlansTest);

}  // namespace
}  // namespace velmora
