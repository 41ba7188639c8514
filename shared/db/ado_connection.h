// CAdoConnection: one connection to the database of the configured provider,
// with the operations and failure rules the service, the administration and
// the import tool rely on:
// - no failure escapes as an exception: each is written to the log as one
//   level-1 line (DumpError, see db_error.h) and leaves a defined state: a
//   connection whose Open failed stays closed, an Execute that failed leaves
//   its records-affected output at -1;
// - no retry and no reconnect; the next piece of work opens a new connection.
//
// Providers ("Provider" setting, matched without regard to case):
//   "PostgreSQL"          the server database (kind DB_KIND_POSTGRESQL); the
//                         connection string is a libpq conninfo string or URI;
//   any text with SQLITE  the database file (kind DB_KIND_SQLITE), the default;
//                         the connection string is the file's path, and a
//                         bare "velmora.db" names the file in the machine
//                         root's data directory.
//
// Not thread-safe: each piece of work uses its own connection on one thread.
// Any number of connections may be open at once.
#ifndef VELMORA_SHARED_DB_ADO_CONNECTION_H_
#define VELMORA_SHARED_DB_ADO_CONNECTION_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shared/db/db_error.h"
#include "shared/db/db_session.h"
#include "shared/db/db_value.h"
#include "shared/db/sql_date.h"
#include "shared/db/sql_dialect.h"

namespace velmora {

// What a command text is. Options may also carry adExecuteNoRecords.
enum CommandTypeEnum : int32_t {
  adCmdUnspecified = -1,  // as adCmdUnknown
  adCmdText = 1,          // SQL text
  adCmdTable = 2,         // a table name (recordsets)
  adCmdStoredProc = 4,    // "name arg, arg": a procedure or named query
  adCmdUnknown = 8,       // a procedure when the text has that form, else SQL
};
inline constexpr int32_t adExecuteNoRecords = 0x80;

// How a connection may use its database.
enum ConnectModeEnum : int32_t {
  adModeUnknown = 0,    // read and write
  adModeRead = 1,       // read only: the database file is never changed
};

// The kind of a provider text: DB_KIND_POSTGRESQL, DB_KIND_SQLITE, or
// DB_KIND_OTHER for a provider this layer does not know.
int ProviderKind(const std::string& provider);

// The database file a SQLite connection string names: a bare "velmora.db"
// (any case) becomes MachineRootPath("data") + "/velmora.db"; any other text
// is the path itself, never changed in case.
std::string ResolveSqlitePath(const std::string& connectionString);

class CAdoConnection {
 public:
  CAdoConnection();
  // Closes the connection when it is open.
  virtual ~CAdoConnection();
  CAdoConnection(const CAdoConnection&) = delete;
  CAdoConnection& operator=(const CAdoConnection&) = delete;

  // Sets the provider before Open. An unknown provider is written to the log
  // once and leaves the connection unable to open (Open then does nothing
  // and logs nothing more) until a known one is set. False while open.
  bool SetProvider(const std::string& provider);
  int GetDbKind() const { return m_nDbKind; }
  // Sets the mode before Open; false while open. adModeRead opens the
  // database file so that nothing of it changes, not even its journal mode
  // (OpenSqliteSession); the server database is always opened for
  // reading and writing.
  bool SetMode(ConnectModeEnum mode);
  CSqlDialect Dialect() const { return CSqlDialect(m_nDbKind); }

  // Does nothing when already open. `user` and `password` are used by the
  // server database when not empty; `options` is accepted so every
  // caller passes the same arguments (-1, unspecified); it has no effect.
  virtual bool Open(const std::string& connectionString, const std::string& user = std::string(),
                    const std::string& password = std::string(), int32_t options = -1);
  // Does nothing when not open. Rolls back a transaction left open.
  virtual void Close();

  // Runs a command text: SQL (one or more statements separated by ";") or,
  // with adCmdStoredProc / adCmdUnknown, a procedure form such as
  // "add_stat_page_count 5, 1, 1" (see ExecuteProcedure). *recordsAffected
  // (when given) is set to -1 first and, on success, to the rows changed by
  // the INSERT, UPDATE and DELETE statements of the text, summed (0 when it
  // has none). Rows a statement returns are dropped.
  virtual bool Execute(const std::string& commandText, int32_t* recordsAffected,
                       int32_t options = adCmdText);
  // The same for SQL with "?" placeholders (see sql_text.h) and their
  // arguments: every value from outside reaches the database this way.
  bool Execute(const std::string& commandText, const CDbParams& args, int32_t* recordsAffected);
  // Runs a procedure that returns no rows: "CALL name(args)" on the server
  // database; on the database file the named query `name` (its statements
  // see the arguments as ?1, ?2, ...).
  bool ExecuteProcedure(const std::string& name, const CDbParams& args, int32_t* recordsAffected);

  // Runs one SELECT (with "?" placeholders and their arguments) and hands
  // its rows to `onRow` one at a time as they arrive, columns by place,
  // without reading the whole result first: for results too long to hold,
  // such as a drop-down of every object. While it reads, the connection runs
  // nothing else: `onRow` must not use it. False after logging when the
  // statement fails, even when some rows were already handed over.
  bool ForEachRow(const std::string& sql, const CDbParams& args, const CDbRowReader& onRow);

  // Whether the database orders text that a statement builds (a
  // concatenation, which has no collation of a column) byte by byte, as
  // std::string_view compares: always on the database file; on the server
  // database only when its collation is "C", "POSIX" or "C.UTF-8" of the C
  // library. A caller that sorts such rows itself gets the database's order
  // only then. Asked once per open connection; false when the server
  // cannot tell.
  bool OrdersBuiltTextByBytes();

  // Every statement from now on ends by `deadline` (IDbSession::SetDeadline).
  // False after logging when the connection is not open or the server
  // refused the timeout.
  bool SetDeadline(std::chrono::steady_clock::time_point deadline);

  // One transaction at a time; an error is logged and returned as false.
  bool BeginTrans();
  bool CommitTrans();
  bool RollbackTrans();

  bool IsOpen() const { return m_bOpen; }
  // True between a successful BeginTrans and its CommitTrans or RollbackTrans.
  bool InTransaction() const { return m_bInTransaction; }

  // Writes the error line at level 1 and keeps the error for GetLastError.
  virtual void DumpError(const CDbError& error);
  // The last error this connection wrote; code 0 when none.
  const CDbError& GetLastError() const { return m_lastError; }
  // The last failure of a read on this connection, its own or a
  // recordset's (which writes it to the log itself): what ended a load.
  const CDbError& LastReadFailure() const { return m_lastReadFailure; }
  void NoteReadFailure(const CDbError& error) { m_lastReadFailure = error; }

  // The open session for recordsets on this connection; null when closed.
  IDbSession* Session() const { return m_session.get(); }

 private:
  bool Fail(const CDbError& error);
  IDbSession* SessionOrFail(const char* operation);
  bool RunCommand(const std::string& commandText, const CDbParams& args, bool procedure,
                  int32_t* recordsAffected);

  std::unique_ptr<IDbSession> m_session;
  int m_nDbKind;
  ConnectModeEnum m_nMode = adModeUnknown;
  bool m_bProviderRejected = false;  // an unknown provider, already reported
  bool m_bInTransaction = false;
  bool m_bOpen = false;
  std::optional<bool> m_builtTextByBytes;  // OrdersBuiltTextByBytes, once asked
  CDbError m_lastError;
  CDbError m_lastReadFailure;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_ADO_CONNECTION_H_
