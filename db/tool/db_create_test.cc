// velmora-db create against a real database: built once for SQLite (label
// db) and once for PostgreSQL (label pg).
#include "db/tool/db_create.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "shared/auth/password_hash.h"
#include "shared/db/ado_recordset.h"
#include "shared/db/db_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder under TempDir() as VELMORA_ROOT and options aimed at the scripts
// of the source tree; the database is the PostgreSQL connection string from CDbTest, or for SQLite
// a file created.db under TempDir().
class DbCreateTest : public testing::CDbTest {
 protected:
  void SetUp() override {
    CDbTest::SetUp();
    m_root = TempDir() + "/root";
    fs::create_directories(m_root);
    // Test 196 shows that a bare SQLite file name ends up under this root's data/ folder, so it
    // must be set before any Create().
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
    const char* source = std::getenv("VELMORA_SOURCE_DIR");
    // A fatal failure in SetUp stops gtest from running the test body, so a missing
    // VELMORA_SOURCE_DIR fails every test here.
    ASSERT_NE(source, nullptr);
    m_options.provider = ProviderName();
    m_options.connectionString = IsPostgres() ? ConnectionString() : TempDir() + "/created.db";
    m_options.scriptsDir = std::string(source) + "/db";
  }

  void TearDown() override {
    // Cleared so that a later test or fixture in the same process does not inherit this test's
    // root.
    unsetenv("VELMORA_ROOT");
    CDbTest::TearDown();
  }

  // The streams are emptied first, so that after several calls in one test, m_err holds only the
  // last call's messages.
  int Create() {
    m_out.str("");
    m_err.str("");
    return CreateVelmoraDatabase(m_options, m_out, m_err);
  }

  // The first value of a query on the created database; "<none>" when the
  // query fails or finds nothing.
  std::string Query(const std::string& sql) {
    // A new connection for each query, so it sees only what the tool committed.
    CAdoConnection conn;
    conn.SetProvider(m_options.provider);
    CAdoRecordset rs(&conn);
    CDbValue value;
    if (!conn.Open(m_options.connectionString) || !rs.Open(sql) || rs.IsEOF() ||
        !rs.GetFieldValue(0, &value)) {
      return "<none>";
    }
    return value.AsText();
  }

  std::string AdministratorHash() {
    return Query("SELECT login_password FROM logins WHERE login_name = 'Administrator'");
  }

  // An ASSERT here returns only from this helper, not from the test that calls it; the test goes
  // on after a failure.
  void Run(const std::string& sql) {
    CAdoConnection conn;
    conn.SetProvider(m_options.provider);
    ASSERT_TRUE(conn.Open(m_options.connectionString));
    ASSERT_TRUE(conn.Execute(sql, nullptr, adCmdText)) << sql;
  }

  std::string m_root;
  CCreateOptions m_options;
  std::ostringstream m_out;
  std::ostringstream m_err;
};

TEST_P(DbCreateTest, CreatesTheSchemaAndHashesTheAdministratorsPassword) {
  ASSERT_EQ(Create(), kDbToolOk) << m_err.str();
  const std::string hash = AdministratorHash();
  // rfind with position 0 is a prefix test: the hash must begin with "$argon2id$".
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_TRUE(VerifyPassword(hash, "Tumble"));
  // Verification is case-sensitive: the default "Tumble" must not match "tumble".
  EXPECT_FALSE(VerifyPassword(hash, "tumble"));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM campaigns"), "0");  // no demo inventory

  CAdoConnection conn;
  conn.SetProvider(m_options.provider);
  ASSERT_TRUE(conn.Open(m_options.connectionString));
  CAdoRecordset rs(&conn);
  // Opening the procedure proves that procedures.sql ran as well as schema.sql.
  EXPECT_TRUE(rs.OpenProcedure("get_campaigns", {}, nullptr, adOpenForwardOnly, adLockReadOnly));
}

TEST_P(DbCreateTest, RefusesAnExistingDatabaseUnlessForced) {
  ASSERT_EQ(Create(), kDbToolOk) << m_err.str();
  // The marker row shows whether a later Create() kept the old database or replaced it.
  Run("INSERT INTO advertisers (ad_name) VALUES ('marker')");

  EXPECT_EQ(Create(), kDbToolRefused);
  EXPECT_NE(m_err.str().find("--force"), std::string::npos) << m_err.str();
  // The refusal must leave the database as it was, marker included.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM advertisers WHERE ad_name = 'marker'"), "1");

  m_options.force = true;
  ASSERT_EQ(Create(), kDbToolOk) << m_err.str();
  // With force the database is built anew, so the marker is gone but the administrator is set up
  // again.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM advertisers WHERE ad_name = 'marker'"), "0");
  EXPECT_TRUE(VerifyPassword(AdministratorHash(), "Tumble"));
}

