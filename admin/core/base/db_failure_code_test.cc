// What a page says of a database failure: the kind an operator can act on
// and the code the log line shows, for the codes of both providers.
#include "admin/core/base/db_failure_code.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The code a failure of `source` with `code` gives the page.
int32_t Failure(int32_t code) { return DbFailureCode(CDbError{"source", code, "", ""}); }

// A SQLSTATE's number as the PostgreSQL session logs it.
int32_t SqlStateNumber(const char* state) {
  int32_t number = 0;
  for (const char* c = state; *c != '\0'; ++c) number = number * 36 + (*c <= '9' ? *c - '0' : *c - 'A' + 10);
  return number;
}

TEST(DbFailureText, TellsWhatFailedAndTheLoggedCode) {
  constexpr const char* kDuplicate = "Not written: another record already has this value.";
  constexpr const char* kBusy = "The database is busy: try again in a moment.";
  constexpr const char* kUnreachable = "The database cannot be reached.";
  const struct {
    int32_t returnCode;
    std::string text;
  } cases[] = {
      {Failure(2067), std::string(kDuplicate) + " (SQLite error 2067)"},  // UNIQUE
      {Failure(1555), std::string(kDuplicate) + " (SQLite error 1555)"},  // PRIMARY KEY
      {Failure(787), "Not written: the database refused the values. (SQLite error 787)"},  // FOREIGN KEY
      {Failure(5), std::string(kBusy) + " (SQLite error 5)"},
      {Failure(517), std::string(kBusy) + " (SQLite error 517)"},  // BUSY_SNAPSHOT
      {Failure(6), std::string(kBusy) + " (SQLite error 6)"},      // LOCKED
      {Failure(14), std::string(kUnreachable) + " (SQLite error 14)"},  // CANTOPEN
      {Failure(26), std::string(kUnreachable) + " (SQLite error 26)"},  // NOTADB
      {Failure(13), "The database cannot store anything: its disk is full or read-only. (SQLite error 13)"},
      {Failure(3338), "The database cannot store anything: its disk is full or read-only. (SQLite error 3338)"},
      {Failure(1), "The database failed. (SQLite error 1)"},
      {Failure(SqlStateNumber("23505")), std::string(kDuplicate) + " (PostgreSQL error 3505685, SQLSTATE 23505)"},
      {Failure(SqlStateNumber("23503")),
       "Not written: the database refused the values. (PostgreSQL error 3505683, SQLSTATE 23503)"},
      {Failure(SqlStateNumber("55P03")), std::string(kBusy) + " (PostgreSQL error 8663763, SQLSTATE 55P03)"},
      {Failure(SqlStateNumber("40P01")), std::string(kBusy) + " (PostgreSQL error 6750865, SQLSTATE 40P01)"},
      {Failure(SqlStateNumber("08006")), std::string(kUnreachable) + " (PostgreSQL error 373254, SQLSTATE 08006)"},
      {Failure(SqlStateNumber("42P01")), "The database failed. (PostgreSQL error 6844177, SQLSTATE 42P01)"},
      {Failure(-1), std::string(kUnreachable) + " (The database gave no error code.)"},
      {Failure(kDbErrObjectClosed), std::string(kUnreachable) + " (database access error 3704)"},
      {Failure(kDbErrFieldNotFound), "The database failed. (database access error 3265)"},
      // The administration's own codes are no database failures.
      {-3, ""},
      {-80, ""},
      {34, ""},
      {E_FAIL, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DbFailureText(c.returnCode), c.text) << c.returnCode;
}

TEST(DbFailureText, ItsCodesStayClearOfTheReturnCodes) {
  for (const int32_t code : {1, 5, 2067, SqlStateNumber("ZZZZZ")}) {
    EXPECT_LT(Failure(code), -65536) << code;
    EXPECT_NE(Failure(code), E_FAIL) << code;
  }
}

}  // namespace
}  // namespace velmora
