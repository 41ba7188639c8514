// CAdoRecordset: the rows of one query, table or procedure, with a current
// row, on a connection given by the caller or on a connection of its own.
//
// Every failure is written to the log (DumpError) and absorbed: a recordset
// whose Open failed is simply not open, and IsEOF on it logs and answers
// true, so every read loop ends at once.
//
// Rows are fetched whole when the recordset opens, so several recordsets
// may be open on one connection at a time and none holds the database.
// Cursor kinds: forward-only reads front to back (MovePrevious, MoveLast and
// moving backward fail; GetRecordCount is -1); every other kind behaves as
// static (free movement, the count of rows).
//
// Writing: a recordset opened on one table (adCmdTable, or a plain
// "SELECT ... FROM table [WHERE ...] [ORDER BY ...]") with a lock other than
// read-only can add, change and delete rows. AddNew or Edit (or the first
// SetFieldValue on the current row) starts a pending change; Update writes it
// with bound values as one INSERT or UPDATE and reads the written row back,
// so an identity key assigned by the database is then readable; Delete
// removes the current row. Rows are found by the table's primary key (or,
// for a table without one, by all the values the row was read with).
// Moving away from a pending change writes it first.
//
// Not thread-safe; one recordset belongs to one piece of work.
#ifndef VELMORA_SHARED_DB_ADO_RECORDSET_H_
#define VELMORA_SHARED_DB_ADO_RECORDSET_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/db/ado_connection.h"
#include "shared/db/db_error.h"
#include "shared/db/db_value.h"

namespace velmora {

enum CursorTypeEnum : int32_t {
  adOpenUnspecified = -1,  // as forward-only
  adOpenForwardOnly = 0,
  adOpenKeyset = 1,
  adOpenDynamic = 2,
  adOpenStatic = 3,
};

enum LockTypeEnum : int32_t {
  adLockUnspecified = -1,  // as read-only
  adLockReadOnly = 1,
  adLockPessimistic = 2,
  adLockOptimistic = 3,
  adLockBatchOptimistic = 4,
};

class CAdoRecordset {
 public:
  // `connection` (may be null) is not owned and must outlive the recordset
  // while it is open. Without one, Open opens a connection of the recordset's
  // own from the service settings' provider and the connect text, and keeps
  // it for later opens.
  explicit CAdoRecordset(CAdoConnection* connection = nullptr);
  virtual ~CAdoRecordset();
  CAdoRecordset(const CAdoRecordset&) = delete;
  CAdoRecordset& operator=(const CAdoRecordset&) = delete;

  // Opens `source` (empty: the source last opened) as `options` says:
  // adCmdText SQL; adCmdTable a table name; adCmdStoredProc a procedure form
  // "name arg, arg"; adCmdUnknown either. A given `connection` replaces the
  // one the recordset had. Does nothing and returns false when already open.
  // The rows are those of the last statement of the text that returns rows.
  virtual bool Open(const std::string& source = std::string(),
                    CAdoConnection* connection = nullptr,
                    int32_t cursorType = adOpenForwardOnly, int32_t lockType = adLockReadOnly,
                    int32_t options = adCmdText);
  // SQL with "?" placeholders and their arguments (see sql_text.h).
  bool Open(const std::string& sql, const CDbParams& args, CAdoConnection* connection,
            int32_t cursorType, int32_t lockType);
  // The rows of a procedure (server database: SELECT * FROM name(args)) or
  // of a named query (database file), by name, on either provider.
  bool OpenProcedure(const std::string& name, const CDbParams& args, CAdoConnection* connection,
                     int32_t cursorType, int32_t lockType);
  // Reads `sql` (with "?" placeholders and their arguments) front to back
  // without holding its rows: `onRow` runs with the recordset standing on
  // each row in turn (its fields and GetFieldValue as after a move), until
  // the rows end or it returns false; the recordset is closed then. For
  // results too long to hold whole, such as every row of a large table.
  // Read-only; the connection runs nothing else meanwhile, so `onRow` must
  // not use it. Does nothing and returns false when already open; false
  // after logging when the source could not be read, also after some rows
  // were handed over.
  bool ReadEach(const std::string& sql, const CDbParams& args, CAdoConnection* connection,
                const std::function<bool()>& onRow);
  // The same for the rows of a procedure, as OpenProcedure reads them.
  bool ReadEachOfProcedure(const std::string& name, const CDbParams& args,
                           CAdoConnection* connection, const std::function<bool()>& onRow);
  // Drops the rows and any pending change. Does nothing when not open.
  virtual void Close();
  // Runs the open source again and stands on its first row.
  virtual bool Requery(int32_t options = -1);

