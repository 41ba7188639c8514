// The PostgreSQL session (libpq). Arguments travel as text with no declared
// type, so the server gives each the type its place in the statement asks
// for (a column, a function's parameter, a comparison); results are fetched
// whole (rows read one by one through a cursor, a batch at a time), in text
// form, and typed by their column's type.
//
// The client never blocks in libpq while it waits for the server: it waits
// for the socket itself, so a session with a deadline cancels a statement
// that outlasts it, and gives up on a server that does not even answer the
// cancel. Every open session is known to the process, so a program that
// ends without waiting for its work cancels what that work still runs: a
// backend left waiting on a lock for a client that has gone would hold its
// own locks until it got it.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/text/ascii_text.h"
#include "shared/db/db_session.h"
#include "shared/db/sql_text.h"

namespace velmora {

namespace {

constexpr const char* kPostgresErrorSource = "PostgreSQL";

// The rows a read row by row takes from its cursor at a time.
constexpr int kRowsPerFetch = 10000;

// How long a session waits for the server's answer to the cancel of a
// statement that outlasted its deadline before it gives the connection up.
constexpr std::chrono::seconds kCancelAnswerWait{2};

using Clock = std::chrono::steady_clock;

class CPgSession;

// The open sessions, for CancelOpenStatements.
std::mutex g_sessionsMutex;
std::set<CPgSession*> g_openSessions;  // guarded by g_sessionsMutex

void SendCancel(PGcancel* cancel) {
  char problem[256];
  PQcancel(cancel, problem, sizeof(problem));
}

// Type oids of the built-in types the reader distinguishes.
enum : Oid {
  kOidBool = 16,
  kOidInt8 = 20,
  kOidInt2 = 21,
  kOidInt4 = 23,
  kOidOid = 26,
  kOidFloat4 = 700,
  kOidFloat8 = 701,
  kOidNumeric = 1700,
  kOidDate = 1082,
  kOidTime = 1083,
  kOidTimestamp = 1114,
  kOidTimestampTz = 1184,
};

struct CResultCloser {
  void operator()(PGresult* result) const { PQclear(result); }
};
using CResultPtr = std::unique_ptr<PGresult, CResultCloser>;

std::string FirstLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  const size_t end = line.find('\n');
  if (end != std::string::npos) line.erase(end);
  return line;
}

CDbError ConnectionError(PGconn* conn) {
  CDbError error;
  error.source = kPostgresErrorSource;
  error.code = -1;
  error.message = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
  return error;
}

CDbError ResultError(PGconn* conn, const PGresult* result) {
  if (result == nullptr) return ConnectionError(conn);
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  CDbError error;
  error.source = kPostgresErrorSource;
  error.code = SqlStateCode(state);
  error.message = FirstLine(PQresultErrorMessage(result));
  if (error.message.empty()) error.message = PQresStatus(PQresultStatus(result));
  error.description = primary != nullptr ? primary : "";
  if (state != nullptr) error.description += std::string(" (SQLSTATE ") + state + ")";
  return error;
}

// A text reuses the room of the text *value held, so a reader that takes
// row after row into the same values allocates only for a longer text.
void ReadValue(const PGresult* result, int row, int column, Oid type, CDbValue* value) {
  if (PQgetisnull(result, row, column)) {
    *value = CDbValue();
    return;
  }
  const char* text = PQgetvalue(result, row, column);
  switch (type) {
    case kOidInt2:
    case kOidInt4:
    case kOidInt8:
    case kOidOid:
      *value = CDbValue(std::strtoll(text, nullptr, 10));
      return;
    case kOidBool:  // callers read truth values as -1 true, 0 false
      *value = CDbValue(text[0] == 't' ? -1 : 0);
      return;
    case kOidFloat4:
    case kOidFloat8:
    case kOidNumeric:
      *value = CDbValue(std::strtod(text, nullptr));
      return;
    case kOidDate:
    case kOidTime:
    case kOidTimestamp:
    case kOidTimestampTz: {
      const CDateTime date = CDbValue(text).AsDate();
      *value = date.IsValid() ? CDbValue(date) : CDbValue(text);  // "infinity" stays text
      return;
    }
    default:
      value->AssignText(std::string_view(text, static_cast<size_t>(PQgetlength(result, row, column))));
  }
}

bool IsChangeCommand(const char* status) {
  return std::strncmp(status, "INSERT", 6) == 0 || std::strncmp(status, "UPDATE", 6) == 0 ||
         std::strncmp(status, "DELETE", 6) == 0 || std::strncmp(status, "MERGE", 5) == 0;
}

// The arguments of a statement as libpq takes them: texts, or null for NULL
// and for a date with no form.
class CArgumentTexts {
 public:
  explicit CArgumentTexts(const CDbParams& args) : m_texts(args.size()), m_values(args.size()) {
    for (size_t k = 0; k < args.size(); ++k) {
      const CDbValue& arg = args[k];
      if (arg.IsNull()) continue;
      if (arg.GetType() == CDbValue::Type::kDate && !arg.AsDate().IsValid()) continue;
      m_texts[k] = arg.AsText();
      m_values[k] = m_texts[k].c_str();
    }
  }
  const char* const* Values() const { return m_values.data(); }

