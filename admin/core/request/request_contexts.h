// CRequestContexts: begins and ends the context of each administration
// command (request_context.h): its database connection from the pool kept
// between requests, its caller, the extension's address and the AdWizard
// flag. The command frame owns the context it begins and the runner hands
// it on with the request to the command's workers, page parts, rights rules
// and the rights they ask (admin_request.h).
//
// Threading: the web host may call into the extension on several threads;
// Begin and End keep no state of a command, and the pool guards itself.
#ifndef VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXTS_H_
#define VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXTS_H_

#include <cstdint>

#include "admin/core/request/admin_settings.h"
#include "admin/core/request/connection_pool.h"
#include "admin/core/request/request_context.h"
#include "platform/web/command_table.h"

namespace velmora {

class CRequestContexts {
 public:
  // `settings` must outlive the object; the connections are its own.
  explicit CRequestContexts(const CAdminSettings& settings) : m_settings(settings) {}
  CRequestContexts(const CRequestContexts&) = delete;
  CRequestContexts& operator=(const CRequestContexts&) = delete;

  // The command's context: its database connection from the pool (a failed
  // open is logged by the connection and the command goes on without it),
  // the caller, the AdWizard cookie ("On" exactly), the extension's address
  // from SCRIPT_NAME ("<ImageSource>/Admin.dll" when the host gives none)
  // and the end of its calls to the service. Its connection is never null;
  // the caller keeps the context until End.
  CRequestContext Begin(CHttpServerContext* pCtxt);
  // Gives the context's connection back to the pool.
  void End(CRequestContext& context);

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
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_REQUEST_CONTEXTS_H_
