// The throwaway cluster really serves: connect, create a table, read it back,
// and two databases of one cluster do not see each other's tables. Template
// databases are built once per recipe, also by processes racing for one.
#include "tests/support/pg_test_cluster.h"

#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/process_test_support.h"

namespace velmora::testing {
namespace {

// Returns the first value of the first row; "" for a command that returns no rows; otherwise
// "error: " with the connection's message, so tests compare a command's result with "" to see that
// it worked.
std::string QueryOne(PGconn* conn, const char* sql) {
  PGresult* result = PQexec(conn, sql);
  std::string value;
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
    value = PQgetvalue(result, 0, 0);
  } else if (PQresultStatus(result) != PGRES_COMMAND_OK) {
    value = std::string("error: ") + PQerrorMessage(conn);
  }
  // PQgetvalue points into the result, so the value is copied into the string before the result is
  // freed here.
  PQclear(result);
  return value;
}

TEST(PgTestClusterTest, CreatesTableAndReadsItBack) {
  CPgTestCluster& cluster = SharedPgCluster();
  ASSERT_TRUE(cluster.IsRunning());
  std::string error;
  std::string first = cluster.CreateDatabase(&error);
  ASSERT_FALSE(first.empty()) << error;
  // Two databases from one cluster must get distinct names, or the isolation check below would
  // compare a database with itself.
  std::string second = cluster.CreateDatabase(&error);
  ASSERT_FALSE(second.empty()) << error;
  ASSERT_NE(first, second);

  PGconn* conn = PQconnectdb(cluster.ConnectionString(first).c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  EXPECT_EQ(QueryOne(conn, "CREATE TABLE probe (id integer, name text)"), "");
  // The doubled quote is SQL's escape for one quote, so the row reads back as "it's here".
  EXPECT_EQ(QueryOne(conn, "INSERT INTO probe VALUES (7, 'it''s here')"), "");
  EXPECT_EQ(QueryOne(conn, "SELECT name FROM probe WHERE id = 7"), "it's here");
  PQfinish(conn);

  PGconn* other = PQconnectdb(cluster.ConnectionString(second).c_str());
  ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
  // pg_tables lists only the current database's tables, so 0 here shows that the table made in the
  // first database is not visible in the second.
  EXPECT_EQ(QueryOne(other, "SELECT count(*) FROM pg_tables WHERE tablename = 'probe'"), "0");
  PQfinish(other);
}

// Runs `sql` on `database`; the first value, "" for a command, or the error.
std::string QueryDatabase(CPgTestCluster& cluster, const std::string& database, const char* sql) {
  PGconn* conn = PQconnectdb(cluster.ConnectionString(database).c_str());
  // A failed connection becomes an error string instead of an assertion, so forked children can
  // use this and report the result through their exit code.
  std::string value = PQstatus(conn) == CONNECTION_OK ? QueryOne(conn, sql)
                                                      : std::string("error: ") + PQerrorMessage(conn);
  PQfinish(conn);
  return value;
}

// A recipe no earlier run of this program used: templates live as long as
// the cluster.
std::string FreshRecipe(const char* what) {
  // The process id and the clock's ticks make each recipe new: a template is named by the recipe's
  // hash and lasts as long as the cluster, so a reused recipe would find an earlier template and
  // the builder would never run.
  return std::string(what) + " " + std::to_string(getpid()) + " " +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// A build that makes the table probe with one row and counts its runs.
CPgTestCluster::DatabaseBuilder ProbeBuilder(int* runs) {
  // The lambda keeps `runs` as a pointer, so the caller's counter must outlive every call of the
  // builder.
  return [runs](const std::string& connectionString, std::string* error) {
    ++*runs;
    PGconn* conn = PQconnectdb(connectionString.c_str());
    const std::string result = QueryOne(conn, "CREATE TABLE probe AS SELECT 1 AS id");
    // The builder must close its connection before it returns: PostgreSQL refuses to copy a
    // template database that still has sessions.
    PQfinish(conn);
    if (result.empty()) return true;
    *error = result;
    return false;
  };
}

TEST(PgTestClusterTest, TemplateIsBuiltOnceAndEachCopyIsFreshAndIndependent) {
  CPgTestCluster& cluster = SharedPgCluster();
  ASSERT_TRUE(cluster.IsRunning());
  const std::string recipe = FreshRecipe("probe table");
  int runs = 0;
  std::string error;
  const std::string first = cluster.CreateDatabaseFromTemplate(recipe, ProbeBuilder(&runs), &error);
  ASSERT_FALSE(first.empty()) << error;
  const std::string second = cluster.CreateDatabaseFromTemplate(recipe, ProbeBuilder(&runs), &error);
  ASSERT_FALSE(second.empty()) << error;
  EXPECT_NE(first, second);
  // The second copy reuses the template, so the builder ran once for two databases.
  EXPECT_EQ(runs, 1);

  EXPECT_EQ(QueryDatabase(cluster, first, "INSERT INTO probe VALUES (2)"), "");
  EXPECT_EQ(QueryDatabase(cluster, first, "SELECT count(*) FROM probe"), "2");
  // The row added to the first copy leaves the second at 1: the copies are independent.
  EXPECT_EQ(QueryDatabase(cluster, second, "SELECT count(*) FROM probe"), "1");
  const std::string third = cluster.CreateDatabaseFromTemplate(recipe, ProbeBuilder(&runs), &error);
  ASSERT_FALSE(third.empty()) << error;
  // A copy made after that insert still has one row, so copies never write back into the template.
  EXPECT_EQ(QueryDatabase(cluster, third, "SELECT count(*) FROM probe"), "1");

  // Another recipe is another template.
  const std::string other =
      cluster.CreateDatabaseFromTemplate(FreshRecipe("empty"), [](const std::string&, std::string*) {
        return true;
      }, &error);
  ASSERT_FALSE(other.empty()) << error;
  EXPECT_EQ(QueryDatabase(cluster, other, "SELECT count(*) FROM pg_tables WHERE tablename = 'probe'"),
            "0");
  // The second recipe built its own template with its own builder, so the probe builder's count
  // stays at 1.
  EXPECT_EQ(runs, 1);
}

TEST(PgTestClusterTest, FailedBuildLeavesNoTemplateAndIsTriedAgain) {
  CPgTestCluster& cluster = SharedPgCluster();
  ASSERT_TRUE(cluster.IsRunning());
  const std::string recipe = FreshRecipe("fails once");
  std::string error;
  const std::string failed = cluster.CreateDatabaseFromTemplate(
      recipe, [](const std::string&, std::string* buildError) {
        *buildError = "the build broke";
        return false;
      }, &error);
  EXPECT_EQ(failed, "");
  // The builder's message reaches the caller's *error unchanged, with an empty name.
  EXPECT_EQ(error, "the build broke");

  int runs = 0;
  const std::string built = cluster.CreateDatabaseFromTemplate(recipe, ProbeBuilder(&runs), &error);
  ASSERT_FALSE(built.empty()) << error;
  // The same recipe runs a builder again, so the failed build left no template behind.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(QueryDatabase(cluster, built, "SELECT count(*) FROM probe"), "1");
}

// Shard processes of one program start at once and ask for the same
// template: one builds it, every one gets a copy.
TEST(PgTestClusterTest, ProcessesRacingForOneTemplateBuildItOnce) {
  CPgTestCluster& cluster = SharedPgCluster();
  ASSERT_TRUE(cluster.IsRunning());
  const std::string recipe = FreshRecipe("raced");
  // Forked children share no memory, so they count through lines appended to files in this
  // directory.
  char pattern[] = "/tmp/velmora-pg-race-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string builds = std::string(pattern) + "/builds";
  const std::string asking = std::string(pattern) + "/asking";
  constexpr int kProcesses = 4;
  const auto lines = [](const std::string& path) {
    std::ifstream in(path);
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  };
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      // Each child records itself before it asks, so the builder can tell when all four are
      // waiting on the same template.
      std::ofstream(asking, std::ios::app) << getpid() << '\n';
      const std::string name = cluster.CreateDatabaseFromTemplate(
          recipe, [&](const std::string& connectionString, std::string* buildError) {
            std::ofstream(builds, std::ios::app) << getpid() << '\n';
            // The builder holds the template until every process has asked.
            WaitUntil([&] { return lines(asking) == kProcesses; });
            int ignored = 0;
            return ProbeBuilder(&ignored)(connectionString, buildError);
          }, &error);
      const bool ok = !name.empty() && QueryDatabase(cluster, name, "SELECT count(*) FROM probe") == "1";
      // _exit skips the exit handlers and static destructors the child inherited from the test
      // program; 0 means it got a copy holding the one row.
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << child;
  }
  // Four processes asked and exactly one ran the build.
  EXPECT_EQ(lines(builds), 1);
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace velmora::testing
