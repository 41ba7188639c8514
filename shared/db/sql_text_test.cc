/*
 * Table-driven gtest checks of the SQL text readers. Each case gives an input and the exact
 * statements, argument maps, procedure parts or table spelling expected, and SCOPED_TRACE names
 * the input of any failing case. The last two tests cover CDbValue conversions and the one-line
 * error format.
 */
#include "shared/db/sql_text.h"

#include <gtest/gtest.h>

#include "shared/db/db_error.h"
#include "shared/db/db_value.h"

namespace velmora {
namespace {

// texts[k] and argIndexes[k] describe the k-th statement produced, so both vectors have one entry
// per statement.
struct StatementCase {
  const char* sql;
  SqlFlavor flavor;
  size_t argCount;
  std::vector<std::string> texts;
  std::vector<std::vector<int>> argIndexes;
};

TEST(PrepareStatementsTest, NumbersPlaceholdersOutsideLiteralsAndSplitsStatements) {
  const SqlFlavor kLite = SqlFlavor::kSqlite;
  const SqlFlavor kPg = SqlFlavor::kPostgres;
  // The E'it\\'s ?' case needs the PostgreSQL flavor: there the backslash keeps the quote from
  // closing, so the "?" inside stays text.
  const StatementCase kCases[] = {
      {"SELECT ?, ?", kLite, 2, {"SELECT ?1, ?2"}, {{0, 1}}},
      {"SELECT ?, ?", kPg, 2, {"SELECT $1, $2"}, {{0, 1}}},
      // Quoted texts, quoted names and comments keep their "?" and ";".
      {"SELECT 'a?;''b', \"c?;\" FROM t WHERE x = ? -- ?;\n", kPg, 1,
       {"SELECT 'a?;''b', \"c?;\" FROM t WHERE x = $1 -- ?;\n"}, {{0}}},
      {"SELECT [a?;], x /* ?; */ FROM t WHERE y = ?", kLite, 1,
       {"SELECT [a?;], x /* ?; */ FROM t WHERE y = ?1"}, {{0}}},
      {"SELECT $$ ?; $$, $tag$ ' ? $tag$, E'it\\'s ?', ?", kPg, 1,
       {"SELECT $$ ?; $$, $tag$ ' ? $tag$, E'it\\'s ?', $1"}, {{0}}},
      // Each statement numbers its own placeholders from 1.
      {"UPDATE a SET x = ?; ; DELETE FROM b WHERE y = ? AND z = ?;", kPg, 3,
       {"UPDATE a SET x = $1", " DELETE FROM b WHERE y = $1 AND z = $2"}, {{0}, {1, 2}}},
      // "?N" names an argument; a bare "?" follows the highest so far.
      {"SELECT ?2, ?1, ?, ?2", kLite, 3, {"SELECT ?1, ?2, ?3, ?1"}, {{1, 0, 2}}},
      {"-- only a comment", kLite, 0, {}, {}},
  };
  for (const StatementCase& c : kCases) {
    SCOPED_TRACE(c.sql);
    std::vector<CSqlStatement> statements;
    std::string error;
    ASSERT_TRUE(PrepareStatements(c.sql, c.flavor, c.argCount, &statements, &error)) << error;
    ASSERT_EQ(statements.size(), c.texts.size());
    for (size_t i = 0; i < statements.size(); ++i) {
      EXPECT_EQ(statements[i].text, c.texts[i]);
      EXPECT_EQ(statements[i].argIndexes, c.argIndexes[i]);
    }
  }
}

TEST(PrepareStatementsTest, RefusesPlaceholdersWithoutArguments) {
  // Two bare "?" need two arguments, "?0" is never valid, and "?3" is beyond the one argument
  // given.
  for (const char* sql : {"SELECT ?, ?", "SELECT ?0", "SELECT ?3"}) {
    SCOPED_TRACE(sql);
    std::vector<CSqlStatement> statements;
    std::string error;
    EXPECT_FALSE(PrepareStatements(sql, SqlFlavor::kPostgres, 1, &statements, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(PrepareStatementsTest, OneStatementOnlyForARowByRowRead) {
  CSqlStatement statement;
  std::string error;
  ASSERT_TRUE(PrepareOneStatement("SELECT a FROM t WHERE b = ?;", SqlFlavor::kPostgres, 1, &statement, &error));
  EXPECT_EQ(statement.text, "SELECT a FROM t WHERE b = $1");
  // Two statements fail even though each is valid. Below, "SELECT ?" with no arguments fails on
  // its placeholder instead.
  EXPECT_FALSE(PrepareOneStatement("SELECT 1; SELECT ?", SqlFlavor::kSqlite, 1, &statement, &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(PrepareOneStatement("SELECT ?", SqlFlavor::kSqlite, 0, &statement, &error));
  EXPECT_FALSE(error.empty());
}

TEST(ParseProcedureCallTest, ReadsNameAndArguments) {
  struct Case {
    const char* text;
    const char* name;
    CDbParams args;
  };
  // 'it''s' reads as it's, NULL as a null value, -3 as an integer and 1.5 as a decimal; one
  // trailing ";" is allowed.
  const Case kCases[] = {
      {"get_banner_weights 5, 2", "get_banner_weights", {5, 2}},
      {"EXECUTE get_zone_campaigns 7", "get_zone_campaigns", {7}},
      {"  get_campaigns ", "get_campaigns", {}},
      {"exec add_x 'it''s', NULL, -3, 1.5;", "add_x", {"it's", CDbValue(), -3, 1.5}},
      {"twice(21)", "twice", {21}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string name;
    CDbParams args;
    ASSERT_TRUE(ParseProcedureCall(c.text, &name, &args));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(args, c.args);
  }
  // These are refused: a command word, arguments without a comma, an unterminated text, a digit
  // first, text after ";", EXECUTE with no name, and an unclosed list.
  for (const char* text : {"SELECT * FROM t", "x 1 2", "x 'open", "1abc", "x; DROP TABLE t",
                           "EXECUTE", "update t set a = 1", "x(1"}) {
    SCOPED_TRACE(text);
    std::string name;
    CDbParams args;
    EXPECT_FALSE(ParseProcedureCall(text, &name, &args));
  }
}

TEST(ParseSingleTableSelectTest, FindsTheOneTable) {
  struct Case {
    const char* sql;
    const char* table;  // nullptr: not a single-table select
  };
  // The subquery's JOIN sits in parentheses and is not seen; the quoted name comes back with its
  // doubled quotes.
  const Case kCases[] = {
      {"SELECT * FROM advertisers WHERE ad_id=5", "advertisers"},
      {"select ad_name from advertisers order by ad_name", "advertisers"},
      {"SELECT * FROM \"my \"\"t\"\"\" WHERE x = ?", "\"my \"\"t\"\"\""},
      {"SELECT * FROM a WHERE id IN (SELECT id FROM b JOIN c ON b.x = c.x)", "a"},
      {"SELECT * FROM a JOIN b ON a.id = b.id", nullptr},
      {"SELECT * FROM a, b", nullptr},
      {"SELECT * FROM a x", nullptr},
      {"SELECT DISTINCT x FROM a", nullptr},
      {"SELECT x FROM a GROUP BY x", nullptr},
      {"SELECT 1", nullptr},
      {"DELETE FROM a", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    std::string table;
    EXPECT_EQ(ParseSingleTableSelect(c.sql, &table), c.table != nullptr);
    if (c.table != nullptr) {
      EXPECT_EQ(table, c.table);
    }
  }
}

TEST(SpellTableNameTest, AcceptsPlainQuotedAndBracketedNames) {
  std::string table;
  EXPECT_TRUE(SpellTableName("[banners]", &table));
  EXPECT_EQ(table, "banners");
  EXPECT_TRUE(SpellTableName("\"Odd Name\"", &table));
  EXPECT_EQ(table, "\"Odd Name\"");
  EXPECT_TRUE(SpellTableName("[odd name]", &table));
  EXPECT_EQ(table, "\"odd name\"");
  // These are refused: a space in a plain name, a ";", a lone quote inside quotes, an empty
  // bracket pair and empty text.
  for (const char* bad : {"a b", "a;drop", "\"a\"b\"", "[]", ""}) {
    EXPECT_FALSE(SpellTableName(bad, &table)) << bad;
  }
}

TEST(DbValueTest, ConvertsBetweenKinds) {
  const CDateTime may = CDateTime::FromParts(2026, 5, 7, 8, 5, 9);
  EXPECT_TRUE(CDbValue().IsNull());
  EXPECT_FALSE(CDbValue("").IsNull());
  EXPECT_FALSE(CDbValue("") == CDbValue());
  EXPECT_TRUE(CDbValue(CDateTime::Null()).IsNull());
  EXPECT_EQ(CDbValue("42").AsLong(), 42);
  // AsLong truncates toward zero and skips a leading space: " 7.9" and -7.9 give 7 and -7, and
  // non-numeric text gives 0.
  EXPECT_EQ(CDbValue(" 7.9").AsLong(), 7);
  EXPECT_EQ(CDbValue(-7.9).AsLong(), -7);
  EXPECT_EQ(CDbValue("x").AsLong(), 0);
  // A double prints with 17 significant digits, so 0.1 shows its binary error.
  EXPECT_EQ(CDbValue(0.1).AsText(), "0.10000000000000001");
  EXPECT_EQ(CDbValue(may).AsText(), "2026-05-07 08:05:09");
  // AsDate drops a fraction and a zone offset, and a time on its own falls on 1899-12-30.
  EXPECT_EQ(CDbValue("2026-05-07 08:05:09.25+02").AsDate(), may);
  EXPECT_EQ(CDbValue("08:05:09").AsDate(), CDateTime::FromParts(1899, 12, 30, 8, 5, 9));
  EXPECT_EQ(CDbValue("2026-05-07").AsDate(), CDateTime::FromParts(2026, 5, 7));
  EXPECT_FALSE(CDbValue("yesterday").AsDate().IsValid());
  EXPECT_TRUE(CDbValue().AsDate().IsNull());
}

TEST(DbErrorTest, OneLineWithAllParts) {
  CDbError error{"PostgreSQL", -1, "connection failed:\nno such file\n", "x\r\ny"};
  // In the message, newlines become spaces and the trailing one is dropped. In the description,
  // each "\r" and "\n" becomes a space. The line ends in "\r\n".
  EXPECT_EQ(FormatDbErrorLine(error),
            "PostgreSQL Error: -1 Msg: connection failed: no such file Description: x  y\r\n");
}

}  // namespace
}  // namespace velmora