 private:
  std::vector<std::string> m_texts;
  std::vector<const char*> m_values;
};

// Whether a cursor can run `sql`: a query (SELECT, WITH, VALUES or TABLE
// first). Anything else is read another way, so a text this misjudges is
// only read more slowly.
bool IsCursorQuery(const std::string& sql) {
  const size_t begin = sql.find_first_not_of(" \t\r\n(");
  if (begin == std::string::npos) return false;
  size_t end = begin;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
  const std::string word = ToUpperAscii(sql.substr(begin, end - begin));
  return word == "SELECT" || word == "WITH" || word == "VALUES" || word == "TABLE";
}

// Hands the rows of the results of one read to its readers: the column
// names once, then each row in the same values.
class CRowHandOver {
 public:
  CRowHandOver(const CDbRowReader& onRow, const CDbColumnReader& onColumns)
      : m_onRow(onRow), m_onColumns(onColumns), m_named(!onColumns) {}

  // False once the readers stopped. A reader that throws stops the read
  // too: the exception waits in RethrowRaised until the read has ended as
  // a stopped one, its transaction, cursor and results done with.
  bool Take(const PGresult* result) {
    try {
      return HandOver(result);
    } catch (...) {
      m_raised = std::current_exception();
      return false;
    }
  }
  void RethrowRaised() const {
    if (m_raised) std::rethrow_exception(m_raised);
  }

 private:
  bool HandOver(const PGresult* result) {
    const int columnCount = PQnfields(result);
    if (!m_named) {
      std::vector<std::string> names;
      for (int c = 0; c < columnCount; ++c) names.push_back(PQfname(result, c));
      m_named = true;
      if (!m_onColumns(names)) return false;
    }
    if (m_types.empty()) {
      for (int c = 0; c < columnCount; ++c) m_types.push_back(PQftype(result, c));
      m_current.resize(static_cast<size_t>(columnCount));
    }
    for (int r = 0; r < PQntuples(result); ++r) {
      for (int c = 0; c < columnCount; ++c) ReadValue(result, r, c, m_types[c], &m_current[c]);
      if (!m_onRow(m_current)) return false;
    }
    return true;
  }

  const CDbRowReader& m_onRow;
  const CDbColumnReader& m_onColumns;
  bool m_named;
  std::vector<Oid> m_types;
  std::vector<CDbValue> m_current;
  std::exception_ptr m_raised;
};

class CPgSession : public IDbSession {
 public:
  explicit CPgSession(PGconn* conn) : m_conn(conn), m_cancel(PQgetCancel(conn)) {
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    g_openSessions.insert(this);
  }
  ~CPgSession() override {
    {
      std::lock_guard<std::mutex> lock(g_sessionsMutex);
      g_openSessions.erase(this);
    }
    PQfreeCancel(m_cancel);
    PQfinish(m_conn);
  }
  CPgSession(const CPgSession&) = delete;
  CPgSession& operator=(const CPgSession&) = delete;

