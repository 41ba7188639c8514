#include "admin/core/testing/admin_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "admin/core/request/admin_settings.h"
#include "db/tool/db_create.h"
#include "platform/registry/registry.h"
#include "shared/db/ado_recordset.h"
#include "shared/db/sql_date.h"
#include "shared/tracking/tracking_link_key.h"
#include "tests/support/pg_test_cluster.h"

namespace velmora::admin_testing {
namespace {

namespace fs = std::filesystem;

// A new database on the test cluster, made by velmora-db's creation code
// with `options` once per run and copied from then on. The root is new, so
// the built-in login gets the default password every time. Empty (and the
// test failed) when it cannot be made.
std::string CreatePgDatabase(CCreateOptions options) {
  // The recipe holds the name and full text of each creation script in order, so it differs
  // whenever any script's text differs; the cluster receives it together with the build step.
  std::string recipe = "velmora-db create";
  for (const fs::path& path : CreationScripts(options.scriptsDir, DB_KIND_POSTGRESQL, false)) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    recipe += "\n-- " + path.filename().string() + "\n" + text.str();
  }
  // Captures `options` by reference and overwrites its connectionString with the one the cluster
  // hands in; on failure *error gets velmora-db's standard error text.
  const auto build = [&options](const std::string& connectionString, std::string* error) {
    options.connectionString = connectionString;
    std::ostringstream out;
    std::ostringstream err;
    if (CreateVelmoraDatabase(options, out, err) == kDbToolOk) return true;
    *error = "velmora-db create failed: " + err.str();
    return false;
  };
  std::string error;
  const std::string database =
      testing::SharedPgCluster().CreateDatabaseFromTemplate(recipe, build, &error);
  // A non-fatal failure, so the constructor sees the empty name and stops without writing any
  // keys.
  if (database.empty()) ADD_FAILURE() << "no test database: " << error;
  return database;
}

}  // namespace

// After the failure it returns ".", so paths built on it are relative to the working folder and
// the test runs on to its own failures.
std::string SourceDir() {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  if (source == nullptr) {
    ADD_FAILURE() << "VELMORA_SOURCE_DIR is not set";
    return ".";
  }
  return source;
}

// mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; on failure m_root
// stays empty and the destructor removes nothing.
CAdminTestRoot::CAdminTestRoot(int dbKind, const std::string& scriptsDir) {
  char pattern[] = "/tmp/admin_test_XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  m_root = made;
  fs::create_directories(m_root + "/data");
  fs::create_directories(m_root + "/log");
  // The recursive copy creates web/ itself; the throwing overload is used, so a missing templates
  // folder ends the constructor with an exception.
  fs::copy(SourceDir() + "/templates", WebDir(), fs::copy_options::recursive);
  // velmora-db reads the built-in login's password from the machine root.
  setenv("VELMORA_ROOT", m_root.c_str(), 1);
  CCreateOptions options;
  options.scriptsDir = scriptsDir.empty() ? SourceDir() + "/db" : scriptsDir;
  if (dbKind == DB_KIND_POSTGRESQL) {
    m_provider = "PostgreSQL";
    options.provider = m_provider;
    // On failure the connection string stays empty and the registry is not touched.
    const std::string database = CreatePgDatabase(options);
    if (database.empty()) return;
    m_connectionString = testing::SharedPgCluster().ConnectionString(database);
    CRegistry registry = CRegistry::ForMachineRoot();
    registry.WriteString(RegHive::kLocalMachine, kConnectionKey, "Provider", m_provider);
    registry.WriteString(RegHive::kLocalMachine, kConnectionKey, "ConnectionString",
                         m_connectionString);
    MakeInstallationKeys(registry);
    return;
  }
  // Any dbKind other than DB_KIND_POSTGRESQL takes this branch.
  m_provider = "SQLite";
  m_connectionString = m_root + "/data/velmora.db";
  options.provider = m_provider;
  options.connectionString = m_connectionString;
  std::ostringstream out;
  std::ostringstream err;
  // The SQLite file is created anew for each root, with no template; a failure is non-fatal and
  // the installation keys are still written.
  if (CreateVelmoraDatabase(options, out, err) != kDbToolOk) {
    ADD_FAILURE() << "velmora-db create failed: " << err.str();
  }
  // The keys as setup makes them: the extension only reads them.
  CRegistry registry = CRegistry::ForMachineRoot();
  MakeInstallationKeys(registry);
}

// The error_code overload keeps remove_all from throwing out of the destructor; VELMORA_ROOT is
// removed, not restored to any earlier value.
CAdminTestRoot::~CAdminTestRoot() {
  unsetenv("VELMORA_ROOT");
  std::error_code ignored;
  if (!m_root.empty()) fs::remove_all(m_root, ignored);
}

// A PostgreSQL connection moves into m_serverConnection and is returned by every later call.
// Otherwise it moves into *opened, which lives in the caller's scope, so it closes when the caller
// returns. If opening fails, nothing is kept and the next call tries again.
CAdoConnection* CAdminTestRoot::OwnConnection(std::unique_ptr<CAdoConnection>* opened) {
  if (m_serverConnection != nullptr) return m_serverConnection.get();
  auto connection = std::make_unique<CAdoConnection>();
  if (!connection->SetProvider(m_provider) || !connection->Open(m_connectionString)) return nullptr;
  std::unique_ptr<CAdoConnection>& holder = connection->Dialect().IsPostgres() ? m_serverConnection : *opened;
  holder = std::move(connection);
  return holder.get();
}