TEST_P(DbCreateTest, TheDataFolderAndTheDatabaseFileAreTheServicesAlone) {
  if (IsPostgres()) GTEST_SKIP() << "a SQLite file only";
  m_options.connectionString = "velmora.db";
  // With umask 0 the process mask narrows nothing, so the modes checked below are the ones the
  // tool chose itself; the old mask is restored at once.
  const mode_t saved = umask(0);
  const int created = Create();
  umask(saved);
  ASSERT_EQ(created, kDbToolOk) << m_err.str();
  // owner_all is 0700 for the folder, and 0600 for the file below.
  EXPECT_EQ(fs::status(m_root + "/data").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(m_root + "/data/velmora.db").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_P(DbCreateTest, TakesTheAdminPasswordSettingAndTheDemoInventory) {
  // A setting written here is read at create time in place of the default password.
  ASSERT_EQ(CRegistry::ForMachineRoot().WriteString(RegHive::kLocalMachine,
                                                    "SOFTWARE\\Quorvel\\Velmora\\Parameters",
                                                    "AdminPassword", "S3cret!"),
            RegStatus::kOk);
  m_options.demo = true;
  ASSERT_EQ(Create(), kDbToolOk) << m_err.str();
  const std::string hash = AdministratorHash();
  EXPECT_TRUE(VerifyPassword(hash, "S3cret!"));
  EXPECT_FALSE(VerifyPassword(hash, "Tumble"));
  EXPECT_NE(Query("SELECT COUNT(*) FROM campaigns"), "0");
}

TEST_P(DbCreateTest, AFailingScriptLeavesNoDatabaseBehind) {
  // A scripts folder whose schema and procedures are real but whose seed inserts into a table that
  // does not exist, so the failure comes after the schema exists.
  const fs::path broken = TempDir() + "/scripts";
  const fs::path folder = broken / (IsPostgres() ? "postgresql" : "sqlite");
  fs::create_directories(folder);
  for (const char* name : {"schema.sql", "procedures.sql"}) {
    fs::copy_file(fs::path(m_options.scriptsDir) / folder.filename() / name, folder / name);
  }
  fs::create_directories(broken / "common");
  std::ofstream(broken / "common" / "seed.sql") << "INSERT INTO no_such_table VALUES (1);\n";
  const std::string good = m_options.scriptsDir;
  m_options.scriptsDir = broken.string();

  EXPECT_EQ(Create(), kDbToolDatabaseError);
  EXPECT_NE(m_err.str().find("no_such_table"), std::string::npos) << m_err.str();
  if (IsPostgres()) {
    EXPECT_EQ(Query("SELECT COUNT(*) FROM information_schema.tables WHERE table_name = "
                    "'campaigns'"),
              "0");
  } else {
    // For SQLite the half-built file must be deleted, not merely left empty.
    EXPECT_FALSE(fs::exists(m_options.connectionString));
  }
  m_options.scriptsDir = good;
  // Creating again without force must succeed, which shows that nothing was left for the existence
  // check to find.
  EXPECT_EQ(Create(), kDbToolOk) << m_err.str();  // nothing to force away
}

TEST_P(DbCreateTest, BadUsageExitsWithOne) {
  // In order: an unknown command, no provider, an unsupported provider, no connection,
  // --connection without a value, an unknown option, a missing scripts folder, --force given to
  // upgrade, and upgrade with only one of --provider and --connection.
  const std::vector<std::vector<std::string>> kCases = {
      {"drop", "--provider", "SQLite", "--connection", "x.db"},
      {"create", "--connection", "x.db"},
      {"create", "--provider", "Access", "--connection", "x.db"},
      {"create", "--provider", "SQLite"},
      {"create", "--provider", "SQLite", "--connection"},
      {"create", "--provider", "SQLite", "--connection", "x.db", "--verbose"},
      {"create", "--provider", "SQLite", "--connection", "x.db", "--scripts", "/no/such/dir"},
      {"upgrade", "--provider", "SQLite", "--connection", "x.db", "--force"},
      {"upgrade", "--provider", "SQLite"},
      {"upgrade", "--connection", "x.db"},
  };
  for (const auto& args : kCases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunVelmoraDb(args, out, err), kDbToolUsage) << ::testing::PrintToString(args);
    EXPECT_FALSE(err.str().empty());
  }
  // None of these cases may create x.db in the working folder.
  EXPECT_FALSE(fs::exists("x.db"));
}

TEST_P(DbCreateTest, HelpNamesTheCommandOptionsAndExitCodes) {
  // The last case shows that --help anywhere wins over an otherwise partial command.
  const std::vector<std::vector<std::string>> kCases = {
      {}, {"--help"}, {"-h"}, {"create", "--provider", "SQLite", "--help"}};
  for (const auto& args : kCases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunVelmoraDb(args, out, err), kDbToolOk) << ::testing::PrintToString(args);
    EXPECT_EQ(err.str(), "");
    for (const char* text : {"create", "upgrade", "--provider", "--connection", "--demo", "--force",
                             "--scripts", "postgresql://", "Exit codes", "  3  "}) {
      EXPECT_NE(out.str().find(text), std::string::npos) << text;
    }
  }
}

// The program itself, as an operator runs it.
TEST_P(DbCreateTest, TheProgramReportsThroughItsExitCode) {
  // The program is built beside this test.
  const std::string program =
      (fs::read_symlink("/proc/self/exe").parent_path() / "velmora-db").string();
  ASSERT_TRUE(fs::exists(program)) << program;
  auto run = [&]() {
    const pid_t pid = fork();
    if (pid == 0) {
      execl(program.c_str(), program.c_str(), "create", "--provider", m_options.provider.c_str(),
            "--connection", m_options.connectionString.c_str(), "--scripts",
            m_options.scriptsDir.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit leaves the child without running the test process's
      // exit handlers or flushing its copied buffers.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 when the child ended by a signal rather than by exiting.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(), kDbToolOk);
  // The second run finds the database the first one made and must refuse it without --force.
  EXPECT_EQ(run(), kDbToolRefused);
}

VELMORA_INSTANTIATE_DB_TEST(DbCreateTest);

}  // namespace
}  // namespace velmora