  bool Execute(const std::string& sql, const CDbParams& args, int64_t* affected, CDbRowSet* rows,
               CDbError* error) override {
    int64_t total = 0;
    if (affected != nullptr) *affected = 0;
    if (args.empty()) {
      if (!RunText(sql, &total, rows, error)) return false;
      if (affected != nullptr) *affected = total;
      return true;
    }
    std::vector<CSqlStatement> statements;
    std::string problem;
    if (!PrepareStatements(sql, SqlFlavor::kPostgres, args.size(), &statements, &problem)) {
      *error = MakeWrapperError(kPostgresErrorSource, kDbErrArguments, problem);
      return false;
    }
    for (const CSqlStatement& statement : statements) {
      CDbParams own;
      for (int index : statement.argIndexes) own.push_back(args[index]);
      if (!RunWithArguments(statement.text, own, &total, rows, error)) return false;
      if (affected != nullptr) *affected = total;
    }
    return true;
  }

  bool ForEachRow(const std::string& sql, const CDbParams& args, const CDbRowReader& onRow,
                  CDbError* error, const CDbColumnReader& onColumns) override {
    CSqlStatement statement;
    std::string problem;
    if (!PrepareOneStatement(sql, SqlFlavor::kPostgres, args.size(), &statement, &problem)) {
      *error = MakeWrapperError(kPostgresErrorSource, kDbErrArguments, problem);
      return false;
    }
    CDbParams own;
    for (int index : statement.argIndexes) own.push_back(args[index]);
    return ReadRows(statement.text, own, onRow, onColumns, error);
  }

  bool ForEachProcedureRow(const std::string& name, const CDbParams& args,
                           const CDbRowReader& onRow, CDbError* error,
                           const CDbColumnReader& onColumns) override {
    std::string sql;
    if (!ProcedureQuery(name, args.size(), &sql, error)) return false;
    return ReadRows(sql, args, onRow, onColumns, error);
  }

  bool RunProcedure(const std::string& name, const CDbParams& args, int64_t* affected,
                    CDbRowSet* rows, CDbError* error) override {
    if (affected != nullptr) *affected = 0;
    std::string sql;
    if (rows != nullptr) {
      if (!ProcedureQuery(name, args.size(), &sql, error)) return false;
    } else if (!ProcedureCall(name, args.size(), &sql, error)) {
      return false;
    }
    int64_t total = 0;
    if (!RunWithArguments(sql, args, &total, rows, error)) return false;
    if (affected != nullptr) *affected = total;
    return true;
  }

  bool Begin(CDbError* error) override { return RunText("BEGIN", nullptr, nullptr, error); }
  bool Commit(CDbError* error) override { return RunText("COMMIT", nullptr, nullptr, error); }
  bool Rollback(CDbError* error) override { return RunText("ROLLBACK", nullptr, nullptr, error); }

  bool PrimaryKey(const std::string& table, std::vector<std::string>* columns,
                  CDbError* error) override {
    CDbRowSet found;
    const char* sql =
        "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
        "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = to_regclass($1) AND i.indisprimary "
        "ORDER BY array_position(i.indkey::int2[], a.attnum)";
    // to_regclass reads the name as a statement would: quoted stays exact,
    // plain folds to lower case.
    int64_t ignored = 0;
    if (!RunWithArguments(sql, {table}, &ignored, &found, error)) return false;
    columns->clear();
    for (const auto& row : found.rows) columns->push_back(row[0].AsText());
    return true;
  }

  std::string NullSafeEquals(const std::string& a, const std::string& b) const override {
    return a + " IS NOT DISTINCT FROM " + b;
  }

  // The server ends each statement by the deadline by itself too, so one
  // whose client has gone does not run on.
  bool SetDeadline(Clock::time_point deadline, CDbError* error) override {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const long long milliseconds = std::max<long long>(left.count(), 1);
    if (!RunText("SET statement_timeout = " + std::to_string(milliseconds), nullptr, nullptr, error)) {
      return false;
    }
    m_deadline = deadline;
    return true;
  }

  // CancelOpenStatements: from another thread, under g_sessionsMutex.
  void CancelForEnd() {
    m_programEnding = true;
    if (m_cancel != nullptr) SendCancel(m_cancel);
  }

