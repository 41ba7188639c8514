// IDbSession: one open connection of a database client, as CAdoConnection
// and CAdoRecordset drive it. Two implementations: SQLite (sqlite_session.cc)
// and PostgreSQL (pg_session.cc). The wrappers keep the ADO-like state and
// logging; a session only runs statements and reports failures as values.
//
// A session is used by one thread at a time.
#ifndef VELMORA_SHARED_DB_DB_SESSION_H_
#define VELMORA_SHARED_DB_DB_SESSION_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/db/db_error.h"
#include "shared/db/db_value.h"

namespace velmora {

// The rows of one statement, fetched whole.
struct CDbRowSet {
  std::vector<std::string> columns;
  std::vector<std::vector<CDbValue>> rows;
};

// Takes the rows of a statement one at a time, in the statement's order; the
// values are the columns by place and live only for the call. Returns false
// to stop reading.
using CDbRowReader = std::function<bool(const std::vector<CDbValue>& row)>;

// Takes the names of a result's columns, once, before its first row (also
// when it has none). Returns false to read no row.
using CDbColumnReader = std::function<bool(const std::vector<std::string>& columns)>;

class IDbSession {
 public:
  virtual ~IDbSession() = default;

  // Runs one or more statements separated by ";", in order; the first
  // failure stops the rest. With `args` empty the text goes to the client as
  // written; otherwise its "?" / "?N" placeholders take the arguments (see
  // sql_text.h). *affected (when given) receives the rows changed by INSERT,
  // UPDATE and DELETE statements, summed. *rows (when given) receives the
  // rows of the last statement that returned columns.
  virtual bool Execute(const std::string& sql, const CDbParams& args, int64_t* affected,
                       CDbRowSet* rows, CDbError* error) = 0;

  // Runs one statement and hands its rows to `onRow` as the client reads
  // them, so a long result is never held whole; `onColumns`, when given,
  // first gets the result's column names. `args` bind as in Execute.
  // Stopping early is no failure; the session is ready for the next
  // statement either way. A failure after some rows were handed over still
  // returns false.
  virtual bool ForEachRow(const std::string& sql, const CDbParams& args, const CDbRowReader& onRow,
                          CDbError* error, const CDbColumnReader& onColumns = {}) = 0;
  // The same for the rows of the named procedure, read as RunProcedure with
  // `rows` reads them.
  virtual bool ForEachProcedureRow(const std::string& name, const CDbParams& args,
                                   const CDbRowReader& onRow, CDbError* error,
                                   const CDbColumnReader& onColumns = {}) = 0;

  // Runs the named procedure (PostgreSQL) or named query (SQLite) with
  // `args`. With `rows` the procedure is read as a row source, without it
  // run for its effect.
  virtual bool RunProcedure(const std::string& name, const CDbParams& args, int64_t* affected,
                            CDbRowSet* rows, CDbError* error) = 0;

  virtual bool Begin(CDbError* error) = 0;
  virtual bool Commit(CDbError* error) = 0;
  virtual bool Rollback(CDbError* error) = 0;

  // The primary key columns of `table`, in key order; empty when it has none.
  virtual bool PrimaryKey(const std::string& table, std::vector<std::string>* columns,
                          CDbError* error) = 0;

  // "a IS b" / "a IS NOT DISTINCT FROM b": equality that holds for NULLs.
  virtual std::string NullSafeEquals(const std::string& a, const std::string& b) const = 0;

  // Every statement from now on ends by `deadline`: one still running then
  // is cancelled and fails with kDbErrTimedOut, and a later one fails so at
  // once. The server database also gets the time left as the session's own
  // statement timeout, which ends a statement there even when the client
  // is not there to cancel it.
  virtual bool SetDeadline(std::chrono::steady_clock::time_point deadline, CDbError* error) = 0;
};

// Cancels the statement every open session of the server database in this
// process runs, and lets none of them begin another (kDbErrProgramEnding;
// sessions opened later are not concerned):
// for a program that ends without waiting for its work, whose backends
// would otherwise run on, or wait on locks, for a client that has gone,
// holding their own locks meanwhile. The database file needs nothing: its
// locks end with the process. Thread-safe; it waits for the server to take
// each cancel, so a caller that must end soon calls it aside.
void CancelOpenStatements();

// Opens the database file at `path` (which must exist) with a busy timeout,
// foreign keys on and the WAL journal, so several processes share the file.
// With `readOnly` nothing of the file changes, its journal mode included; on
// read-only media, or where the file or its folder cannot be written, it is
// read as a file nobody changes, or, when its journal holds rows, from a
// private copy of the file and the journal (sqlite_private_copy.h); when
// that copy cannot be made the open fails and says why.
std::unique_ptr<IDbSession> OpenSqliteSession(const std::string& path, CDbError* error, bool readOnly = false);

// Opens a libpq connection from a conninfo string or URI; `user` and
// `password` are added when not empty. Texts are exchanged in UTF-8 and dates
// in ISO form.
std::unique_ptr<IDbSession> OpenPgSession(const std::string& connectionString,
                                          const std::string& user, const std::string& password,
                                          CDbError* error);

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_DB_SESSION_H_