void CAdminTestRoot::Execute(const std::string& sql, const CDbParams& args) {
  std::unique_ptr<CAdoConnection> opened;
  CAdoConnection* connection = OwnConnection(&opened);
  // ASSERT returns only from Execute, so the calling test goes on after the failure is recorded.
  ASSERT_NE(connection, nullptr) << "cannot open " << m_connectionString;
  int32_t affected = 0;
  // The affected-row count is asked for but never checked.
  ASSERT_TRUE(connection->Execute(sql, args, &affected)) << sql;
}

CDbValue CAdminTestRoot::QueryValue(const std::string& sql, const CDbParams& args) {
  std::unique_ptr<CAdoConnection> opened;
  CAdoConnection* connection = OwnConnection(&opened);
  CDbValue value;
  // A connection that cannot open gives the same default value as a query with no row.
  if (connection == nullptr) return value;
  CAdoRecordset recordset(connection);
  // Only column 0 of the first row is read; further rows and columns are ignored.
  if (recordset.Open(sql, args, connection, adOpenForwardOnly, adLockReadOnly) && !recordset.IsEOF()) {
    recordset.GetFieldValue(0, &value);
  }
  return value;
}

void CAdminTestRoot::PointAtUnreachableDatabase() {
  // For PostgreSQL a socket folder under the root that is never created; for SQLite a file in a
  // missing folder. Only ConnectionString is rewritten; Provider keeps its value.
  const std::string unreachable = m_provider == "PostgreSQL" ? "host=" + m_root + "/no-server dbname=velmora"
                                                             : m_root + "/missing/velmora.db";
  CRegistry(m_root + "/registry").WriteString(RegHive::kLocalMachine, kConnectionKey, "ConnectionString", unreachable);
}

void CAdminTestRoot::WriteWebFile(const std::string& relativePath, std::string_view text) {
  const fs::path path = WebDir() + "/" + relativePath;
  // Creates any folders the relative path names, e.g. "mail/t.htm" makes web/mail first; binary
  // mode writes the text byte for byte.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

CFakeRequest::CFakeRequest(std::string query, uint32_t connId, std::string method, std::string body) {
  m_connId = connId;
  m_method = std::move(method);
  m_queryString = std::move(query);
  m_body = std::move(body);
  // A body comes as the administration's forms send it.
  if (!m_body.empty()) m_contentType = "application/x-www-form-urlencoded";
  variables["SCRIPT_NAME"] = "/admin.dll";
  // Asked from the administration's own pages, as a browser says it; a
  // write by GET runs only then.
  variables["HTTP_SEC_FETCH_SITE"] = "same-origin";
}

std::optional<std::string> CFakeRequest::GetServerVariable(std::string_view name) const {
  const auto found = variables.find(std::string(name));
  if (found == variables.end()) return std::nullopt;
  return found->second;
}

// Only the first call records anything; later calls return false, so a WriteClient after
// SendRedirect keeps "302 Redirect".
bool CFakeRequest::SendResponseHeader(std::string_view statusLine, std::string_view headerLines) {
  if (headerSent) return false;
  headerSent = true;
  status = statusLine;
  headers = headerLines;
  return true;
}

bool CFakeRequest::SendRedirect(std::string_view url, std::string_view headerLines) {
  // Location follows the caller's lines, which must already end in "\r\n"; url "/admin.dll?Order"
  // with no lines gives headers "Location: /admin.dll?Order\r\n".
  return SendResponseHeader("302 Redirect", std::string(headerLines) + "Location: " + std::string(url) + "\r\n");
}

bool CFakeRequest::WriteClient(std::string_view data) {
  // Writing before any header implies "200 OK" with no header lines.
  if (!headerSent) SendResponseHeader("200 OK", "");
  body.append(data);
  return true;
}

void CFakeRequest::DoneWithSession(uint32_t /*status*/) {
  // The flag is set under the mutex so that the waiter's check and the notify cannot miss each
  // other.
  std::lock_guard<std::mutex> lock(m_doneMutex);
  m_done = true;
  m_doneChanged.notify_all();
}

void CFakeRequest::WaitUntilDone() {
  std::unique_lock<std::mutex> lock(m_doneMutex);
  // The predicate also returns at once when the answer ended before the wait began; it blocks
  // forever if DoneWithSession is never called.
  m_doneChanged.wait(lock, [this] { return m_done; });
}

std::optional<std::string> CFakeRequest::Header(std::string_view name) const {
  const std::string prefix = std::string(name) + ": ";
  size_t pos = 0;
  while (pos < headers.size()) {
    const size_t end = headers.find("\r\n", pos);
    const std::string line = headers.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // Case-sensitive and first match wins. For headers "Location: /a\r\nX: 1\r\n", Header("X")
    // skips "Location: /a", moves pos to 14 and returns "1".
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return std::nullopt;
}

}  // namespace velmora::admin_testing