 private:
  // "SELECT * FROM name($1, ...)": the rows of a procedure; "CALL name(...)"
  // runs one for its effect. The name goes unquoted, so it folds to lower
  // case as in any statement.
  static bool ProcedureQuery(const std::string& name, size_t argCount, std::string* sql,
                             CDbError* error) {
    return ProcedureText("SELECT * FROM ", name, argCount, sql, error);
  }
  static bool ProcedureCall(const std::string& name, size_t argCount, std::string* sql,
                            CDbError* error) {
    return ProcedureText("CALL ", name, argCount, sql, error);
  }
  static bool ProcedureText(const char* verb, const std::string& name, size_t argCount,
                            std::string* sql, CDbError* error) {
    if (!IsPlainName(name)) {
      *error =
          MakeWrapperError(kPostgresErrorSource, kDbErrArguments, "not a procedure name: " + name);
      return false;
    }
    *sql = verb + name + "(";
    for (size_t k = 0; k < argCount; ++k) {
      *sql += (k == 0 ? "$" : ", $") + std::to_string(k + 1);
    }
    *sql += ")";
    return true;
  }

  // Reads `sql` (with $n placeholders) and hands its rows to the readers. A
  // query goes through a cursor, a batch of rows to a result: a result per
  // row (libpq's single-row mode) cost more than the server took to read
  // the row, and the whole result at once would hold every row of a large
  // table. Outside a transaction the cursor gets one of its own; inside the
  // caller's it lives in that one. Other statements that give rows (SHOW)
  // come a row to a result.
  bool ReadRows(const std::string& sql, const CDbParams& args, const CDbRowReader& onRow,
                const CDbColumnReader& onColumns, CDbError* error) {
    CRowHandOver handOver(onRow, onColumns);
    const bool read = IsCursorQuery(sql) ? ReadThroughCursor(sql, args, handOver, error)
                                         : ReadRowByRow(sql, args, handOver, error);
    handOver.RethrowRaised();
    return read;
  }

  bool ReadThroughCursor(const std::string& sql, const CDbParams& args, CRowHandOver& handOver,
                         CDbError* error) {
    const bool ownTransaction = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    if (ownTransaction && !RunText("BEGIN", nullptr, nullptr, error)) return false;
    int64_t ignored = 0;
    bool ok = RunWithArguments("DECLARE velmora_rows NO SCROLL CURSOR FOR " + sql, args, &ignored,
                               nullptr, error);
    static const std::string fetch =
        "FETCH FORWARD " + std::to_string(kRowsPerFetch) + " FROM velmora_rows";
    while (ok) {
      CResultPtr result;
      if (!RunForLastResult(fetch, nullptr, &result, error)) {
        ok = false;
      } else if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        *error = ResultError(m_conn, result.get());
        ok = false;
      } else if (!handOver.Take(result.get()) || PQntuples(result.get()) < kRowsPerFetch) {
        break;
      }
    }
    // A failure has ended the caller's transaction; the own one ends here
    // either way, and the cursor with it.
    CDbError closing;
    if (ownTransaction) {
      return RunText(ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, ok ? error : &closing) && ok;
    }
    return ok && RunText("CLOSE velmora_rows", nullptr, nullptr, error);
  }

