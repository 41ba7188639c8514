// CAdminRequest: a request of the administration and the context its
// command began (request_contexts.h), as the command runner hands them to a
// group's workers and page parts and to the services they call. The
// context lives until the command's answer is made, so whatever takes a
// CAdminRequest neither looks the context up nor checks it for null.
#ifndef VELMORA_ADMIN_CORE_REQUEST_ADMIN_REQUEST_H_
#define VELMORA_ADMIN_CORE_REQUEST_ADMIN_REQUEST_H_

#include <string>

#include "admin/core/request/request_context.h"
#include "platform/web/command_table.h"

namespace velmora {

struct CAdminRequest {
  CHttpServerContext* pCtxt;
  CRequestContext& context;

  CAdoConnection& Connection() const { return *context.m_pConnection; }
  // The base of every link, form action and redirect the command writes.
  const std::string& ScriptUrl() const { return context.m_strScriptUrl; }
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_ADMIN_REQUEST_H_
