// velmora-db upgrade on a database the release before made, on each
// provider. testdata/earlier_release holds that release's scripts as they
// were (schema, procedures, seed): made by them, the database lacks the
// table login_devices and the texts of codes 49, -112 and -113, holds the
// old text of -101, the indexes this release dropped and, on SQLite, the
// statistics tables with row ids. Logins could not be changed or deleted
// there, and a login without rights saw "Unspecified error 49.".
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "admin/core/base/admin_codes.h"
#include "admin/core/logins/login_record.h"
#include "admin/core/logins/logon_test_support.h"
#include "db/tool/db_upgrade.h"
#include "service/core/ad_model.h"
#include "service/core/model_loader.h"
#include "shared/db/service_connection.h"

namespace velmora::admin_testing {
namespace {

class EarlierReleaseUpgradeTest : public LogonDbTest {
 protected:
  void SetUp() override {
    LogonDbTest::SetUp();
    // What the upgrade must arrive at: the schema of a database this
    // release creates.
    m_createdSchema = Schema();
    m_createdTexts = Texts();
    // The root and the extension anew, on the earlier release's database.
    m_extension.reset();
    m_root.reset();
    m_root = std::make_unique<CAdminTestRoot>(GetParam(), SourceDir() + "/db/tool/testdata/earlier_release");
    m_extension = std::make_unique<CAdminExtension>();
  }

  // velmora-db upgrade on the root's database with the source tree's
  // scripts.
  int RunUpgrade(std::ostream& out, std::ostream& err,
                 std::chrono::seconds lockWait = kUpgradeLockWait) {
    CCreateOptions options;
    options.provider = m_root->Provider();
    options.connectionString = m_root->ConnectionString();
    options.scriptsDir = SourceDir() + "/db";
    options.lockWait = lockWait;
    return UpgradeVelmoraDatabase(options, out, err);
  }
  // The same where it must succeed; what it printed.
  std::string Upgrade() {
    std::ostringstream out, err;
    EXPECT_EQ(RunUpgrade(out, err), kDbToolOk) << err.str();
    EXPECT_EQ(err.str(), "");
    return out.str();
  }

  // The schema as the database states it: every table's columns (their
  // types, defaults and keys), storage, indexes and stored procedures or
  // queries. On the database file a table's statement is its definition;
  // one the upgrade rebuilt names itself in quotes, which change nothing.
  std::string Schema() {
    if (m_root->Provider() == "PostgreSQL") {
      return m_root
          ->QueryValue(
              "SELECT concat_ws(E'\\n', "
              "(SELECT string_agg(format('%s.%s %s %s %s %s', table_name, column_name, data_type, is_nullable, "
              "column_default, is_identity), E'\\n' ORDER BY table_name, ordinal_position) "
              "FROM information_schema.columns WHERE table_schema = current_schema()), "
              "(SELECT string_agg(relname || ' ' || array_to_string(reloptions, ','), E'\\n' ORDER BY relname) "
              "FROM pg_class WHERE relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) AND reloptions IS NOT NULL), "
              "(SELECT string_agg(indexdef, E'\\n' ORDER BY indexdef) FROM pg_indexes "
              "WHERE schemaname = current_schema()), "
              "(SELECT string_agg(pg_get_functiondef(p.oid), E'\\n' ORDER BY p.oid::regprocedure::text) "
              "FROM pg_proc AS p WHERE p.pronamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) AND p.prokind IN ('f', 'p') "
              "AND NOT EXISTS (SELECT 1 FROM pg_depend AS d WHERE d.objid = p.oid AND d.deptype = 'e')))")
          .AsText();
    }
    return m_root
        ->QueryValue(
            "SELECT group_concat(line, char(10)) FROM ("
            "SELECT type || ' ' || name || ' ' || replace(sql, '\"', '') AS line FROM sqlite_master "
            "WHERE sql IS NOT NULL UNION ALL SELECT 'query ' || query_name || ' ' || query_sql FROM named_queries "
            "ORDER BY line)")
        .AsText();
  }

