/*
 * Wraps one database session, PostgreSQL or SQLite chosen by the provider, behind a connection
 * object. SetProvider and SetMode take effect only before Open. The Execute variants and
 * ExecuteProcedure all run through RunCommand. Each failure goes through Fail, which stores the
 * error as m_lastError and logs it, and SessionOrFail turns a call on a closed connection into
 * such a failure. m_bInTransaction follows Begin, Commit and Rollback so that Close can undo an
 * open transaction. The collation answer of OrdersBuiltTextByBytes is cached until Close.
 */
#include "shared/db/ado_connection.h"

#include <algorithm>
#include <limits>

#include "platform/root/machine_root.h"
#include "platform/text/ascii_text.h"
#include "shared/db/sql_date.h"
#include "shared/db/sql_text.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// The source named in errors this wrapper raises itself, not the session.
constexpr const char* kConnectionErrorSource = "CAdoConnection";

// Row counts above the 32-bit range are capped, for example 3,000,000,000 becomes 2,147,483,647;
// negative counts pass unchanged.
int32_t ClampCount(int64_t count) {
  return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Only an exact "PostgreSQL", in any case, selects that server; any name containing "SQLITE"
// selects SQLite.
int ProviderKind(const std::string& provider) {
  const std::string upper = ToUpperAscii(provider);
  if (upper == "POSTGRESQL") return DB_KIND_POSTGRESQL;
  if (upper.find("SQLITE") != std::string::npos) return DB_KIND_SQLITE;
  return DB_KIND_OTHER;
}

std::string ResolveSqlitePath(const std::string& connectionString) {
  // Only the bare name "velmora.db", in any case, moves into the machine root's data folder; any
  // other text is used as the path itself.
  if (EqualsNoCase(connectionString, "velmora.db")) return MachineRootPath("data") + "/velmora.db";
  return connectionString;
}

// SQLite is the default, so Open works without a SetProvider call.
CAdoConnection::CAdoConnection() : m_nDbKind(DB_KIND_SQLITE) {}

CAdoConnection::~CAdoConnection() { Close(); }

bool CAdoConnection::SetProvider(const std::string& provider) {
  if (m_bOpen) return false;
  const int kind = ProviderKind(provider);
  m_nDbKind = kind;
  // The kind is stored even when the provider is rejected; the flag is what stops Open.
  m_bProviderRejected = kind == DB_KIND_OTHER;
  if (m_bProviderRejected) {
    DumpError(
        MakeWrapperError(kConnectionErrorSource, kDbErrUnknownProvider, "Provider: " + provider));
    return false;
  }
  return true;
}

bool CAdoConnection::SetMode(ConnectModeEnum mode) {
  if (m_bOpen) return false;
  m_nMode = mode;
  return true;
}

bool CAdoConnection::Open(const std::string& connectionString, const std::string& user,
                          const std::string& password, int32_t /*options*/) {
  // A second Open keeps the existing session and ignores the new arguments.
  if (m_bOpen) return true;
  if (m_bProviderRejected) return false;  // reported when it was set
  CDbError error;
  if (m_nDbKind == DB_KIND_POSTGRESQL) {
    m_session = OpenPgSession(connectionString, user, password, &error);
  } else {
    const std::string path = ResolveSqlitePath(connectionString);
    // Read-only mode reaches only SQLite; the PostgreSQL session is opened the same way in every
    // mode.
    m_session = OpenSqliteSession(path, &error, m_nMode == adModeRead);
  }
  if (m_session == nullptr) return Fail(error);
  m_bOpen = true;
  m_bInTransaction = false;
  return true;
}

void CAdoConnection::Close() {
  // Cleared before the open check, so a later Open to another database asks about the collation
  // again.
  m_builtTextByBytes.reset();
  if (!m_bOpen) return;
  // A transaction nobody committed is undone explicitly, so the file
  // database is never left locked by a half-finished write.
  if (m_bInTransaction) RollbackTrans();
  m_session.reset();
  m_bOpen = false;
}

bool CAdoConnection::Execute(const std::string& commandText, int32_t* recordsAffected,
                             int32_t options) {
  // Stays -1 unless the command succeeds.
  if (recordsAffected != nullptr) *recordsAffected = -1;
  // Negative options count as "unknown"; otherwise the no-records bit is stripped to leave the
  // command type.
  const int32_t type = options < 0 ? adCmdUnknown : (options & ~adExecuteNoRecords);
  if (type == adCmdStoredProc || type == adCmdUnknown) {
    std::string name;
    CDbParams args;
    if (ParseProcedureCall(commandText, &name, &args)) {
      return RunCommand(name, args, true, recordsAffected);
    }
    if (type == adCmdStoredProc) {
      // A closed connection is reported as closed rather than as a malformed call.
      if (SessionOrFail("Execute") == nullptr) return false;
      return Fail(MakeWrapperError(kConnectionErrorSource, kDbErrArguments,
                                   "not a procedure call: " + commandText));
    }
  }
  // Text that is no procedure call runs as plain SQL with no parameters.
  return RunCommand(commandText, {}, false, recordsAffected);
}

bool CAdoConnection::Execute(const std::string& commandText, const CDbParams& args,
                             int32_t* recordsAffected) {
  if (recordsAffected != nullptr) *recordsAffected = -1;
  return RunCommand(commandText, args, false, recordsAffected);
}

bool CAdoConnection::ExecuteProcedure(const std::string& name, const CDbParams& args,
                                      int32_t* recordsAffected) {
  if (recordsAffected != nullptr) *recordsAffected = -1;
  return RunCommand(name, args, true, recordsAffected);
}

bool CAdoConnection::OrdersBuiltTextByBytes() {
  if (!m_bOpen) return false;
  if (m_builtTextByBytes.has_value()) return *m_builtTextByBytes;
  if (m_nDbKind != DB_KIND_POSTGRESQL) {
    // An expression's text compares with BINARY, whatever its columns' own
    // collations are.
    m_builtTextByBytes = true;
    return true;
  }
  // The collation provider is read through the row's JSON form, so that a
  // server from before it had one (the C library's then) answers too. The
  // C library's C.UTF-8 orders by code point, which is UTF-8's byte order.
  bool bytes = false;
  // If the query fails, nothing is cached, so the next call asks the server again.
  const bool asked = ForEachRow(
      "SELECT datcollate, COALESCE(to_jsonb(d)->>'datlocprovider', 'c') FROM pg_database d "
      "WHERE datname=current_database()",
      {}, [&](const std::vector<CDbValue>& row) {
        const std::string collation = ToUpperAscii(row[0].AsText());
        // A provider of "c" means the C library, and only its C or POSIX collations, with or
        // without UTF-8, order by bytes.
        bytes = row[1].AsText() == "c" &&
                (collation == "C" || collation == "POSIX" || collation == "C.UTF-8" || collation == "C.UTF8");
        return true;
      });
  if (!asked) return false;
  m_builtTextByBytes = bytes;
  return bytes;
}

bool CAdoConnection::ForEachRow(const std::string& sql, const CDbParams& args,
                                const CDbRowReader& onRow) {
  IDbSession* session = SessionOrFail("ForEachRow");
  if (session == nullptr) return false;
  CDbError error;
  if (session->ForEachRow(sql, args, onRow, &error)) return true;
  NoteReadFailure(error);
  return Fail(error);
}

bool CAdoConnection::SetDeadline(std::chrono::steady_clock::time_point deadline) {
  IDbSession* session = SessionOrFail("SetDeadline");
  if (session == nullptr) return false;
  CDbError error;
  // On failure the error is logged and false returned.
  return session->SetDeadline(deadline, &error) || Fail(error);
}

bool CAdoConnection::RunCommand(const std::string& commandText, const CDbParams& args,
                                bool procedure, int32_t* recordsAffected) {
  IDbSession* session = SessionOrFail("Execute");
  if (session == nullptr) return false;
  int64_t affected = 0;
  CDbError error;
  const bool ok = procedure ? session->RunProcedure(commandText, args, &affected, nullptr, &error)
                            : session->Execute(commandText, args, &affected, nullptr, &error);
  if (!ok) return Fail(error);
  // Only a successful run replaces the -1 the callers preset.
  if (recordsAffected != nullptr) *recordsAffected = ClampCount(affected);
  return true;
}

bool CAdoConnection::BeginTrans() {
  IDbSession* session = SessionOrFail("BeginTrans");
  if (session == nullptr) return false;
  CDbError error;
  if (!session->Begin(&error)) return Fail(error);
  m_bInTransaction = true;
  return true;
}

bool CAdoConnection::CommitTrans() {
  IDbSession* session = SessionOrFail("CommitTrans");
  if (session == nullptr) return false;
  CDbError error;
  const bool ok = session->Commit(&error);
  // A failed COMMIT ends the transaction on both servers (rolled back).
  m_bInTransaction = false;
  return ok || Fail(error);
}

bool CAdoConnection::RollbackTrans() {
  IDbSession* session = SessionOrFail("RollbackTrans");
  if (session == nullptr) return false;
  CDbError error;
  const bool ok = session->Rollback(&error);
  // The flag clears even when the rollback fails, so Close does not retry it.
  m_bInTransaction = false;
  return ok || Fail(error);
}

void CAdoConnection::DumpError(const CDbError& error) {
  m_lastError = error;
  const std::string line = FormatDbErrorLine(error);
  WriteLog(LOG_ERROR, "%s", line.c_str());
}

bool CAdoConnection::Fail(const CDbError& error) {
  DumpError(error);
  return false;
}

IDbSession* CAdoConnection::SessionOrFail(const char* operation) {
  if (m_session == nullptr) {
    // Logs the operation's name with the closed-object code; callers then see the null it returns.
    Fail(MakeWrapperError(kConnectionErrorSource, kDbErrObjectClosed, operation));
  }
  return m_session.get();
}

}  // namespace velmora
