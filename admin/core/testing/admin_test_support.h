// Test support for the administration: a machine root of the test's own with
// the templates and a real database, and a control block that stands for the
// web host and records the answer. Tests only.
#ifndef VELMORA_ADMIN_CORE_TESTING_ADMIN_TEST_SUPPORT_H_
#define VELMORA_ADMIN_CORE_TESTING_ADMIN_TEST_SUPPORT_H_

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/extension.h"
#include "shared/db/ado_connection.h"
#include "shared/db/db_value.h"
#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"
#include "tests/support/db_test_provider.h"

namespace velmora::admin_testing {

// The source tree (VELMORA_SOURCE_DIR); fails the test when it is not set.
std::string SourceDir();

// A fresh machine root: web/ holds a copy of the source tree's templates/,
// and a new database with the seed rows is made by velmora-db's creation
// code: for SQLite data/velmora.db, which the administration's defaults name
// (the settings store stays empty); for PostgreSQL a new database on the
// test run's throwaway cluster, named in the store's Connection key, copied
// from a template database the creation code built once for the run.
// VELMORA_ROOT names the root until the object is destroyed. The database
// scripts are the source tree's db/, or those of `scriptsDir` (the same
// folders) when it is given.
class CAdminTestRoot {
 public:
  explicit CAdminTestRoot(int dbKind = DB_KIND_SQLITE, const std::string& scriptsDir = {});
  ~CAdminTestRoot();
  CAdminTestRoot(const CAdminTestRoot&) = delete;
  CAdminTestRoot& operator=(const CAdminTestRoot&) = delete;

  const std::string& Root() const { return m_root; }
  std::string WebDir() const { return m_root + "/web"; }
  const std::string& Provider() const { return m_provider; }
  const std::string& ConnectionString() const { return m_connectionString; }

  // Runs statements on the database; fails the test when they fail.
  void Execute(const std::string& sql, const CDbParams& args = {});
  // The first value of a query; a NULL value when there is no row.
  CDbValue QueryValue(const std::string& sql, const CDbParams& args = {});
  // Writes a file below web/ (a template of the test's own).
  void WriteWebFile(const std::string& relativePath, std::string_view text);
  // Points the settings at a database of this provider that cannot be
  // reached (a missing file, a server socket folder that does not exist).
  void PointAtUnreachableDatabase();

 private:
  // The connection Execute and QueryValue run on: the kept one on the
  // server database, else a new one that *opened then owns; null when it
  // cannot open.
  CAdoConnection* OwnConnection(std::unique_ptr<CAdoConnection>* opened);

  std::string m_root;
  std::string m_provider;
  std::string m_connectionString;
  // On the server database every connection starts a server process, which
  // costs more than most statements a test runs: the test's own statements
  // share one, kept until the root closes. A database file is opened anew
  // for each, as cheap as it is.
  std::unique_ptr<CAdoConnection> m_serverConnection;
};

// One request as the web host hands it to an extension; records what the
// extension answers.
class CFakeRequest : public CExtensionControlBlock {
 public:
  // `query`: the text after "?" of the address. SCRIPT_NAME is "/admin.dll",
  // Sec-Fetch-Site is "same-origin" (a page of the administration asked)
  // and APPL_PHYSICAL_PATH is not given (so templates come from WWWDir)
  // unless set in `variables`; a `body` is an url-encoded form.
  explicit CFakeRequest(std::string query, uint32_t connId = 1, std::string method = "GET",
                        std::string body = {});

  std::map<std::string, std::string> variables;  // server variables by name

  std::optional<std::string> GetServerVariable(std::string_view name) const override;
  bool SendResponseHeader(std::string_view status, std::string_view headerLines) override;
  bool SendRedirect(std::string_view url, std::string_view headerLines) override;
  bool WriteClient(std::string_view data) override;

  // The value of the first header line named `name`, if any.
  std::optional<std::string> Header(std::string_view name) const;

  // Lets the extension answer later, from another thread (BeginDeferred);
  // WaitUntilDone then waits for that answer to end.
  bool deferrable = false;
  bool BeginDeferred() override { return deferrable; }
  void DoneWithSession(uint32_t status) override;
  void WaitUntilDone();

  bool headerSent = false;
  std::string status;   // "200 OK", "302 Redirect", ...
  std::string headers;  // the header lines, each ending "\r\n"
  std::string body;

 private:
  std::mutex m_doneMutex;
  std::condition_variable m_doneChanged;
  bool m_done = false;  // a deferred answer ended
};

}  // namespace velmora::admin_testing

#endif  // VELMORA_ADMIN_CORE_TESTING_ADMIN_TEST_SUPPORT_H_
