// The SQLite session: the embedded database file. Named queries live in the
// table named_queries of the file (query_name, query_sql); a query may hold
// several statements separated by ";" that share the numbered arguments
// ?1, ?2, ...
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/text/ascii_text.h"
#include "shared/db/db_session.h"
#include "shared/db/sql_text.h"
#include "shared/db/sqlite_fold_case.h"
#include "shared/db/sqlite_private_copy.h"

namespace velmora {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kSqliteErrorSource = "SQLite";

using CBinder = std::function<bool(sqlite3_stmt*, CDbError*)>;

// The WAL index (the "-shm" file) holds at least one page of this size once
// a connection has built it.
constexpr off_t kWalIndexPageBytes = 32768;

// A connection that cannot grow the WAL index (a full disk) leaves it cut
// to a few bytes when it closes, and every later connection must build it
// again before it can read: one that cannot write the file (another
// account, the disk still full) fails with "disk I/O error" until a writer
// of the database manages. So when the last connection is gone, the unbuilt
// index goes, and the next connection starts afresh. "The last" is proven
// by SQLite's own lock: in exclusive locking mode the first read takes the
// database file's exclusive lock, which no other open connection of any
// process allows, and keeps the WAL index in memory, so it needs no disk.
void RemoveUnbuiltWalIndex(const std::string& path) {
  const std::string index = path + "-shm";
  struct stat status;
  if (::stat(index.c_str(), &status) != 0 || status.st_size >= kWalIndexPageBytes) return;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
          SQLITE_OK &&
      sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; SELECT COUNT(*) FROM sqlite_master;",
                   nullptr, nullptr, nullptr) == SQLITE_OK) {
    ::unlink(index.c_str());
  }
  sqlite3_close_v2(db);
}

// Closes a connection, and then the WAL index it may have left unbuilt.
void CloseSqlite(sqlite3* db) {
  const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
  const std::string path = file != nullptr ? file : "";
  sqlite3_close_v2(db);
  if (!path.empty()) RemoveUnbuiltWalIndex(path);
}

struct CStatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using CStatementPtr = std::unique_ptr<sqlite3_stmt, CStatementCloser>;

CDbError ErrorOf(sqlite3* db, int rc) {
  CDbError error;
  error.source = kSqliteErrorSource;
  int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  if ((code & 0xFF) != (rc & 0xFF)) code = rc;  // the handle's code is from an earlier call
  error.code = code;
  error.message = sqlite3_errstr(code);
  error.description = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return error;
}

bool BindValue(sqlite3_stmt* statement, int index, const CDbValue& value) {
  switch (value.GetType()) {
    case CDbValue::Type::kNull:
      return sqlite3_bind_null(statement, index) == SQLITE_OK;
    case CDbValue::Type::kInteger:
      return sqlite3_bind_int64(statement, index, value.AsInt64()) == SQLITE_OK;
    case CDbValue::Type::kDouble:
      return sqlite3_bind_double(statement, index, value.AsDouble()) == SQLITE_OK;
    case CDbValue::Type::kText: {
      const std::string text = value.AsText();
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8) == SQLITE_OK;
    }
    case CDbValue::Type::kDate: {
      // Dates are stored as "YYYY-MM-DD HH:MM:SS"; an invalid one has no form.
      if (!value.AsDate().IsValid()) return sqlite3_bind_null(statement, index) == SQLITE_OK;
      const std::string text = value.AsText();
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8) == SQLITE_OK;
    }
  }
  return false;
}

// A column declared as a date or time holds the stored text form; it is read
// back as a date so both providers hand out the same kind of value.
bool IsDateColumn(sqlite3_stmt* statement, int column) {
  const char* declared = sqlite3_column_decltype(statement, column);
  if (declared == nullptr) return false;
  const std::string upper = ToUpperAscii(declared);
  return upper.find("DATE") != std::string::npos || upper.find("TIME") != std::string::npos;
}

// A text reuses the room of the text *value held, so a reader that takes
// row after row into the same values allocates only for a longer text.
void ReadValue(sqlite3_stmt* statement, int column, bool dateColumn, CDbValue* value) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
      *value = CDbValue();
      return;
    case SQLITE_INTEGER:
      *value = CDbValue(static_cast<long long>(sqlite3_column_int64(statement, column)));
      return;
    case SQLITE_FLOAT:
      *value = CDbValue(sqlite3_column_double(statement, column));
      return;
    default: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      value->AssignText(std::string_view(bytes != nullptr ? bytes : "",
                                         static_cast<size_t>(sqlite3_column_bytes(statement, column))));
      if (dateColumn) {
        const CDateTime date = value->AsDate();
        if (date.IsValid()) *value = CDbValue(date);
      }
    }
  }
}

