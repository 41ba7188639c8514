/*
 * Implements the request-context part of the framework. Settings are read once, at construction.
 * BeginRequest creates one context per command, keyed by the host's connection id. The context
 * holds a pooled database connection, the caller's login and name, the title id and the AdWizard
 * flag. EndRequest removes the context and returns the connection to the pool. Routines that go
 * through FindContext answer false or their "nothing" value when no context is registered.
 */
#include "admin/core/admin_http_server.h"

#include <unistd.h>

#include <climits>

#include "admin/core/cookie_text.h"
#include "admin/core/display_text.h"
#include "admin/core/page_text.h"
#include "platform/registry/registry.h"
#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// The host name as the machine reports it: the web host writes REMOTE_USER
// of its own machine's accounts as "<host name>\<user>".
std::string ComputerName() {
  // The buffer is zeroed and gethostname gets one byte less than its size, so a cut-off name still
  // ends with a nul. A failure answers "", which matches no host part.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

CAdminHttpServer::CAdminHttpServer() { ReadConfiguration(); }

CAdminHttpServer::~CAdminHttpServer() = default;

bool CAdminHttpServer::ReadConfiguration() {
  CRegistry registry = CRegistry::ForMachineRoot();
  m_settings.Read(registry);
  SetLogDir(m_settings.m_szLogDir);
  SetLogEnabled(m_settings.m_bLogEnabled);
  SetDbKind(m_settings.m_nDbKind);
  return true;
}

void CAdminHttpServer::BeginRequest(CHttpServerContext* pCtxt) {
  auto owned = std::make_unique<CRequestContext>();
  // The connection is taken before the context is registered, so the lookups below can already
  // reach the database through FindContext.
  owned->m_pConnection = m_connections.Acquire(m_settings.m_szProvider, m_settings.m_szConnectionString);
  CRequestContext* context = owned.get();
  // After the move the map owns the context; `context` stays valid only while the entry is in the
  // map.
  m_mapContexts.Insert(pCtxt->GetConnectionId(), std::move(owned));

  // This must come after Insert, since the login lookups find the connection through the
  // registered context.
  context->m_lLoginId = GetCurrentLoginId(pCtxt);
  context->m_strLoginName = GetLoginName(pCtxt, context->m_lLoginId);
  context->m_lTextId = TEXT_ID_HOME;
  std::string wizard;
  // Only the exact value "On" turns the guide on; "on" or a missing cookie leaves it off.
  context->m_bAdWizard = GetCookieValue(GetCookies(pCtxt), "AdWizard", &wizard) && wizard == "On";

  const std::optional<std::string> scriptName = pCtxt->GetServerVariable("SCRIPT_NAME");
  // Without SCRIPT_NAME the address is built from the image source, e.g. "/img" becomes
  // "/img/Admin.dll" before encoding.
  m_strScriptUrl = EncodeScriptUrl(scriptName.has_value() ? *scriptName
                                                          : m_settings.m_szImageSource + "/Admin.dll");
}

void CAdminHttpServer::EndRequest(CHttpServerContext* pCtxt) {
  std::unique_ptr<CRequestContext> context = m_mapContexts.Remove(pCtxt->GetConnectionId());
  // Nothing is registered when BeginRequest never ran or EndRequest already ran for this id.
  if (context == nullptr) return;
  m_connections.Release(std::move(context->m_pConnection));
}

CRequestContext* CAdminHttpServer::FindContext(CHttpServerContext* pCtxt) const {
  return m_mapContexts.Find(pCtxt->GetConnectionId());
}

int32_t CAdminHttpServer::GetCurrentLoginId(CHttpServerContext* pCtxt) {
  const std::string remoteUser = pCtxt->GetServerVariable("REMOTE_USER").value_or("");
  const size_t backslash = remoteUser.rfind('\\');
  // A backslash at position 0 ("\name") has an empty host part, and such a name falls through to
  // the session cookie.
  if (backslash != std::string::npos && backslash != 0) {
    const int32_t loginId = GetLoginIdByName(pCtxt, remoteUser.substr(backslash + 1));
    // Both the host part and the login must match. For example, "HOST\admin" on a machine named
    // HOST names login admin when that login exists.
    if (remoteUser.compare(0, backslash, ComputerName()) == 0 && loginId >= 0) return loginId;
  }
  return GetSessionLoginId(pCtxt);
}

bool CAdminHttpServer::ExecuteSql(CHttpServerContext* pCtxt, const std::string& sql,
                                  int32_t* recordsAffected, int32_t options) {
  CRequestContext* context = FindContext(pCtxt);
  // Without a context, nothing runs and *recordsAffected keeps its value.
  if (context == nullptr) return false;
  return context->m_pConnection->Execute(sql, recordsAffected, options);
}

bool CAdminHttpServer::ExecuteSql(CHttpServerContext* pCtxt, const std::string& sql,
                                  const CDbParams& args, int32_t* recordsAffected) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return false;
  return context->m_pConnection->Execute(sql, args, recordsAffected);
}

int32_t CAdminHttpServer::GetBrowserVersion(CHttpServerContext* pCtxt) {
  return ParseBrowserVersion(pCtxt->GetServerVariable("HTTP_USER_AGENT"));
}

void CAdminHttpServer::SetAdWizardFlag(CHttpServerContext* pCtxt, bool on) {
  // Without a context the flag is dropped silently.
  if (CRequestContext* context = FindContext(pCtxt)) context->m_bAdWizard = on;
}

bool CAdminHttpServer::GetAdWizardFlag(CHttpServerContext* pCtxt) {
  const CRequestContext* context = FindContext(pCtxt);
  return context != nullptr && context->m_bAdWizard;
}

}  // namespace velmora