  // The system's texts, each with its code and language.
  std::string Texts() {
    return m_root
        ->QueryValue(m_root->Provider() == "PostgreSQL"
                         ? "SELECT string_agg(concat_ws(' ', return_code_id, lang_id, return_code), E'\\n' "
                           "ORDER BY return_code_id, lang_id) FROM return_codes"
                         : "SELECT group_concat(line, char(10)) FROM (SELECT return_code_id || ' ' || lang_id || "
                           "' ' || return_code AS line FROM return_codes ORDER BY return_code_id, lang_id)")
        .AsText();
  }

  // What the second run must find unchanged: the schema and the texts.
  std::string SchemaAndTexts() {
    return Schema() + "|" + Texts() +
           (m_root->Provider() == "PostgreSQL" ? "" : "|" + m_root->QueryValue("PRAGMA schema_version").AsText());
  }

  std::string m_createdSchema;
  std::string m_createdTexts;
};

TEST_P(EarlierReleaseUpgradeTest, LoginsTextsAndTheModelWorkAfterItAndASecondRunChangesNothing) {
  const int32_t manager = AddLogin("manager", "pw", PERM_MANAGE);
  const int32_t ops = AddLogin("ops", "pw");
  AddLogin("newcomer", "pw");  // no right at all
  m_root->Execute("INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count) "
                  "VALUES (7, 2, 1, '2026-01-01 00:00:00', 5)");

  const std::string report = Upgrade();
  for (const char* change : {"created table login_devices", "dropped index stat_details_camp_id_idx",
                             "added or changed "}) {
    EXPECT_NE(report.find(change), std::string::npos) << change << " in:\n" << report;
  }
  // Nothing of the operator's is lost.
  EXPECT_EQ(m_root->QueryValue("SELECT SUM(stat_page_count) FROM stats WHERE object_id = 7").AsInt64(), 5);
  EXPECT_EQ(LoginId("ops"), ops);

  // Logons, the change and the delete of a login write login_devices.
  const std::string cookie = "SessionId=" + SessionCookieSent(*LogOn("manager", "pw")).value_or("");
  EXPECT_EQ(Box(Get("UpdateUser?LoginId=" + std::to_string(ops) + "&LoginName=ops&LoginPassword=new", cookie)->body),
            Expected(RC_USER_UPDATED));
  EXPECT_EQ(Box(Get("DeleteUser?LoginId=" + std::to_string(ops), cookie)->body), Expected(RC_USER_DELETED));
  EXPECT_TRUE(m_root->QueryValue("SELECT login_id FROM logins WHERE login_name = 'ops'").IsNull());
  EXPECT_EQ(LoginId("manager"), manager);

  // A login without rights is told so in words.
  const std::string newcomer = "SessionId=" + SessionCookieSent(*LogOn("newcomer", "pw")).value_or("");
  const std::string box = Box(Get("", newcomer)->body);
  EXPECT_EQ(box, Expected(RC_NO_RIGHT_YET));
  EXPECT_EQ(box.find("Unspecified error"), std::string::npos) << box;

  // The service loads its model through the current procedures.
  SetDbSettings({m_root->Provider(), m_root->ConnectionString()});
  CAdModel model;
  EXPECT_EQ(LoadModel(model, CIntervalPeriod{}), 1);

  EXPECT_EQ(Schema(), m_createdSchema);
  EXPECT_EQ(Texts(), m_createdTexts);
  const std::string upgraded = SchemaAndTexts();
  EXPECT_NE(Upgrade().find("is up to date; nothing changed"), std::string::npos);
  EXPECT_EQ(SchemaAndTexts(), upgraded);
}

// Names that differ only in the case of a letter beyond A to Z are one
// name after the upgrade, as on the server database. On the database file,
// where the earlier release kept them apart, two such names refuse the
// upgrade, which names them and leaves the database as it was.
TEST_P(EarlierReleaseUpgradeTest, NamesDifferingOnlyInCaseAreOneAfterIt) {
  m_root->Execute("INSERT INTO advertisers (ad_id, ad_name) VALUES (7, ?)", {std::string("\u00C4rger")});
  m_root->Execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (9, ?, '!')",
                  {std::string("\u00D6sterreich")});
  if (m_root->Provider() == "SQLite") {
    m_root->Execute("INSERT INTO advertisers (ad_id, ad_name) VALUES (8, ?)", {std::string("\u00E4rger")});
    m_root->Execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (10, ?, '!')",
                    {std::string("\u00F6STERREICH")});
    const std::string schema = Schema();
    std::ostringstream out, err;
    EXPECT_EQ(RunUpgrade(out, err), kDbToolDatabaseError);
    for (const char* named : {"advertisers", "ad_name 7 \"\u00C4rger\", 8 \"\u00E4rger\"", "logins",
                              "login_name 9 \"\u00D6sterreich\", 10 \"\u00F6STERREICH\"", "the database is as it was"}) {
      EXPECT_NE(err.str().find(named), std::string::npos) << named << " in:\n" << err.str();
    }
    EXPECT_EQ(Schema(), schema);
    m_root->Execute("UPDATE advertisers SET ad_name = 'Verdruss' WHERE ad_id = 8");
    m_root->Execute("DELETE FROM logins WHERE login_id = 10");
  }
  Upgrade();
  EXPECT_EQ(m_root->QueryValue("SELECT ad_id FROM advertisers WHERE ad_name = ?", {std::string("\u00E4RGER")}).AsLong(),
            7);
  AddLogin("manager", "pw", PERM_MANAGE);
  const std::string cookie = "SessionId=" + SessionCookieSent(*LogOn("manager", "pw")).value_or("");
  EXPECT_EQ(Box(Get("AddUser?LoginName=%C3%B6sterreich&LoginPassword=pw", cookie)->body),
            Expected(RC_LOGIN_NAME_EXISTS));
}