  virtual bool AddNew();
  virtual bool Edit();
  // Writes the pending change; without one it does nothing and logs nothing.
  // A failure is logged and keeps the change pending.
  virtual bool Update();
  // Deletes the current row from its table. Until the next move the
  // recordset stands on no row; MoveNext then reaches the row that followed.
  bool Delete();

  // The value of a field of the current row (of the pending change, for the
  // fields it sets; NULL for the others of an added row). Names compare
  // without regard to case; ordinals count from 0. On failure *value keeps
  // what it held.
  virtual bool GetFieldValue(const std::string& name, CDbValue* value);
  bool GetFieldValue(int ordinal, CDbValue* value);
  // Sets a field of the pending change (starting an Edit when none is).
  bool SetFieldValue(const std::string& name, const CDbValue& value);
  int GetFieldCount() const { return static_cast<int>(m_columns.size()); }

  bool IsOpen() const { return m_bOpen; }
  // True past the last row; also true, after logging, when not open.
  bool IsEOF();
  bool IsBOF() const;
  bool MoveNext();
  bool MovePrevious();
  bool MoveFirst();
  bool MoveLast();
  // Moves n rows from the current one; past either end stands on BOF / EOF.
  bool Move(int32_t rows);
  // The number of rows; -1 for a forward-only cursor or when not open.
  int32_t GetRecordCount() const;

  virtual void DumpError(const CDbError& error);
  const CDbError& GetLastError() const { return m_lastError; }

 protected:
  // The derived table classes bind the rows to their records through these.
  // Called after a successful open with the result's columns; returning false
  // (after logging why) closes the recordset again.
  virtual bool OnOpened(const std::vector<std::string>& /*columns*/) { return true; }
  // Called whenever the current row may have changed.
  virtual void OnMoved() {}
  // The values of the current row; null at BOF, at EOF or on a deleted row.
  const std::vector<CDbValue>* CurrentRow() const;

  // The connection string of the recordset's own connection.
  std::string m_strConnect;

 private:
  enum class SourceKind { kText, kTable, kTextWithArgs, kProcedure };
  enum Mark { kMarkNone = 0, kMarkEdit = 1, kMarkAddNew = 2 };

  struct CSource {
    SourceKind kind = SourceKind::kText;
    std::string text;  // SQL, table name or procedure name
    CDbParams args;
    int32_t options = adCmdText;
  };

  // Takes `source` to read on `connection` (null: the recordset's own);
  // the connection to read it on, or null after the failure was logged.
  CAdoConnection* TakeSource(CSource source, CAdoConnection* connection);
  bool OpenSource(CSource source, CAdoConnection* connection, int32_t cursorType,
                  int32_t lockType);
  bool ReadSource(CSource source, CAdoConnection* connection, const std::function<bool()>& onRow);
  bool Load(const CSource& source, IDbSession* session, CDbRowSet* rows, CDbError* error);
  CAdoConnection* ActiveConnection(bool* reported);
  bool Fail(const CDbError& error);
  bool FailWith(DbWrapperError code, const std::string& description);
  bool RequireOpen(const char* operation);
  bool RequireUpdatable(const char* operation);
  bool FlushPending();
  int FindField(const std::string& name) const;
  bool Insert(IDbSession* session);
  bool UpdateRow(IDbSession* session);
  bool KeyCondition(IDbSession* session, const std::vector<CDbValue>& row, std::string* where,
                    CDbParams* args);
  std::vector<CDbValue> RowFromResult(const CDbRowSet& result) const;
  bool Position(int64_t position);

  CAdoConnection* m_pConnection;                    // the caller's, not owned
  std::unique_ptr<CAdoConnection> m_ownConnection;  // opened on demand
  CAdoConnection* m_pActive = nullptr;              // the one the rows came from
  CSource m_source;
  int32_t m_cursorType = adOpenForwardOnly;
  int32_t m_lockType = adLockReadOnly;
  std::string m_table;  // SQL spelling of the table written to; empty: none
  std::optional<std::vector<std::string>> m_keyColumns;  // looked up on first write

  std::vector<std::string> m_columns;
  std::vector<std::vector<CDbValue>> m_rows;
  const std::vector<CDbValue>* m_pReadRow = nullptr;  // the current row of a ReadEach
  int64_t m_position = 0;          // -1 BOF, m_rows.size() EOF
  bool m_bCurrentDeleted = false;  // the row at m_position follows a deleted one
  int m_nMark = kMarkNone;
  std::vector<std::optional<CDbValue>> m_pending;  // per column, during a change
  bool m_bOpen = false;
  CDbError m_lastError;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_ADO_RECORDSET_H_
