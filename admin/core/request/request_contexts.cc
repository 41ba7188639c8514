#include "admin/core/request/request_contexts.h"

#include <unistd.h>

#include <climits>

#include "admin/core/base/cookie_text.h"
#include "admin/core/base/page_text.h"
#include "admin/core/request/login_lookup.h"
#include "admin/core/request/request_cookies.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// The host name as the machine reports it: the web host writes REMOTE_USER
// of its own machine's accounts as "<host name>\<user>".
std::string ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

CRequestContext& CRequestContexts::Begin(CHttpServerContext* pCtxt) {
  auto owned = std::make_unique<CRequestContext>();
  owned->m_serviceDeadline = ServiceDeadline(nullptr);
  owned->m_pConnection = m_connections.Acquire(m_settings.m_szProvider, m_settings.m_szConnectionString);
  CRequestContext* context = owned.get();
  m_mapContexts.Insert(pCtxt->GetConnectionId(), std::move(owned));

  CAdoConnection* connection = context->m_pConnection.get();
  context->m_lLoginId = FindCaller(pCtxt, connection);
  context->m_strLoginName = GetLoginName(*connection, context->m_lLoginId);
  context->m_lTextId = TEXT_ID_HOME;
  std::string wizard;
  context->m_bAdWizard = GetCookieValue(GetCookies(pCtxt), kAdWizardCookie, &wizard) && wizard == "On";

  const std::optional<std::string> scriptName = pCtxt->GetServerVariable("SCRIPT_NAME");
  m_strScriptUrl = EncodeScriptUrl(scriptName.has_value() ? *scriptName
                                                          : m_settings.m_szImageSource + "/Admin.dll");
  return *context;
}

void CRequestContexts::End(CHttpServerContext* pCtxt) {
  std::unique_ptr<CRequestContext> context = m_mapContexts.Remove(pCtxt->GetConnectionId());
  if (context == nullptr) return;
  m_connections.Release(std::move(context->m_pConnection));
}

std::chrono::steady_clock::time_point CRequestContexts::ServiceDeadline(CHttpServerContext* pCtxt) const {
  if (const CRequestContext* context = pCtxt != nullptr ? Find(pCtxt) : nullptr) return context->m_serviceDeadline;
  return std::chrono::steady_clock::now() + std::chrono::seconds(m_settings.m_nServiceCallSeconds);
}

CRequestContext* CRequestContexts::Find(CHttpServerContext* pCtxt) const {
  return m_mapContexts.Find(pCtxt->GetConnectionId());
}

int32_t CRequestContexts::FindCaller(CHttpServerContext* pCtxt, CAdoConnection* connection) const {
  const std::string remoteUser = pCtxt->GetServerVariable("REMOTE_USER").value_or("");
  const size_t backslash = remoteUser.rfind('\\');
  if (backslash != std::string::npos && backslash != 0) {
    const int32_t loginId = GetLoginIdByName(*connection, remoteUser.substr(backslash + 1));
    if (remoteUser.compare(0, backslash, ComputerName()) == 0 && loginId >= 0) return loginId;
  }
  std::string sessionId;
  if (!GetCookieValue(GetCookies(pCtxt), kSessionIdCookie, &sessionId)) return LOGIN_ID_NONE;
  return GetSessionLoginId(*connection, sessionId);
}

bool CRequestContexts::ExecuteSql(CHttpServerContext* pCtxt, const std::string& sql, int32_t* recordsAffected,
                                  int32_t options) {
  CRequestContext* context = Find(pCtxt);
  if (context == nullptr) return false;
  return context->m_pConnection->Execute(sql, recordsAffected, options);
}

bool CRequestContexts::ExecuteSql(CHttpServerContext* pCtxt, const std::string& sql, const CDbParams& args,
                                  int32_t* recordsAffected) {
  CRequestContext* context = Find(pCtxt);
  if (context == nullptr) return false;
  return context->m_pConnection->Execute(sql, args, recordsAffected);
}

}  // namespace velmora
