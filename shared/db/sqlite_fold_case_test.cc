// The collation of unique names on the database file: one name whatever the
// case of its letters, and an order that agrees with that.
#include "shared/db/sqlite_fold_case.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(FoldCaseTest, NamesDifferingOnlyInCaseAreOneAndTheRestKeepsItsOrder) {
  const struct {
    std::string a;
    std::string b;
    int order;  // of a against b
  } cases[] = {
      {"Acme", "ACME", 0},
      {"\u00C4rger", "\u00E4rger", 0},                          // Ä ä
      {"\u03A3\u039F\u03A6\u0399\u0391", "\u03C3\u03BF\u03C6\u03B9\u03B1", 0},  // ΣΟΦΙΑ σοφια
      {"\u0416\u0443\u043A", "\u0436\u0423\u041A", 0},          // Жук жУК
      {"\u1E9E", "\u00DF", 0},                                  // ẞ ß
      {"Stra\u00DFe", "Strasse", 1},                            // ß is no "ss"
      {"\u00C4", "B", 1},                                       // by code point once folded
      {"a", "B", -1},
      {"ab", "AB ", -1},
      {"", "", 0},
      {"", "a", -1},
      // A byte that starts no character compares as itself, after them all.
      {"a\xFF", "A\xFF", 0},
      {"a\xFF", "a\xF4\x8F\xBF\xBD", 1},
      {"a\xC3", "a\xC3\x84", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareFoldedCase(c.a, c.b)), c.order) << c.a << " | " << c.b;
    EXPECT_EQ(Sign(CompareFoldedCase(c.b, c.a)), -c.order) << c.b << " | " << c.a;
  }
}

// A unique column of the collation refuses a name another row has in
// another case, and is found by it.
TEST(FoldCaseTest, AUniqueColumnOfTheCollationRefusesTheSameNameInAnotherCase) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(RegisterFoldCaseCollation(db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t (name TEXT COLLATE UNICODE_NOCASE UNIQUE)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES ('\u00C4rger')", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES ('\u00E4RGER')", nullptr, nullptr, nullptr), SQLITE_CONSTRAINT);
  int found = 0;
  sqlite3_exec(
      db, "SELECT COUNT(*) FROM t WHERE name = '\u00E4rger'",
      [](void* count, int, char** values, char**) {
        *static_cast<int*>(count) = std::stoi(values[0]);
        return 0;
      },
      &found, nullptr);
  EXPECT_EQ(found, 1);
  sqlite3_close(db);
}

}  // namespace
}  // namespace velmora
