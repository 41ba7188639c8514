/*
 * Implements the recordset: each Open variant builds a CSource for OpenSource, which finds a
 * connection through TakeSource and ActiveConnection, loads all rows with Load, and keeps them in
 * m_rows with m_position as the cursor. ReadSource streams rows through the session's ForEach
 * calls instead, pointing m_pReadRow at each row while the caller's callback runs. Between AddNew
 * or Edit and Update, values collect per column in m_pending. Insert or UpdateRow then send one
 * statement with bound values and RETURNING *, and KeyCondition locates the row. Every failure
 * goes through Fail, which logs via DumpError and returns false.
 */
#include "shared/db/ado_recordset.h"

#include <strings.h>

#include "shared/db/service_connection.h"
#include "shared/db/sql_text.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// The source named in every error this file builds with MakeWrapperError.
constexpr const char* kRecordsetErrorSource = "CAdoRecordset";

// Wraps a name in double quotes and doubles each quote inside it, so it can stand as an identifier
// in the generated statements; a"b becomes "a""b".
std::string QuoteColumn(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace

CAdoRecordset::CAdoRecordset(CAdoConnection* connection) : m_pConnection(connection) {}

// The recordset's own connection is closed here; a caller's connection is left as it was.
CAdoRecordset::~CAdoRecordset() {
  Close();
  if (m_ownConnection != nullptr) m_ownConnection->Close();
}

bool CAdoRecordset::Open(const std::string& source, CAdoConnection* connection,
                         int32_t cursorType, int32_t lockType, int32_t options) {
  CSource next;
  next.text = source.empty() ? m_source.text : source;
  next.options = options;
  // Negative options count as adCmdUnknown, and the adExecuteNoRecords bit is stripped before the
  // comparison: adCmdTable | 0x80 = 0x82 gives type 2, a table.
  const int32_t type = options < 0 ? adCmdUnknown : (options & ~adExecuteNoRecords);
  next.kind = type == adCmdTable ? SourceKind::kTable : SourceKind::kText;
  // An empty source after a kTextWithArgs or kProcedure open reuses the whole earlier source, its
  // arguments included, and the options given now are ignored.
  if (source.empty() && m_source.kind != SourceKind::kText && m_source.kind != SourceKind::kTable) {
    next = m_source;  // reopening a source that carried arguments
  }
  return OpenSource(std::move(next), connection, cursorType, lockType);
}

bool CAdoRecordset::Open(const std::string& sql, const CDbParams& args,
                         CAdoConnection* connection, int32_t cursorType, int32_t lockType) {
  CSource next;
  next.kind = SourceKind::kTextWithArgs;
  next.text = sql;
  next.args = args;
  return OpenSource(std::move(next), connection, cursorType, lockType);
}

bool CAdoRecordset::OpenProcedure(const std::string& name, const CDbParams& args,
                                  CAdoConnection* connection, int32_t cursorType,
                                  int32_t lockType) {
  CSource next;
  next.kind = SourceKind::kProcedure;
  next.text = name;
  next.args = args;
  return OpenSource(std::move(next), connection, cursorType, lockType);
}

// The source is stored before the connection is checked, so Open("") can retry it even when this
// open fails; a non-null connection replaces m_pConnection for all later opens.
CAdoConnection* CAdoRecordset::TakeSource(CSource source, CAdoConnection* connection) {
  m_source = std::move(source);
  if (connection != nullptr) m_pConnection = connection;
  bool reported = false;
  CAdoConnection* active = ActiveConnection(&reported);
  // An own connection that failed to open has written its error already.
  if (active == nullptr && !reported) FailWith(kDbErrObjectClosed, "Open: the connection is not open");
  return active;
}

bool CAdoRecordset::OpenSource(CSource source, CAdoConnection* connection, int32_t cursorType,
                               int32_t lockType) {
  // Rows are loaded before any other state changes, so a failed load leaves the recordset closed
  // with its earlier columns and rows already cleared by Close.
  if (m_bOpen) return false;
  CAdoConnection* active = TakeSource(std::move(source), connection);
  if (active == nullptr) return false;
  CDbRowSet rows;
  CDbError error;
  if (!Load(m_source, active->Session(), &rows, &error)) {
    // Recorded on the connection as well, where LastReadFailure tells callers what ended a load.
    active->NoteReadFailure(error);
    return Fail(error);
  }

  m_pActive = active;
  // A negative cursor or lock type means unspecified and takes the header's defaults.
  m_cursorType = cursorType < 0 ? adOpenForwardOnly : cursorType;
  m_lockType = lockType < 0 ? adLockReadOnly : lockType;
  m_table.clear();
  // The key columns are looked up again on the first write, since this open may name another
  // table.
  m_keyColumns.reset();
  // The table name is only worked out for a writable lock; an empty m_table makes RequireUpdatable
  // refuse every write.
  if (m_lockType != adLockReadOnly) {
    if (m_source.kind == SourceKind::kTable) {
      SpellTableName(m_source.text, &m_table);
    } else if (m_source.kind == SourceKind::kText || m_source.kind == SourceKind::kTextWithArgs) {
      ParseSingleTableSelect(m_source.text, &m_table);
    }
  }
  m_columns = std::move(rows.columns);
  m_rows = std::move(rows.rows);
  m_position = 0;
  m_bCurrentDeleted = false;
  m_nMark = kMarkNone;
  m_pending.clear();
  // The recordset is marked open before OnOpened, so that the Close on rejection actually runs
  // (Close returns at once when not open).
  m_bOpen = true;
  if (!OnOpened(m_columns)) {
    Close();
    return false;
  }
  // Lets a derived class bind the first row, or EOF for an empty result.
  OnMoved();
  return true;
}

bool CAdoRecordset::ReadEach(const std::string& sql, const CDbParams& args,
                             CAdoConnection* connection, const std::function<bool()>& onRow) {
  CSource source;
  source.kind = SourceKind::kTextWithArgs;
  source.text = sql;
  source.args = args;
  return ReadSource(std::move(source), connection, onRow);
}

bool CAdoRecordset::ReadEachOfProcedure(const std::string& name, const CDbParams& args,
                                        CAdoConnection* connection,
                                        const std::function<bool()>& onRow) {
  CSource source;
  source.kind = SourceKind::kProcedure;
  source.text = name;
  source.args = args;
  return ReadSource(std::move(source), connection, onRow);
}

bool CAdoRecordset::ReadSource(CSource source, CAdoConnection* connection,
                               const std::function<bool()>& onRow) {
  // The same reset as OpenSource, except that m_bOpen stays false until the column names arrive.
  if (m_bOpen) return false;
  CAdoConnection* active = TakeSource(std::move(source), connection);
  if (active == nullptr) return false;
  m_pActive = active;
  m_cursorType = adOpenForwardOnly;
  m_lockType = adLockReadOnly;
  m_table.clear();
  m_keyColumns.reset();
  m_rows.clear();
  m_position = 0;
  m_bCurrentDeleted = false;
  m_nMark = kMarkNone;
  m_pending.clear();
  // The recordset is open from the column names on; a result it cannot
  // bind (OnOpened) stops the read and counts as a failed one.
  bool bound = true;
  // Called once with the column names; its result is the one of OnOpened, and false stops the
  // read.
  const CDbColumnReader onColumns = [&](const std::vector<std::string>& columns) {
    m_columns = columns;
    m_bOpen = true;
    bound = OnOpened(m_columns);
    return bound;
  };
  // m_pReadRow points at the streamed row only while onRow runs, so CurrentRow and GetFieldValue
  // see it although m_rows stays empty.
  const CDbRowReader reader = [&](const std::vector<CDbValue>& row) {
    m_pReadRow = &row;
    OnMoved();
    const bool more = onRow();
    m_pReadRow = nullptr;
    return more;
  };
  IDbSession* session = active->Session();
  CDbError error;
  const bool read =
      m_source.kind == SourceKind::kProcedure
          ? session->ForEachProcedureRow(m_source.text, m_source.args, reader, &error, onColumns)
          : session->ForEachRow(m_source.text, m_source.args, reader, &error, onColumns);
  // Set so that Close clears the state even when the read failed before any column name came.
  m_bOpen = true;  // Close runs whatever the read came to
  Close();
  if (!read) {
    active->NoteReadFailure(error);
    return Fail(error);
  }
  // A successful read whose columns OnOpened rejected still returns false.
  return bound;
}

bool CAdoRecordset::Load(const CSource& source, IDbSession* session, CDbRowSet* rows,
                         CDbError* error) {
  switch (source.kind) {
    case SourceKind::kTable: {
      std::string table;
      // A text that SpellTableName rejects never reaches the database.
      if (!SpellTableName(source.text, &table)) {
        *error = MakeWrapperError(kRecordsetErrorSource, kDbErrArguments,
                                  "not a table name: " + source.text);
        return false;
      }
      return session->Execute("SELECT * FROM " + table, {}, nullptr, rows, error);
    }
    case SourceKind::kText: {
      const int32_t type =
          source.options < 0 ? adCmdUnknown : (source.options & ~adExecuteNoRecords);
      // adCmdStoredProc and adCmdUnknown try the procedure form first; only adCmdUnknown falls
      // back to running the text as SQL when it is not that form.
      if (type == adCmdStoredProc || type == adCmdUnknown) {
        std::string name;
        CDbParams args;
        if (ParseProcedureCall(source.text, &name, &args)) {
          return session->RunProcedure(name, args, nullptr, rows, error);
        }
        if (type == adCmdStoredProc) {
          *error = MakeWrapperError(kRecordsetErrorSource, kDbErrArguments,
                                    "not a procedure call: " + source.text);
          return false;
        }
      }
      return session->Execute(source.text, {}, nullptr, rows, error);
    }
    case SourceKind::kTextWithArgs:
      return session->Execute(source.text, source.args, nullptr, rows, error);
    case SourceKind::kProcedure:
      return session->RunProcedure(source.text, source.args, nullptr, rows, error);
  }
  // Reached only for a kind outside the enum.
  return false;
}

CAdoConnection* CAdoRecordset::ActiveConnection(bool* reported) {
  *reported = false;
  // A caller's connection is never opened here: when it is closed, the open fails.
  if (m_pConnection != nullptr) return m_pConnection->IsOpen() ? m_pConnection : nullptr;
  // The own connection is created once and reopened on each open that finds it closed, from the
  // settings' provider and m_strConnect.
  if (m_ownConnection == nullptr) m_ownConnection = std::make_unique<CAdoConnection>();
  if (!m_ownConnection->IsOpen()) {
    const CDbSettings settings = GetDbSettings();
    *reported = true;
    if (!m_ownConnection->SetProvider(settings.provider)) return nullptr;
    if (!m_ownConnection->Open(m_strConnect, std::string(), std::string(), -1)) return nullptr;
  }
  return m_ownConnection.get();
}

void CAdoRecordset::Close() {
  if (!m_bOpen) return;
  // m_source, m_table, m_keyColumns and the connections survive Close, so Open("") and Requery can
  // reopen the same source.
  m_bOpen = false;
  m_columns.clear();
  m_rows.clear();
  m_pending.clear();
  m_nMark = kMarkNone;
  m_position = 0;
  m_bCurrentDeleted = false;
  m_pActive = nullptr;
}

// Any pending change is dropped by Close, not written.
bool CAdoRecordset::Requery(int32_t /*options*/) {
  if (!RequireOpen("Requery")) return false;
  // Copied before Close, which clears m_pActive.
  CAdoConnection* active = m_pActive;
  const int32_t cursorType = m_cursorType;
  const int32_t lockType = m_lockType;
  CSource source = m_source;
  Close();
  // The own connection is passed as null so TakeSource leaves m_pConnection unchanged; passing its
  // pointer would make it look like a caller's connection.
  return OpenSource(std::move(source), active == m_ownConnection.get() ? nullptr : active,
                    cursorType, lockType);
}

// ---- positions -------------------------------------------------------------

const std::vector<CDbValue>* CAdoRecordset::CurrentRow() const {
  // During a ReadEach the streamed row is current, whatever the other state says.
  if (m_pReadRow != nullptr) return m_pReadRow;
  // After a Delete, m_position already holds the following row, but there is no current row until
  // the next move.
  if (!m_bOpen || m_bCurrentDeleted || m_position < 0 ||
      m_position >= static_cast<int64_t>(m_rows.size())) {
    return nullptr;
  }
  return &m_rows[static_cast<size_t>(m_position)];
}

bool CAdoRecordset::IsEOF() {
  if (!m_bOpen) {
    FailWith(kDbErrObjectClosed, "IsEOF");
    return true;
  }
  return m_position >= static_cast<int64_t>(m_rows.size());
}

// No log here: a closed or empty recordset is simply at BOF; an empty one is at BOF and EOF at
// once.
bool CAdoRecordset::IsBOF() const { return !m_bOpen || m_position < 0 || m_rows.empty(); }

bool CAdoRecordset::Position(int64_t position) {
  const int64_t size = static_cast<int64_t>(m_rows.size());
  // Clamps to -1 (BOF) or size (EOF): with 3 rows, Position(5) gives 3 and Position(-2) gives -1.
  m_position = position < 0 ? -1 : (position > size ? size : position);
  m_bCurrentDeleted = false;
  OnMoved();
  return true;
}

bool CAdoRecordset::MoveNext() {
  // A pending change is written first; when that fails the cursor does not move.
  if (!RequireOpen("MoveNext") || !FlushPending()) return false;
  // The erase in Delete shifted the next row into m_position: with rows A, B, C and B deleted at
  // 1, this lands on C at 1.
  if (m_bCurrentDeleted) return Position(m_position);  // already on the following row
  if (m_position >= static_cast<int64_t>(m_rows.size())) {
    return FailWith(kDbErrNoCurrentRecord, "MoveNext");
  }
  return Position(m_position + 1);
}

bool CAdoRecordset::MovePrevious() {
  if (!RequireOpen("MovePrevious") || !FlushPending()) return false;
  if (m_cursorType == adOpenForwardOnly) {
    return FailWith(kDbErrNotAllowed, "MovePrevious: forward-only cursor");
  }
  // From row 0 the move reaches BOF; only from BOF does it fail.
  if (m_position < 0) return FailWith(kDbErrNoCurrentRecord, "MovePrevious");
  return Position(m_position - 1);
}

bool CAdoRecordset::MoveFirst() {
  if (!RequireOpen("MoveFirst") || !FlushPending()) return false;
  // Allowed on forward-only cursors, since all rows are held; on no rows it stands on EOF.
  return Position(0);
}

bool CAdoRecordset::MoveLast() {
  if (!RequireOpen("MoveLast") || !FlushPending()) return false;
  if (m_cursorType == adOpenForwardOnly) {
    return FailWith(kDbErrNotAllowed, "MoveLast: forward-only cursor");
  }
  // An empty result gives 0, which equals the size and so stands on EOF.
  return Position(m_rows.empty() ? 0 : static_cast<int64_t>(m_rows.size()) - 1);
}

bool CAdoRecordset::Move(int32_t rows) {
  if (!RequireOpen("Move") || !FlushPending()) return false;
  if (rows < 0 && m_cursorType == adOpenForwardOnly) {
    return FailWith(kDbErrNotAllowed, "Move: forward-only cursor");
  }
  const int64_t size = static_cast<int64_t>(m_rows.size());
  if ((rows > 0 && m_position >= size) || (rows < 0 && m_position < 0)) {
    return FailWith(kDbErrNoCurrentRecord, "Move");
  }
  // From a deleted row the count starts at the row before the gap.
  const int64_t from = m_bCurrentDeleted ? m_position - 1 : m_position;
  return Position(from + rows);
}

int32_t CAdoRecordset::GetRecordCount() const {
  if (!m_bOpen || m_cursorType == adOpenForwardOnly) return -1;
  return static_cast<int32_t>(m_rows.size());
}

// ---- fields ----------------------------------------------------------------

int CAdoRecordset::FindField(const std::string& name) const {
  // The first name matching without regard to case wins, so a duplicate column name reads as its
  // first occurrence.
  for (size_t i = 0; i < m_columns.size(); ++i) {
    if (strcasecmp(m_columns[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
  }
  return -1;
}

bool CAdoRecordset::GetFieldValue(const std::string& name, CDbValue* value) {
  if (!RequireOpen("GetFieldValue")) return false;
  const int ordinal = FindField(name);
  if (ordinal < 0) return FailWith(kDbErrFieldNotFound, "GetFieldValue: " + name);
  return GetFieldValue(ordinal, value);
}

bool CAdoRecordset::GetFieldValue(int ordinal, CDbValue* value) {
  if (!RequireOpen("GetFieldValue")) return false;
  if (ordinal < 0 || ordinal >= GetFieldCount()) {
    return FailWith(kDbErrFieldNotFound, "GetFieldValue: " + std::to_string(ordinal));
  }
  const size_t index = static_cast<size_t>(ordinal);
  // m_pending holds one slot per column whenever a change is pending, as AddNew and Edit assign
  // it.
  if (m_nMark != kMarkNone && m_pending[index].has_value()) {
    *value = *m_pending[index];
    return true;
  }
  // Unset fields of an added row read as a default CDbValue, not as the default the database will
  // give them on Update.
  if (m_nMark == kMarkAddNew) {
    *value = CDbValue();
    return true;
  }
  const std::vector<CDbValue>* row = CurrentRow();
  if (row == nullptr) return FailWith(kDbErrNoCurrentRecord, "GetFieldValue");
  *value = (*row)[index];
  return true;
}

bool CAdoRecordset::SetFieldValue(const std::string& name, const CDbValue& value) {
  if (!RequireUpdatable("SetFieldValue")) return false;
  const int ordinal = FindField(name);
  if (ordinal < 0) return FailWith(kDbErrFieldNotFound, "SetFieldValue: " + name);
  // Edit needs a current row; during an AddNew the value goes to the added row instead.
  if (m_nMark == kMarkNone && !Edit()) return false;
  m_pending[static_cast<size_t>(ordinal)] = value;
  return true;
}

// ---- writing ---------------------------------------------------------------

bool CAdoRecordset::AddNew() {
  // An earlier pending change is written first; if that fails it stays pending and no new row is
  // started.
  if (!RequireUpdatable("AddNew") || !FlushPending()) return false;
  m_nMark = kMarkAddNew;
  m_pending.assign(m_columns.size(), std::nullopt);
  return true;
}

bool CAdoRecordset::Edit() {
  if (!RequireUpdatable("Edit")) return false;
  // A pending AddNew stays an AddNew.
  if (m_nMark != kMarkNone) return true;  // already changing this row
  if (CurrentRow() == nullptr) return FailWith(kDbErrNoCurrentRecord, "Edit");
  m_nMark = kMarkEdit;
  m_pending.assign(m_columns.size(), std::nullopt);
  return true;
}

bool CAdoRecordset::Update() {
  // Without a pending change this returns whether the recordset is open and logs nothing.
  if (!m_bOpen || m_nMark == kMarkNone) return m_bOpen;
  IDbSession* session = m_pActive != nullptr ? m_pActive->Session() : nullptr;
  if (session == nullptr) return FailWith(kDbErrObjectClosed, "Update: the connection is closed");
  const bool written = m_nMark == kMarkAddNew ? Insert(session) : UpdateRow(session);
  if (!written) return false;  // the change stays pending
  m_nMark = kMarkNone;
  m_pending.clear();
  // The row values changed, and after an Insert the position did too.
  OnMoved();
  return true;
}

bool CAdoRecordset::FlushPending() { return m_nMark == kMarkNone || Update(); }

bool CAdoRecordset::Delete() {
  if (!RequireUpdatable("Delete")) return false;
  // A pending Edit is instead dropped once the row is deleted; when the delete fails the edit
  // stays pending.
  if (m_nMark == kMarkAddNew) {  // the row was never written: nothing to delete
    m_nMark = kMarkNone;
    m_pending.clear();
    return true;
  }
  const std::vector<CDbValue>* row = CurrentRow();
  if (row == nullptr) return FailWith(kDbErrNoCurrentRecord, "Delete");
  IDbSession* session = m_pActive != nullptr ? m_pActive->Session() : nullptr;
  if (session == nullptr) return FailWith(kDbErrObjectClosed, "Delete: the connection is closed");
  std::string where;
  CDbParams args;
  if (!KeyCondition(session, *row, &where, &args)) return false;
  int64_t deleted = 0;
  CDbError error;
  if (!session->Execute("DELETE FROM " + m_table + " WHERE " + where, args, &deleted, nullptr,
                        &error)) {
    return Fail(error);
  }
  // No row matched the key condition, so the cached row is kept.
  if (deleted == 0) return FailWith(kDbErrRowNotLocated, "Delete: " + m_table);
  m_nMark = kMarkNone;
  m_pending.clear();
  m_rows.erase(m_rows.begin() + m_position);
  m_bCurrentDeleted = true;
  OnMoved();
  return true;
}

bool CAdoRecordset::Insert(IDbSession* session) {
  std::string names;
  std::string marks;
  CDbParams args;
  for (size_t i = 0; i < m_columns.size(); ++i) {
    // Unset columns are left out of the statement, so the database fills them.
    if (!m_pending[i].has_value()) continue;  // left to the column's default
    names += (args.empty() ? "" : ", ") + QuoteColumn(m_columns[i]);
    marks += args.empty() ? "?" : ", ?";
    args.push_back(*m_pending[i]);
  }
  // With no set columns this becomes INSERT INTO t DEFAULT VALUES; setting only name gives INSERT
  // INTO t ("name") VALUES (?) RETURNING *.
  const std::string sql = "INSERT INTO " + m_table +
                          (args.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + marks + ")") +
                          " RETURNING *";
  CDbRowSet written;
  CDbError error;
  if (!session->Execute(sql, args, nullptr, &written, &error)) return Fail(error);
  if (written.rows.empty()) return FailWith(kDbErrRowNotLocated, "AddNew: " + m_table);
  // The stored row, with any values the database assigned, goes to the end of m_rows and becomes
  // current, whatever order the source had.
  m_rows.push_back(RowFromResult(written));
  m_position = static_cast<int64_t>(m_rows.size()) - 1;
  m_bCurrentDeleted = false;
  return true;
}

bool CAdoRecordset::UpdateRow(IDbSession* session) {
  const std::vector<CDbValue>* row = CurrentRow();
  if (row == nullptr) return FailWith(kDbErrNoCurrentRecord, "Update");
  std::string assignments;
  CDbParams args;
  for (size_t i = 0; i < m_columns.size(); ++i) {
    if (!m_pending[i].has_value()) continue;
    assignments += (args.empty() ? "" : ", ") + QuoteColumn(m_columns[i]) + " = ?";
    args.push_back(*m_pending[i]);
  }
  // Update still clears the mark after this, though no statement ran.
  if (args.empty()) return true;  // Edit without a change: nothing to write
  std::string where;
  // Key arguments are appended after the SET ones, matching the placeholder order: UPDATE t SET
  // "name" = ? WHERE "id" = ? binds the new name and then the id as read.
  if (!KeyCondition(session, *row, &where, &args)) return false;
  CDbRowSet written;
  CDbError error;
  if (!session->Execute("UPDATE " + m_table + " SET " + assignments + " WHERE " + where +
                            " RETURNING *",
                        args, nullptr, &written, &error)) {
    return Fail(error);
  }
  if (written.rows.empty()) return FailWith(kDbErrRowNotLocated, "Update: " + m_table);
  m_rows[static_cast<size_t>(m_position)] = RowFromResult(written);
  return true;
}

bool CAdoRecordset::KeyCondition(IDbSession* session, const std::vector<CDbValue>& row,
                                 std::string* where, CDbParams* args) {
  // Looked up once per open and cached; the reset in OpenSource forces a new lookup.
  if (!m_keyColumns.has_value()) {
    std::vector<std::string> key;
    CDbError error;
    if (!session->PrimaryKey(m_table, &key, &error)) return Fail(error);
    m_keyColumns = std::move(key);
  }
  where->clear();
  // Values come from the row as it was read, so an edit that changes a key column still finds the
  // stored row.
  auto addTerm = [&](size_t column, bool nullSafe) {
    if (!where->empty()) *where += " AND ";
    const std::string name = QuoteColumn(m_columns[column]);
    *where += nullSafe ? session->NullSafeEquals(name, "?") : name + " = ?";
    args->push_back(row[column]);
  };
  if (m_keyColumns->empty()) {
    // No primary key: the row is the one with all the values it was read with.
    for (size_t i = 0; i < m_columns.size(); ++i) addTerm(i, true);
    return true;
  }
  for (const std::string& key : *m_keyColumns) {
    const int column = FindField(key);
    if (column < 0) {
      // The key must be among the selected columns, or the row cannot be located.
      return FailWith(kDbErrNotUpdatable, "the key column " + key + " is not among the fields");
    }
    addTerm(static_cast<size_t>(column), false);
  }
  return true;
}

std::vector<CDbValue> CAdoRecordset::RowFromResult(const CDbRowSet& result) const {
  // Returned columns are matched to the recordset's by name without regard to case; a column the
  // result lacks stays a default CDbValue. Callers check that the result has a row before this
  // reads row 0.
  std::vector<CDbValue> row(m_columns.size());
  for (size_t i = 0; i < m_columns.size(); ++i) {
    for (size_t c = 0; c < result.columns.size(); ++c) {
      if (strcasecmp(result.columns[c].c_str(), m_columns[i].c_str()) == 0) {
        row[i] = result.rows[0][c];
        break;
      }
    }
  }
  return row;
}

// ---- errors ----------------------------------------------------------------

bool CAdoRecordset::RequireOpen(const char* operation) {
  // Logs only when closed.
  return m_bOpen || FailWith(kDbErrObjectClosed, operation);
}

bool CAdoRecordset::RequireUpdatable(const char* operation) {
  // Writing needs a lock other than read-only and a table found at open.
  if (!RequireOpen(operation)) return false;
  if (m_lockType == adLockReadOnly) {
    return FailWith(kDbErrNotUpdatable, std::string(operation) + ": read-only recordset");
  }
  if (m_table.empty()) {
    return FailWith(kDbErrNotUpdatable, std::string(operation) + ": not a single table");
  }
  return true;
}

void CAdoRecordset::DumpError(const CDbError& error) {
  // Kept for GetLastError before the line is written at LOG_ERROR.
  m_lastError = error;
  const std::string line = FormatDbErrorLine(error);
  WriteLog(LOG_ERROR, "%s", line.c_str());
}

bool CAdoRecordset::Fail(const CDbError& error) {
  DumpError(error);
  return false;
}

bool CAdoRecordset::FailWith(DbWrapperError code, const std::string& description) {
  return Fail(MakeWrapperError(kRecordsetErrorSource, code, description));
}

}  // namespace velmora