  bool ReadRowByRow(const std::string& sql, const CDbParams& args, CRowHandOver& handOver,
                    CDbError* error) {
    if (!BeginStatement(error)) return false;
    CArgumentTexts texts(args);
    if (PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(args.size()), nullptr,
                          texts.Values(), nullptr, nullptr, 0) == 0) {
      *error = ConnectionError(m_conn);
      return false;
    }
    PQsetSingleRowMode(m_conn);
    // Every result is taken off the connection, so it is free for the next
    // statement; once the readers stop, the rows still coming are dropped.
    bool ok = true;
    bool reading = true;
    while (PGresult* raw = NextResult()) {
      CResultPtr result(raw);
      const ExecStatusType status = PQresultStatus(raw);
      if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
        if (ok && reading) reading = handOver.Take(raw);
      } else if (ok && status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY) {
        *error = ResultError(m_conn, raw);
        ok = false;
      }
    }
    return EndStatement(ok, error);
  }

  // Takes one result apart: the rows it carries and the rows it changed.
  bool TakeResult(const PGresult* result, int64_t* total, CDbRowSet* rows, CDbError* error) {
    switch (PQresultStatus(result)) {
      case PGRES_COMMAND_OK:
      case PGRES_TUPLES_OK:
        break;
      case PGRES_EMPTY_QUERY:
        return true;
      default:
        *error = ResultError(m_conn, result);
        return false;
    }
    if (total != nullptr && IsChangeCommand(PQcmdStatus(const_cast<PGresult*>(result)))) {
      *total += std::strtoll(PQcmdTuples(const_cast<PGresult*>(result)), nullptr, 10);
    }
    const int columnCount = PQnfields(result);
    if (rows == nullptr || columnCount == 0) return true;
    CDbRowSet set;
    std::vector<Oid> types;
    for (int c = 0; c < columnCount; ++c) {
      set.columns.push_back(PQfname(result, c));
      types.push_back(PQftype(result, c));
    }
    const int rowCount = PQntuples(result);
    set.rows.reserve(static_cast<size_t>(rowCount));
    for (int r = 0; r < rowCount; ++r) {
      std::vector<CDbValue> row(static_cast<size_t>(columnCount));
      for (int c = 0; c < columnCount; ++c) ReadValue(result, r, c, types[c], &row[c]);
      set.rows.push_back(std::move(row));
    }
    *rows = std::move(set);
    return true;
  }

  // A text without arguments goes to the server whole; the server runs its
  // statements in order and answers each with a result of its own.
  bool RunText(const std::string& sql, int64_t* total, CDbRowSet* rows, CDbError* error) {
    if (!BeginStatement(error)) return false;
    if (PQsendQuery(m_conn, sql.c_str()) == 0) {
      *error = ConnectionError(m_conn);
      return false;
    }
    bool ok = true;
    while (PGresult* raw = NextResult()) {
      CResultPtr result(raw);
      CDbError problem;
      if (ok && !TakeResult(raw, total, rows, &problem)) {
        *error = problem;
        ok = false;  // the rest of the results are drained, not read
      }
    }
    return EndStatement(ok, error);
  }

  bool RunWithArguments(const std::string& sql, const CDbParams& args, int64_t* total,
                        CDbRowSet* rows, CDbError* error) {
    CResultPtr result;
    if (!RunForLastResult(sql, &args, &result, error)) return false;
    return TakeResult(result.get(), total, rows, error);
  }

  // Sends one statement (with `args` when given) and keeps its last result,
  // as PQexec would, without blocking past the deadline. False with *error
  // when there is none to keep.
  bool RunForLastResult(const std::string& sql, const CDbParams* args, CResultPtr* last,
                        CDbError* error) {
    if (!BeginStatement(error)) return false;
    const CArgumentTexts texts(args != nullptr ? *args : CDbParams{});
    const int sent = args != nullptr
                         ? PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(args->size()), nullptr,
                                             texts.Values(), nullptr, nullptr, 0)
                         : PQsendQuery(m_conn, sql.c_str());
    if (sent == 0) {
      *error = ConnectionError(m_conn);
      return false;
    }
    while (PGresult* raw = NextResult()) last->reset(raw);
    if (!EndStatement(true, error)) return false;
    if (*last == nullptr) {
      *error = ConnectionError(m_conn);
      return false;
    }
    return true;
  }

  // Whether a statement may begin: not once the program ends, not on a
  // connection given up, not after the deadline.
  bool BeginStatement(CDbError* error) {
    m_timedOut = false;
    if (m_programEnding.load()) {
      *error = MakeWrapperError(kPostgresErrorSource, kDbErrProgramEnding, "no statement begins now");
      return false;
    }
    if (m_givenUp || (m_deadline.has_value() && Clock::now() >= *m_deadline)) {
      *error = MakeWrapperError(kPostgresErrorSource, kDbErrTimedOut, "the deadline has passed");
      return false;
    }
    return true;
  }

  // The statement's outcome: a deadline that passed while it ran is what
  // ended it, whatever the server's answer to the cancel says.
  bool EndStatement(bool ok, CDbError* error) {
    if (m_timedOut || m_givenUp) {
      *error = MakeWrapperError(kPostgresErrorSource, kDbErrTimedOut,
                                m_givenUp ? "the server did not answer the cancel" : "the statement was cancelled");
      return false;
    }
    if (ok && PQstatus(m_conn) != CONNECTION_OK) {
      *error = ConnectionError(m_conn);
      return false;
    }
    return ok;
  }

  // The next result of the statement under way, or null when it has no
  // more (or the server did not answer by the deadline and its cancel).
  PGresult* NextResult() { return AwaitResult() ? PQgetResult(m_conn) : nullptr; }

  // Waits on the socket until a result can be taken without blocking. At
  // the deadline the statement is cancelled, and its answer awaited for a
  // little longer; a server that does not give it loses the connection.
  bool AwaitResult() {
    if (m_givenUp) return false;
    std::optional<Clock::time_point> until = m_deadline;
    while (PQisBusy(m_conn) != 0) {
      int waitMs = -1;
      if (until.has_value()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
        if (left.count() <= 0) {
          if (m_timedOut) {
            m_givenUp = true;
            return false;
          }
          m_timedOut = true;
          if (m_cancel != nullptr) SendCancel(m_cancel);
          until = Clock::now() + kCancelAnswerWait;
          continue;
        }
        waitMs = static_cast<int>(std::min<long long>(left.count(), 60000));
      }
      pollfd entry{PQsocket(m_conn), POLLIN, 0};
      const int ready = poll(&entry, 1, waitMs);
      if (ready < 0 && errno != EINTR) return true;  // PQgetResult reports the broken socket
      // A connection that broke makes PQgetResult answer at once.
      if (ready > 0 && PQconsumeInput(m_conn) == 0) return true;
    }
    return true;
  }

  PGconn* m_conn;
  PGcancel* m_cancel;  // null when libpq could not make one
  std::optional<Clock::time_point> m_deadline;
  bool m_timedOut = false;  // the statement under way was cancelled at the deadline
  bool m_givenUp = false;   // the server answered neither the statement nor its cancel
  std::atomic<bool> m_programEnding{false};  // CancelOpenStatements ended this session's work
};

