#include "shared/db/db_test_support.h"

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

namespace {

// The files of db/ that the script `name` of RunDbScript stands for.
std::vector<fs::path> DbScriptPaths(const fs::path& source, const std::string& name,
                                    bool postgres) {
  const fs::path db = source / "db";
  const fs::path provider = db / (postgres ? "postgresql" : "sqlite");
  std::vector<fs::path> paths;
  if (name == "seed" || name == "demo") {
    paths.push_back(db / "common" / (name + ".sql"));
    if (name == "demo" && postgres) paths.push_back(provider / "demo_sequences.sql");
  } else {
    paths.push_back(provider / (name + ".sql"));
  }
  return paths;
}

bool ReadText(const fs::path& path, std::string* text) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream content;
  content << in.rdbuf();
  *text = content.str();
  return true;
}

struct CDbScript {
  fs::path path;
  std::string text;
};

// Runs `scripts` in order on a connection of its own to `connectionString`.
bool RunScripts(const char* provider, const std::string& connectionString,
                const std::vector<CDbScript>& scripts, std::string* error) {
  CAdoConnection connection;
  if (!connection.SetProvider(provider) || !connection.Open(connectionString)) {
    *error = "cannot open " + connectionString + ": " + connection.GetLastError().description;
    return false;
  }
  for (const CDbScript& script : scripts) {
    if (!connection.Execute(script.text, nullptr, adCmdText)) {
      *error = script.path.string() + ": " + connection.GetLastError().description;
      return false;
    }
  }
  connection.Close();
  return true;
}

}  // namespace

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
  m_connectionString = CreateInitialDatabase();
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

std::string CDbTest::CreateInitialDatabase() {
  const std::vector<std::string> names = InitialScripts();
  if (names.empty()) return CreateAnotherDatabase();
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  EXPECT_NE(source, nullptr);
  if (source == nullptr) return "";
  // Every script is read first: their texts name the template.
  std::vector<CDbScript> scripts;
  std::string recipe = "db scripts";
  for (const std::string& name : names) {
    for (const fs::path& path : DbScriptPaths(source, name, IsPostgres())) {
      CDbScript script{path, ""};
      EXPECT_TRUE(ReadText(path, &script.text)) << path;
      recipe += "\n-- " + name + "\n" + script.text;
      scripts.push_back(std::move(script));
    }
  }
  const char* provider = ProviderName();
  const auto build = [&](const std::string& connectionString, std::string* error) {
    return RunScripts(provider, connectionString, scripts, error);
  };
  std::string error;
  if (IsPostgres()) {
    CPgTestCluster& cluster = SharedPgCluster();
    const std::string name = cluster.CreateDatabaseFromTemplate(recipe, build, &error);
    EXPECT_FALSE(name.empty()) << error;
    return cluster.ConnectionString(name);
  }
  const std::string path = CreateAnotherDatabase();
  EXPECT_TRUE(build(path, &error)) << error;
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

void CDbTest::RunDbScript(CAdoConnection* connection, const std::string& name) {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  for (const fs::path& path : DbScriptPaths(source, name, IsPostgres())) {
    std::string text;
    ASSERT_TRUE(ReadText(path, &text)) << path;
    ASSERT_TRUE(connection->Execute(text, nullptr, adCmdText))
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
