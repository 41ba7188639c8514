// Every dialect piece is run on the provider of this test program.
#include "shared/db/sql_dialect.h"

#include <gtest/gtest.h>

#include <iterator>

#include "shared/db/ado_connection.h"
#include "shared/db/ado_recordset.h"
#include "shared/db/db_test_support.h"

namespace velmora {
namespace {

// Each test connects through CDbTest to the provider under test and builds its SQL from that
// connection's dialect, so one body checks either spelling.
class SqlDialectTest : public testing::CDbTest {
 protected:
  void SetUp() override {
    CDbTest::SetUp();
    Connect(&m_conn);
  }

  // The one value of "SELECT <expression>".
  CDbValue Select(const std::string& expression, const CDbParams& args = {}) {
    CAdoRecordset rs(&m_conn);
    const std::string sql = "SELECT " + expression;
    const bool opened = args.empty() ? rs.Open(sql) : rs.Open(sql, args, nullptr, 0, 1);
    // Starts as "<failed>" so that a failed open shows as that text in the expectation, not as an
    // empty or null value.
    CDbValue value("<failed>");
    if (opened) rs.GetFieldValue(0, &value);
    return value;
  }

  CAdoConnection m_conn;
};

TEST_P(SqlDialectTest, ExpressionsGiveTheSameResultsOnBothProviders) {
  const CSqlDialect d = m_conn.Dialect();
  const CDateTime lateEvening = CDateTime::FromParts(2026, 5, 7, 23, 0, 0);
  const CDateTime earlyMorning = CDateTime::FromParts(2026, 5, 10, 1, 0, 0);
  struct Case {
    std::string expression;
    std::string expected;
  };
  // Each expression must give the same text on either provider. The DayDiff pair checks whole
  // calendar days rather than elapsed hours: 7th 23:00 to 10th 01:00 is 3, and reversed it is -3.
  const Case kCases[] = {
      {d.IIf("1 = 1", "'yes'", "'no'"), "yes"},
      {d.IIf("1 = 2", "'yes'", "'no'"), "no"},
      {d.Concat({"'a'", d.CStr("7"), "'b'"}), "a7b"},
      {d.Concat({"'x'", "NULL"}), ""},  // a NULL part makes the whole join NULL
      {d.DayDiff(d.DateLiteral(lateEvening), d.DateLiteral(earlyMorning)), "3"},
      {d.DayDiff(d.DateLiteral(earlyMorning), d.DateLiteral(lateEvening)), "-3"},
      {d.IIf(d.DateLiteral(lateEvening) + " < " + d.DateLiteral(earlyMorning), "1", "0"), "1"},
      {d.Alias("0", "viewed_today"), "0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(Select(c.expression).AsText(), c.expected);
  }
  // AsText gave "" for this NULL join above; this checks that it really is NULL and not an empty
  // string.
  EXPECT_TRUE(Select(d.Concat({"'x'", "NULL"})).IsNull());
  EXPECT_EQ(d.DateLiteral(CDateTime::Null()), "Null");
}

TEST_P(SqlDialectTest, NamesDatesAndAliasesInStatements) {
  const CSqlDialect d = m_conn.Dialect();
  // timestamp(0) keeps whole seconds, so the stored value equals the DateLiteral it is compared
  // with in the WHERE below.
  const std::string dateType = IsPostgres() ? "timestamp(0)" : "DATETIME";
  // "order" and "from" are reserved words, so this only works if QuoteName's output serves as
  // table and column names on both providers.
  ASSERT_TRUE(m_conn.Execute("CREATE TABLE " + d.QuoteName("order") + " (" + d.QuoteName("from") +
                                 " " + dateType + ", n integer)",
                             nullptr, adCmdText));
  const CDateTime may = CDateTime::FromParts(2026, 5, 7, 8, 5, 9);
  ASSERT_TRUE(m_conn.Execute("INSERT INTO " + d.QuoteName("order") + " VALUES (" +
                                 d.DateLiteral(may) + ", 1)",
                             nullptr, adCmdText));
  CAdoRecordset rs(&m_conn);
  ASSERT_TRUE(rs.Open("SELECT " + d.QuoteName("from") + ", " + d.Alias("0", "viewed_today") +
                      " FROM " + d.QuoteName("order") + " WHERE " + d.QuoteName("from") +
                      " = " + d.DateLiteral(may)));
  CDbValue from, viewed;
  ASSERT_TRUE(rs.GetFieldValue("from", &from));
  ASSERT_TRUE(rs.GetFieldValue("viewed_today", &viewed));
  EXPECT_EQ(from.AsDate(), may);
  EXPECT_EQ(viewed.AsLong(), 0);
}

TEST_P(SqlDialectTest, AStoredTimeComparesAtWholeSecondsAsItReads) {
  const CSqlDialect d = m_conn.Dialect();
  // A column that keeps what a writer other than ours gave it.
  const std::string dateType = IsPostgres() ? "timestamp(3)" : "DATETIME";
  ASSERT_TRUE(m_conn.Execute("CREATE TABLE stamped (id integer, changed " + dateType + ")", nullptr, adCmdText));
  // Five spellings of a time are stored. Four of them are 10:00:00 once cut to whole seconds;
  // 10:00:01 must not match.
  const char* stored[] = {"2026-05-01 10:00:00", "2026-05-01T10:00:00", "2026-05-01 10:00:00.750",
                          "2026-05-01T10:00:00.999", "2026-05-01 10:00:01"};
  for (int id = 0; id < static_cast<int>(std::size(stored)); ++id) {
    ASSERT_TRUE(m_conn.Execute("INSERT INTO stamped VALUES (?, ?)", {id, std::string(stored[id])}, nullptr));
  }
  CAdoRecordset rs(&m_conn);
  // WholeSeconds cuts the column, not the bound value. On PostgreSQL date_trunc drops the .750 and
  // .999 that timestamp(3) kept; on SQLite the "T" and the fraction go with the text.
  ASSERT_TRUE(rs.Open("SELECT id, changed FROM stamped WHERE " + d.WholeSeconds("changed") + "=? ORDER BY id",
                      {CDbValue(CDateTime::FromParts(2026, 5, 1, 10, 0, 0))}, nullptr, 0, 1));
  int rows = 0;
  for (; !rs.IsEOF(); rs.MoveNext(), ++rows) {
    CDbValue changed;
    ASSERT_TRUE(rs.GetFieldValue("changed", &changed));
    EXPECT_EQ(changed.AsDate(), CDateTime::FromParts(2026, 5, 1, 10, 0, 0)) << rows;
  }
  EXPECT_EQ(rows, 4);
}

TEST_P(SqlDialectTest, ReadUncommittedRunsInsideATransaction) {
  const std::string statement = m_conn.Dialect().ReadUncommitted();
  if (!IsPostgres()) {
    EXPECT_EQ(statement, "");
    return;
  }
  // SET TRANSACTION applies to the transaction it runs in, so it comes after BeginTrans.
  // current_setting then reports the level in effect.
  ASSERT_TRUE(m_conn.BeginTrans());
  EXPECT_TRUE(m_conn.Execute(statement, nullptr, adCmdText));
  EXPECT_EQ(Select("current_setting('transaction_isolation')").AsText(), "read committed");
  EXPECT_TRUE(m_conn.CommitTrans());
}

// Instantiates the parameterised tests above; IsPostgres() in each body tells which provider it
// runs against.
VELMORA_INSTANTIATE_DB_TEST(SqlDialectTest);

}  // namespace
}  // namespace velmora