class CSqliteSession : public IDbSession {
 public:
  // `copy`: the private copy `db` reads, if any; removed after the close.
  explicit CSqliteSession(sqlite3* db, std::unique_ptr<CSqlitePrivateCopy> copy = nullptr)
      : m_db(db), m_privateCopy(std::move(copy)) {}
  ~CSqliteSession() override { CloseSqlite(m_db); }
  CSqliteSession(const CSqliteSession&) = delete;
  CSqliteSession& operator=(const CSqliteSession&) = delete;

  bool Execute(const std::string& sql, const CDbParams& args, int64_t* affected, CDbRowSet* rows,
               CDbError* error) override {
    int64_t total = 0;
    if (affected != nullptr) *affected = 0;
    if (args.empty()) {
      return RunText(sql, NoArguments(), affected, rows, error);
    }
    std::vector<CSqlStatement> statements;
    std::string problem;
    if (!PrepareStatements(sql, SqlFlavor::kSqlite, args.size(), &statements, &problem)) {
      *error = MakeWrapperError(kSqliteErrorSource, kDbErrArguments, problem);
      return false;
    }
    for (const CSqlStatement& statement : statements) {
      int64_t count = 0;
      if (!RunText(statement.text, ArgumentBinder(statement, args), &count, rows, error)) {
        return false;
      }
      total += count;
      if (affected != nullptr) *affected = total;
    }
    return true;
  }

  bool ForEachRow(const std::string& sql, const CDbParams& args, const CDbRowReader& onRow,
                  CDbError* error, const CDbColumnReader& onColumns) override {
    CSqlStatement statement;
    std::string problem;
    if (!PrepareOneStatement(sql, SqlFlavor::kSqlite, args.size(), &statement, &problem)) {
      *error = MakeWrapperError(kSqliteErrorSource, kDbErrArguments, problem);
      return false;
    }
    const CRowReaders readers{&onRow, &onColumns};
    return RunText(statement.text, ArgumentBinder(statement, args), nullptr, nullptr, error,
                   &readers);
  }

  bool ForEachProcedureRow(const std::string& name, const CDbParams& args,
                           const CDbRowReader& onRow, CDbError* error,
                           const CDbColumnReader& onColumns) override {
    std::string text;
    if (!NamedQuery(name, &text, error)) return false;
    const CRowReaders readers{&onRow, &onColumns};
    return RunText(text, NumberedBinder(name, args), nullptr, nullptr, error, &readers);
  }

  bool RunProcedure(const std::string& name, const CDbParams& args, int64_t* affected,
                    CDbRowSet* rows, CDbError* error) override {
    if (affected != nullptr) *affected = 0;
    std::string text;
    return NamedQuery(name, &text, error) &&
           RunText(text, NumberedBinder(name, args), affected, rows, error);
  }

  bool Begin(CDbError* error) override { return Simple("BEGIN IMMEDIATE", error); }
  bool Commit(CDbError* error) override { return Simple("COMMIT", error); }
  bool Rollback(CDbError* error) override { return Simple("ROLLBACK", error); }

