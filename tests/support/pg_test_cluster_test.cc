// The throwaway cluster really serves: connect, create a table, read it back,
// and two databases of one cluster do not see each other's tables.
#include "tests/support/pg_test_cluster.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

std::string QueryOne(PGconn* conn, const char* sql) {
  PGresult* result = PQexec(conn, sql);
  std::string value;
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
    value = PQgetvalue(result, 0, 0);
  } else if (PQresultStatus(result) != PGRES_COMMAND_OK) {
    value = std::string("error: ") + PQerrorMessage(conn);
  }
  PQclear(result);
  return value;
}

TEST(PgTestClusterTest, CreatesTableAndReadsItBack) {
  CPgTestCluster& cluster = SharedPgCluster();
  ASSERT_TRUE(cluster.IsRunning());
  std::string error;
  std::string first = cluster.CreateDatabase(&error);
  ASSERT_FALSE(first.empty()) << error;
  std::string second = cluster.CreateDatabase(&error);
  ASSERT_FALSE(second.empty()) << error;
  ASSERT_NE(first, second);

  PGconn* conn = PQconnectdb(cluster.ConnectionString(first).c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  EXPECT_EQ(QueryOne(conn, "CREATE TABLE probe (id integer, name text)"), "");
  EXPECT_EQ(QueryOne(conn, "INSERT INTO probe VALUES (7, 'it''s here')"), "");
  EXPECT_EQ(QueryOne(conn, "SELECT name FROM probe WHERE id = 7"), "it's here");
  PQfinish(conn);

  PGconn* other = PQconnectdb(cluster.ConnectionString(second).c_str());
  ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
  EXPECT_EQ(QueryOne(other, "SELECT count(*) FROM pg_tables WHERE tablename = 'probe'"), "0");
  PQfinish(other);
}

}  // namespace
}  // namespace velmora::testing
