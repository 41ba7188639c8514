/*
 * Gives each model test its own database. SetUp makes a temporary directory, then either takes a
 * new database from the shared PostgreSQL cluster or creates an empty SQLite file in that
 * directory. It points the service's database settings at that database, opens the connection, and
 * runs the schema, procedures and seed scripts in that order. Tests add rows through RunScript and
 * Exec, building literals with Day and TimeOfDay. TearDown closes the connection before it removes
 * the directory.
 */
#include "service/model_test_db.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "shared/db/service_connection.h"
#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"
#include "tests/support/db_test_provider.h"
#include "tests/support/pg_test_cluster.h"

namespace velmora::testing {

namespace fs = std::filesystem;

bool CModelDbTest::IsPostgres() const { return TestDbProvider() == DB_KIND_POSTGRESQL; }

void CModelDbTest::SetUp() {
  char pattern[] = "/tmp/velmora-model-test-XXXXXX";
  // mkdtemp rewrites the X's in place, so pattern then names the created directory; when it fails,
  // the assertion ends SetUp.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_tempDir = pattern;
  const char* provider = IsPostgres() ? "PostgreSQL" : "SQLite";
  if (IsPostgres()) {
    CPgTestCluster& cluster = SharedPgCluster();
    std::string error;
    const std::string name = cluster.CreateDatabase(&error);
    ASSERT_FALSE(name.empty()) << error;
    m_connectionString = cluster.ConnectionString(name);
  } else {
    m_connectionString = m_tempDir + "/velmora.db";
    // The SQLite file exists, empty, before the connection is opened on it.
    std::ofstream(m_connectionString).close();
  }
  // The settings go in before the connection is opened.
  SetDbSettings({provider, m_connectionString});
  ASSERT_TRUE(OpenServiceConnection(&m_connection));
  // The seed rows need the tables the schema script creates, so the order matters.
  for (const char* script : {"schema", "procedures", "seed"}) RunScript(script);
}

void CModelDbTest::TearDown() {
  m_connection.Close();
  std::error_code ignored;
  // The error_code overload reports a failure instead of throwing, and the result is not checked.
  fs::remove_all(m_tempDir, ignored);
}

// "schema" and "procedures" are the provider's own scripts; "seed" and "demo"
// are shared by both providers, and the demo ends with the provider's
// identity upkeep where it has one.
void CModelDbTest::RunScript(const std::string& name) {
  const char* sourceDir = getenv("VELMORA_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  const fs::path db = fs::path(sourceDir) / "db";
  const fs::path provider = db / (IsPostgres() ? "postgresql" : "sqlite");
  std::vector<fs::path> paths;
  // For example, "demo" on PostgreSQL runs db/common/demo.sql and then
  // db/postgresql/demo_sequences.sql, while "schema" on SQLite runs db/sqlite/schema.sql.
  if (name == "seed" || name == "demo") {
    paths.push_back(db / "common" / (name + ".sql"));
    if (name == "demo" && IsPostgres()) paths.push_back(provider / "demo_sequences.sql");
  } else {
    paths.push_back(provider / (name + ".sql"));
  }
  for (const fs::path& path : paths) {
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream script;
    script << in.rdbuf();
    // Each file goes to Exec whole, as one text.
    Exec(script.str());
  }
}

void CModelDbTest::Exec(const std::string& sql) {
  int32_t affected = 0;
  // A failure message shows the provider's error and at most the first 200 characters of the SQL.
  ASSERT_TRUE(m_connection.Execute(sql, &affected, adCmdText))
      << m_connection.GetLastError().description << "\n" << sql.substr(0, 200);
}

std::string CModelDbTest::Day(int days) const {
  // For example, Day(-1) is yesterday's ISO text wrapped in single quotes.
  return "'" + GetToday().AddDays(days).ToIsoText() + "'";
}

std::string CModelDbTest::TimeOfDay(const char* hhmmss) const {
  // TimeOfDay("08:30:00") gives '1899-12-30 08:30:00', the time placed on that fixed date.
  return std::string("'1899-12-30 ") + hhmmss + "'";
}

}  // namespace velmora::testing