void IgnoreNotice(void*, const char*) {}

}  // namespace

void CancelOpenStatements() {
  std::lock_guard<std::mutex> lock(g_sessionsMutex);
  for (CPgSession* session : g_openSessions) session->CancelForEnd();
}

std::unique_ptr<IDbSession> OpenPgSession(const std::string& connectionString,
                                          const std::string& user, const std::string& password,
                                          CDbError* error) {
  // libpq's own complaint about a malformed string quotes a piece of it,
  // which may be part of a password: a malformed string gets a fixed text.
  char* parseError = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(connectionString.c_str(), &parseError);
  if (parsed == nullptr) {
    if (parseError != nullptr) PQfreemem(parseError);
    error->source = kPostgresErrorSource;
    error->code = -1;
    error->message = "invalid connection string";
    error->description = "the connection string cannot be read";
    return nullptr;
  }
  PQconninfoFree(parsed);

  // Later entries win: the caller's string may set its own timeout, while
  // texts are always exchanged in UTF-8.
  // The program's name tells its backends apart in pg_stat_activity (and
  // in what velmora-db upgrade says of a lock it waited for).
  std::vector<const char*> keys = {"connect_timeout", "fallback_application_name", "dbname"};
  std::vector<const char*> values = {"10", program_invocation_short_name, connectionString.c_str()};
  if (!user.empty()) {
    keys.push_back("user");
    values.push_back(user.c_str());
  }
  if (!password.empty()) {
    keys.push_back("password");
    values.push_back(password.c_str());
  }
  keys.push_back("client_encoding");
  values.push_back("UTF8");
  keys.push_back(nullptr);
  values.push_back(nullptr);

  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
    *error = ConnectionError(conn);
    PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  auto session = std::make_unique<CPgSession>(conn);
  if (!session->Execute("SET datestyle TO 'ISO, YMD'", {}, nullptr, nullptr, error)) {
    return nullptr;
  }
  return session;
}

}  // namespace velmora
