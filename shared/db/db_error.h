// CDbError: what the access layer knows about one failed database call, and
// the one log line every failure becomes:
//
//   <source> Error: <code> Msg: <message> Description: <description>\r\n
//
// Sources and codes:
//   "SQLite"      the sqlite3 extended result code (e.g. 2067 for a UNIQUE
//                 constraint); Msg is the library's text for the code,
//                 Description the connection's detailed message.
//   "PostgreSQL"  the five-character SQLSTATE read as a base-36 number
//                 (digits 0-9, then A-Z), or -1 when the client failed
//                 without one (no connection, lost connection); Msg is the
//                 client's error text, Description the server's primary
//                 message followed by " (SQLSTATE xxxxx)".
//   "CAdoConnection", "CAdoRecordset"
//                 misuse of the wrappers themselves, with the codes below.
// No part ever holds a connection string or a password.
#ifndef VELMORA_SHARED_DB_DB_ERROR_H_
#define VELMORA_SHARED_DB_DB_ERROR_H_

#include <cstdint>
#include <string>

namespace velmora {

// Codes of the wrappers' own errors.
enum DbWrapperError : int32_t {
  kDbErrArguments = 3001,         // a malformed procedure text, name or argument
  kDbErrNoCurrentRecord = 3021,   // BOF or EOF, or the row was deleted
  kDbErrNotAllowed = 3219,        // e.g. moving backward on a forward-only cursor
  kDbErrNotUpdatable = 3251,      // read-only lock, no single table, no key
  kDbErrFieldNotFound = 3265,     // no field of that name or ordinal
  kDbErrRowNotLocated = 3640,     // the row to update or delete is gone
  kDbErrObjectClosed = 3704,      // the connection or recordset is not open
  kDbErrUnknownProvider = 3706,   // a provider the layer does not know
  kDbErrTimedOut = 3712,          // the connection's deadline passed: the statement was cancelled
  kDbErrProgramEnding = 3713,     // the program ends: its statements were cancelled, no new one runs
};

// What ended a failed statement, as far as what the work does next goes:
// a statement cancelled (by someone on the server, or by the program that
// ends), one that ran past its deadline, a database that cannot be reached
// (no connection, or it broke), or anything else (an error of the
// statement or its data).
enum class CDbFailure { kNone, kCancelled, kTimedOut, kUnreachable, kOther };

struct CDbError {
  std::string source;
  int32_t code = 0;
  std::string message;
  std::string description;
};

// The log line above. Line ends inside the parts become blanks, so one
// failure is always one line.
std::string FormatDbErrorLine(const CDbError& error);

// A wrapper error with the standard message of its code.
CDbError MakeWrapperError(const char* source, DbWrapperError code, std::string description);

// "42P01" read in base 36 (digits 0-9, then A-Z): the "PostgreSQL" code of
// a SQLSTATE; -1 for anything else.
int32_t SqlStateCode(const char* state);

// What ended the failure `error` describes; kNone for code 0.
CDbFailure ClassifyDbError(const CDbError& error);

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_DB_ERROR_H_