  bool PrimaryKey(const std::string& table, std::vector<std::string>* columns,
                  CDbError* error) override {
    std::string name = table;
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      name = name.substr(1, name.size() - 2);
      for (size_t at = name.find("\"\""); at != std::string::npos; at = name.find("\"\"", at + 1)) {
        name.erase(at, 1);
      }
    }
    CDbRowSet found;
    if (!Execute("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk", {name},
                 nullptr, &found, error)) {
      return false;
    }
    columns->clear();
    for (const auto& row : found.rows) columns->push_back(row[0].AsText());
    return true;
  }

  std::string NullSafeEquals(const std::string& a, const std::string& b) const override {
    return a + " IS " + b;
  }

  // SQLite asks every few thousand steps of a statement whether to go on.
  bool SetDeadline(std::chrono::steady_clock::time_point deadline, CDbError*) override {
    m_deadline = deadline;
    sqlite3_progress_handler(m_db, kStepsPerDeadlineCheck, &CSqliteSession::DeadlinePassed, this);
    return true;
  }

 private:
  static constexpr int kStepsPerDeadlineCheck = 1000;

  static int DeadlinePassed(void* session) {
    auto* self = static_cast<CSqliteSession*>(session);
    self->m_timedOut = std::chrono::steady_clock::now() >= *self->m_deadline;
    return self->m_timedOut ? 1 : 0;
  }

  // The error of a failed step: one the deadline interrupted says so.
  CDbError Failure(int rc) const {
    if (m_timedOut && (rc & 0xFF) == SQLITE_INTERRUPT) {
      return MakeWrapperError(kSqliteErrorSource, kDbErrTimedOut, "the statement was interrupted");
    }
    return ErrorOf(m_db, rc);
  }

  static CBinder NoArguments() {
    return [](sqlite3_stmt*, CDbError*) { return true; };
  }

  // Binds the arguments `statement` takes from `args`, in its order.
  CBinder ArgumentBinder(const CSqlStatement& statement, const CDbParams& args) {
    return [this, &statement, &args](sqlite3_stmt* prepared, CDbError* bindError) {
      for (size_t k = 0; k < statement.argIndexes.size(); ++k) {
        if (!BindValue(prepared, static_cast<int>(k) + 1, args[statement.argIndexes[k]])) {
          *bindError = ErrorOf(m_db, SQLITE_RANGE);
          return false;
        }
      }
      return true;
    };
  }

  // The statements of the named query `name`.
  bool NamedQuery(const std::string& name, std::string* text, CDbError* error) {
    CDbRowSet found;
    if (!Execute("SELECT query_sql FROM named_queries WHERE query_name = ?", {name}, nullptr,
                 &found, error)) {
      return false;
    }
    if (found.rows.empty()) {
      *error = ErrorOf(nullptr, SQLITE_ERROR);
      error->description = "no such named query: " + name;
      return false;
    }
    *text = found.rows[0][0].AsText();
    return true;
  }

  // A named query numbers its arguments itself (?1, ?2, ...), statement by
  // statement; every statement sees the same arguments.
  CBinder NumberedBinder(const std::string& name, const CDbParams& args) {
    return [this, &name, &args](sqlite3_stmt* prepared, CDbError* bindError) {
      const int wanted = sqlite3_bind_parameter_count(prepared);
      if (static_cast<size_t>(wanted) > args.size()) {
        *bindError = MakeWrapperError(kSqliteErrorSource, kDbErrArguments,
                                      name + " needs " + std::to_string(wanted) + " arguments");
        return false;
      }
      for (int k = 1; k <= wanted; ++k) {
        if (!BindValue(prepared, k, args[k - 1])) {
          *bindError = ErrorOf(m_db, SQLITE_RANGE);
          return false;
        }
      }
      return true;
    };
  }

  bool Simple(const char* sql, CDbError* error) {
    return RunText(sql, NoArguments(), nullptr, nullptr, error);
  }

  // Who takes the rows of a read row by row: each row, and first the
  // column names (when `columns` holds a function).
  struct CRowReaders {
    const CDbRowReader* row;
    const CDbColumnReader* columns;
  };

  // Prepares and runs the statements of `text` one after the other. With
  // `readers` the rows go to them as they are stepped to, and when they
  // stop reading the rest of the text is not run.
  bool RunText(const std::string& text, const CBinder& bind, int64_t* affected, CDbRowSet* rows,
               CDbError* error, const CRowReaders* readers = nullptr) {
    m_timedOut = false;
    if (m_deadline.has_value() && std::chrono::steady_clock::now() >= *m_deadline) {
      *error = MakeWrapperError(kSqliteErrorSource, kDbErrTimedOut, "the deadline has passed");
      return false;
    }
    const char* tail = text.c_str();
    const char* const end = tail + text.size();
    int64_t total = 0;
    while (tail < end) {
      sqlite3_stmt* raw = nullptr;
      const int rc = sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &raw, &tail);
      if (rc != SQLITE_OK) {
        *error = Failure(rc);
        return false;
      }
      if (raw == nullptr) continue;  // only blanks or a comment were left
      CStatementPtr statement(raw);
      if (!bind(raw, error)) return false;
      int64_t changed = 0;
      bool stopped = false;
      if (!Step(raw, &changed, rows, readers, &stopped, error)) return false;
      total += changed;
      if (stopped) break;
    }
    if (affected != nullptr) *affected = total;
    return true;
  }

  // Steps `statement` to its end, keeping its rows in *rows or handing them
  // to `readers`; *stopped when the readers stopped before the end.
  bool Step(sqlite3_stmt* statement, int64_t* changed, CDbRowSet* rows, const CRowReaders* readers,
            bool* stopped, CDbError* error) {
    const int columnCount = sqlite3_column_count(statement);
    CDbRowSet result;
    std::vector<bool> dateColumns;
    for (int c = 0; c < columnCount; ++c) {
      result.columns.push_back(sqlite3_column_name(statement, c));
      dateColumns.push_back(IsDateColumn(statement, c));
    }
    const CDbRowReader* reader = readers != nullptr ? readers->row : nullptr;
    if (reader != nullptr && *readers->columns && !(*readers->columns)(result.columns)) {
      *stopped = true;
      *changed = 0;
      return true;
    }
    const int64_t before = sqlite3_total_changes64(m_db);
    int rc;
    // The reader's row: the same values for every row.
    std::vector<CDbValue> current(reader != nullptr ? static_cast<size_t>(columnCount) : 0);
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      if (reader != nullptr) {
        for (int c = 0; c < columnCount; ++c) ReadValue(statement, c, dateColumns[c], &current[c]);
        if (!(*reader)(current)) {
          *stopped = true;
          *changed = 0;
          return true;
        }
        continue;
      }
      if (rows == nullptr) continue;
      std::vector<CDbValue> row(static_cast<size_t>(columnCount));
      for (int c = 0; c < columnCount; ++c) ReadValue(statement, c, dateColumns[c], &row[c]);
      result.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      *error = Failure(rc);
      return false;
    }
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE,
    // so it only counts when this statement changed something.
    *changed = sqlite3_total_changes64(m_db) != before ? sqlite3_changes64(m_db) : 0;
    if (rows != nullptr && columnCount > 0) *rows = std::move(result);
    return true;
  }

  sqlite3* m_db;
  std::unique_ptr<CSqlitePrivateCopy> m_privateCopy;
  std::optional<std::chrono::steady_clock::time_point> m_deadline;
  bool m_timedOut = false;  // the deadline interrupted the statement under way
};

