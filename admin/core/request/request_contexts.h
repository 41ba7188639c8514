// CRequestContexts: the context of every running administration command,
// and what each command needs of it: its database connection, its caller,
// the extension's address and the AdWizard flag. The command frame begins
// the context and the runner hands it on with the request to the command's
// workers, page parts, rights rules and the rights they ask
// (admin_request.h).
//
// Threading: the web host may call into the extension on several threads,
// but every command runs inside the command lock (command_frame.h), so one
// command runs at a time. m_strScriptUrl is guarded by that lock; the
// context map by its own, taken inside.
#ifndef VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXTS_H_
#define VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXTS_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "admin/core/request/admin_settings.h"
#include "admin/core/request/connection_pool.h"
#include "admin/core/request/request_context.h"
#include "platform/web/command_table.h"
#include "shared/db/ado_recordset.h"

namespace velmora {

class CRequestContexts {
 public:
  // `settings` must outlive the object; the connections are its own.
  explicit CRequestContexts(const CAdminSettings& settings) : m_settings(settings) {}
  CRequestContexts(const CRequestContexts&) = delete;
  CRequestContexts& operator=(const CRequestContexts&) = delete;

  // Creates the command's context: takes its database connection from the
  // pool (a failed open is logged by the connection and the command goes on
  // without it), finds the caller, reads the AdWizard cookie ("On" exactly)
  // and sets the extension's address from SCRIPT_NAME
  // ("<ImageSource>/Admin.dll" when the host gives none). The context lives
  // until End; its connection is never null.
  CRequestContext& Begin(CHttpServerContext* pCtxt);
  // Removes the context, gives its connection back to the pool and frees it.
  void End(CHttpServerContext* pCtxt);
  // The running command's context; nullptr outside Begin..End.
  CRequestContext* Find(CHttpServerContext* pCtxt) const;
  // When the running command's calls to the service end; outside
  // Begin..End, AdminServiceCallSeconds from now.
  std::chrono::steady_clock::time_point ServiceDeadline(CHttpServerContext* pCtxt) const;
  // How many commands hold a context now (one at most while the command lock
  // is held).
  size_t Count() const { return m_mapContexts.Size(); }

  // The extension's address, the base of every link, form action and
  // redirect; set by Begin, already safe to place in a page.
  const std::string& ScriptUrl() const { return m_strScriptUrl; }

  // Runs one statement on the command's connection. *recordsAffected is -1
  // after a failure (the connection logs it); without a context nothing runs
  // and *recordsAffected is left as it was.
  bool ExecuteSql(CHttpServerContext* pCtxt, const std::string& sql, int32_t* recordsAffected,
                  int32_t options = adCmdText);
  // The same with bound "?" arguments: the form for any value from outside.
  bool ExecuteSql(CHttpServerContext* pCtxt, const std::string& sql, const CDbParams& args,
                  int32_t* recordsAffected);

  const CAdminSettings& Settings() const { return m_settings; }
  // The database connections kept between requests.
  CConnectionPool& Connections() { return m_connections; }
  const CConnectionPool& Connections() const { return m_connections; }

 private:
  // The caller: REMOTE_USER "HOST\name" names the login `name` when HOST is
  // this machine's host name (exactly) and the login exists; everybody else
  // is the login of the session cookie, or LOGIN_ID_NONE.
  int32_t FindCaller(CHttpServerContext* pCtxt, CAdoConnection* connection) const;

  const CAdminSettings& m_settings;
  CConnectionPool m_connections;
  CContextMap m_mapContexts;
  std::string m_strScriptUrl;  // guarded by the command lock
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXTS_H_
