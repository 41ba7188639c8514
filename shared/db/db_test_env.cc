#include "shared/db/db_test_env.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shared/db/service_connection.h"
#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"
#include "tests/support/pg_test_cluster.h"

namespace velmora::testing {

namespace fs = std::filesystem;

const char* TestProviderName(int dbKind) {
  return dbKind == DB_KIND_POSTGRESQL ? "PostgreSQL" : "SQLite";
}

bool CDbTest::IsPostgres() const { return Kind() == DB_KIND_POSTGRESQL; }

void CDbTest::SetUp() {
  char pattern[] = "/tmp/velmora-db-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_tempDir = pattern;
  m_logDir = m_tempDir + "/log";
  fs::create_directories(m_logDir);
  SetLogDir(m_logDir);
  m_connectionString = CreateAnotherDatabase();
  SetDbSettings({ProviderName(), m_connectionString});
}

void CDbTest::TearDown() {
  SetLogDir("");
  std::error_code ignored;
  fs::remove_all(m_tempDir, ignored);
}

std::string CDbTest::CreateAnotherDatabase() {
  if (IsPostgres()) {
    CPgTestCluster& cluster = SharedPgCluster();
    std::string error;
    const std::string name = cluster.CreateDatabase(&error);
    EXPECT_FALSE(name.empty()) << error;
    return cluster.ConnectionString(name);
  }
  static int count = 0;
  const std::string path = m_tempDir + "/test" + std::to_string(++count) + ".db";
  std::ofstream(path).close();  // an empty file is an empty SQLite database
  return path;
}

std::string CDbTest::UnreachableConnectionString() const {
  if (IsPostgres()) return "host=" + m_tempDir + "/no-such-socket-dir port=5432 dbname=x";
  return m_tempDir + "/missing/velmora.db";
}

void CDbTest::Connect(CAdoConnection* connection) {
  ASSERT_TRUE(connection->SetProvider(ProviderName()));
  ASSERT_TRUE(connection->Open(m_connectionString)) << connection->GetLastError().description;
}

void CDbTest::LoadSchema(CAdoConnection* connection) {
  for (const char* script : {"schema", "procedures"}) {
    RunDbScript(connection, script);
    if (HasFatalFailure()) return;
  }
}

void CDbTest::RunDbScript(CAdoConnection* connection, const std::string& name) {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path db = fs::path(source) / "db";
  const fs::path provider = db / (IsPostgres() ? "postgresql" : "sqlite");
  std::vector<fs::path> paths;
  if (name == "seed" || name == "demo") {
    paths.push_back(db / "common" / (name + ".sql"));
    if (name == "demo" && IsPostgres()) paths.push_back(provider / "demo_sequences.sql");
  } else {
    paths.push_back(provider / (name + ".sql"));
  }
  for (const fs::path& path : paths) {
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(connection->Execute(text.str(), nullptr, adCmdText))
        << path << ": " << connection->GetLastError().description;
  }
}

std::vector<std::string> CDbTest::TakeLogLines() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(m_logDir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // "YYYYMMDD HH:MM:SS " comes first.
      lines.push_back(line.size() > 18 ? line.substr(18) : line);
    }
  }
  std::vector<std::string> fresh(lines.begin() + static_cast<long>(std::min(m_linesSeen, lines.size())),
                                 lines.end());
  m_linesSeen = lines.size();
  return fresh;
}

}  // namespace velmora::testing