// Whether a reader may make the lock and index files beside `path` that a
// reader of a shared file needs: not on read-only media, at an immutable
// file or in a folder it may not write.
bool CanWriteBeside(const std::string& path) {
  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
  return access(path.c_str(), W_OK) == 0 && access(folder.c_str(), W_OK) == 0;
}

// The name under which a reader opens `path` without changing anything of
// it. One that cannot write beside the file reads it as one nobody changes.
std::string ReadOnlyUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    // The characters a URI path cannot carry as they are.
    if (c == '?' || c == '#' || c == '%') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      uri += c;
    }
  }
  return uri + (CanWriteBeside(path) ? "?mode=ro" : "?mode=ro&immutable=1");
}

// Opens `path` for reading. A file nobody may write beside whose journal
// holds rows is read from a private copy with its journal (*copy), which
// the reader may change: only so are the journal's rows read.
int OpenReader(const std::string& path, sqlite3** db, std::unique_ptr<CSqlitePrivateCopy>* copy,
               CDbError* error) {
  if (CanWriteBeside(path) || !CSqlitePrivateCopy::HasJournal(path)) {
    return sqlite3_open_v2(ReadOnlyUri(path).c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  }
  *copy = std::make_unique<CSqlitePrivateCopy>();
  if (!(*copy)->Make(path, error)) return SQLITE_CANTOPEN;
  return sqlite3_open_v2((*copy)->Path().c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
}

}  // namespace

std::unique_ptr<IDbSession> OpenSqliteSession(const std::string& path, CDbError* error, bool readOnly) {
  if (path.empty()) {
    // An empty name would open a private temporary database.
    *error = ErrorOf(nullptr, SQLITE_CANTOPEN);
    error->description = "no database file named";
    return nullptr;
  }
  // SQLite counts the memory it holds under one process-wide lock, taken on
  // every allocation, unless told otherwise before its first use; nothing
  // here reads that count. Told once, before the first connection (when
  // SQLite was already in use, it keeps counting, which is only slower).
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE: a missing file is an error, never a new empty
  // database. No lock of SQLite's around each call: a connection serves one
  // thread at a time (ado_connection.h).
  std::unique_ptr<CSqlitePrivateCopy> copy;
  CDbError copyError;
  const int rc = readOnly ? OpenReader(path, &db, &copy, &copyError)
                          : sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    *error = copyError.source.empty() ? ErrorOf(db, rc) : copyError;
    CloseSqlite(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The unique names compare in it: without it no statement could read or
  // write them.
  if (const int registered = RegisterFoldCaseCollation(db); registered != SQLITE_OK) {
    *error = ErrorOf(db, registered);
    CloseSqlite(db);
    return nullptr;
  }
  // journal_mode also reads the file header, so a file that is not a
  // database fails here, at open. Sorts and DISTINCT sets too large for the
  // page cache stay in memory instead of spilling to temporary files: a list
  // sorted over every zone or banner costs some megabytes for the length of
  // its statement, where the files cost a write and a read of each. A
  // reader changes no journal mode: schema_version reads the header instead.
  const int setup = sqlite3_exec(
      db, readOnly ? "PRAGMA schema_version; PRAGMA temp_store = MEMORY;"
                   : "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA temp_store = MEMORY;",
      nullptr, nullptr, nullptr);
  if (setup != SQLITE_OK) {
    *error = ErrorOf(db, setup);
    CloseSqlite(db);
    return nullptr;
  }
  return std::make_unique<CSqliteSession>(db, std::move(copy));
}

}  // namespace velmora