// A database without the schema is refused and left alone.
TEST_P(EarlierReleaseUpgradeTest, ADatabaseWithoutTheSchemaIsRefused) {
  m_root->Execute("DROP TABLE campaigns");
  std::ostringstream out, err;
  EXPECT_EQ(RunUpgrade(out, err), kDbToolRefused);
  EXPECT_NE(err.str().find("holds no Velmora schema"), std::string::npos) << err.str();
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM return_codes WHERE return_code_id = 49").AsInt64(), 0);
}

// Another connection's transaction holds a lock the upgrade needs, as a
// flush of the service that writes stats does: the upgrade waits for it a
// bounded time, says so and who holds one, and changes nothing; once the
// lock is gone it goes through.
TEST_P(EarlierReleaseUpgradeTest, ALockHeldByAnotherConnectionIsWaitedForABoundedTime) {
  CAdoConnection holder;
  ASSERT_TRUE(holder.SetProvider(m_root->Provider()));
  ASSERT_TRUE(holder.Open(m_root->ConnectionString()));
  ASSERT_TRUE(holder.BeginTrans());
  ASSERT_TRUE(holder.Execute("UPDATE stats SET stat_page_count = stat_page_count + 1", nullptr));

  std::ostringstream out, err;
  EXPECT_EQ(RunUpgrade(out, err, std::chrono::seconds(1)), kDbToolDatabaseError);
  EXPECT_NE(err.str().find("the upgrade waited 1 seconds for a lock that another connection holds"),
            std::string::npos)
      << err.str();
  if (m_root->Provider() == "PostgreSQL") {
    EXPECT_NE(err.str().find("in a transaction since "), std::string::npos) << err.str();
  }
  EXPECT_NE(err.str().find("the database is as it was"), std::string::npos);
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM return_codes WHERE return_code_id = 49").AsInt64(), 0);

  ASSERT_TRUE(holder.RollbackTrans());
  EXPECT_NE(Upgrade().find("created table login_devices"), std::string::npos);
}

VELMORA_INSTANTIATE_DB_TEST(EarlierReleaseUpgradeTest);

}  // namespace
}  // namespace velmora::admin_testing
