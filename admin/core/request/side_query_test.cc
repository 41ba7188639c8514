// CSideQuery on a real database of each provider: the query runs on a
// connection of its own, so it reads what is committed while the request's
// connection holds a transaction open, and an answer that cannot be read
// says so.
#include "admin/core/request/side_query.h"

#include <gtest/gtest.h>

#include <memory>

#include "admin/core/base/row_reading.h"
#include "admin/core/request/connection_pool.h"
#include "admin/core/testing/admin_test_support.h"
#include "tests/support/db_test_provider.h"

namespace velmora {
namespace {

class SideQueryTest : public ::testing::TestWithParam<int> {};

bool CountRows(CAdoConnection& connection, int32_t* count) {
  return ReadFirstRowLongs(connection, "SELECT COUNT(*) FROM side_rows", {}, {count});
}

TEST_P(SideQueryTest, CountsWhatIsCommittedOnAConnectionOfItsOwn) {
  admin_testing::CAdminTestRoot root(GetParam());
  root.Execute("CREATE TABLE side_rows (n INTEGER)");
  root.Execute("INSERT INTO side_rows (n) VALUES (1), (2), (3)");
  CConnectionPool pool;
  std::unique_ptr<CAdoConnection> request = pool.Acquire(root.Provider(), root.ConnectionString());
  ASSERT_TRUE(request->IsOpen());
  ASSERT_TRUE(request->BeginTrans());
  int32_t affected = 0;
  ASSERT_TRUE(request->Execute("INSERT INTO side_rows (n) VALUES (4)", &affected));

  int32_t count = -1;
  CSideQuery<int32_t> beside(pool, root.Provider(), root.ConnectionString(), &CountRows);
  ASSERT_TRUE(beside.Take(&count));
  EXPECT_EQ(count, 3);  // the request's own row is not committed yet
  EXPECT_FALSE(beside.Take(&count)) << "an answer is taken once";
  EXPECT_EQ(pool.IdleCount(), 1u) << "the side connection goes back to the pool";
  ASSERT_TRUE(CountRows(*request, &count));
  EXPECT_EQ(count, 4);

  ASSERT_TRUE(request->CommitTrans());
  CSideQuery<int32_t> after(pool, root.Provider(), root.ConnectionString(), &CountRows);
  ASSERT_TRUE(after.Take(&count));
  EXPECT_EQ(count, 4);
  pool.Release(std::move(request));
}

TEST_P(SideQueryTest, AnAnswerThatCannotBeReadIsNotTaken) {
  admin_testing::CAdminTestRoot root(GetParam());
  CConnectionPool pool;
  int32_t count = 7;
  EXPECT_FALSE(CSideQuery<int32_t>().Take(&count)) << "none started";
  CSideQuery<int32_t> failing(pool, root.Provider(), root.ConnectionString(), [](CAdoConnection&, int32_t*) {
    return false;
  });
  EXPECT_FALSE(failing.Take(&count));
  CSideQuery<int32_t> unopened(pool, "no such provider", root.ConnectionString(), &CountRows);
  EXPECT_FALSE(unopened.Take(&count));
  EXPECT_EQ(count, 7);
}

VELMORA_INSTANTIATE_DB_TEST(SideQueryTest);

}  // namespace
}  // namespace velmora
