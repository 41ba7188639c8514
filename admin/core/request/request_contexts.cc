/*
 * Builds and ends a command's CRequestContext. Begin takes a pooled connection, then uses it to
 * find the caller by REMOTE_USER or the session cookie and to read the login name. End hands the
 * connection back to the pool, so each Begin needs one End before the pool gets that connection
 * back.
 */
#include "admin/core/request/request_contexts.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <utility>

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
  // The buffer is zeroed and gethostname is given one byte less, so even a truncated name still
  // ends in a NUL.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

CRequestContext CRequestContexts::Begin(CHttpServerContext* pCtxt) {
  CRequestContext context;
  // The shorter limit wins: with a test of 30 seconds and a call limit of 20, the deadline is 20
  // seconds from now.
  context.m_serviceTestDeadline =
      std::chrono::steady_clock::now() +
      std::chrono::seconds(std::min(m_settings.m_nServiceTestSeconds, m_settings.m_nServiceCallSeconds));
  context.m_pConnection = m_connections.Acquire(m_settings.m_szProvider, m_settings.m_szConnectionString);
  CAdoConnection* connection = context.m_pConnection.get();
  context.m_lLoginId = FindCaller(pCtxt, connection);
  context.m_strLoginName = GetLoginName(*connection, context.m_lLoginId);
  context.m_lTextId = TEXT_ID_HOME;
  std::string wizard;
  context.m_bAdWizard = GetCookieValue(GetCookies(pCtxt), kAdWizardCookie, &wizard) && wizard == "On";
  const std::optional<std::string> scriptName = pCtxt->GetServerVariable("SCRIPT_NAME");
  context.m_strScriptUrl = EncodeScriptUrl(scriptName.has_value() ? *scriptName
                                                                  : m_settings.m_szImageSource + "/Admin.dll");
  return context;
}

void CRequestContexts::End(CRequestContext& context) { m_connections.Release(std::move(context.m_pConnection)); }

int32_t CRequestContexts::FindCaller(CHttpServerContext* pCtxt, CAdoConnection* connection) const {
  const std::string remoteUser = pCtxt->GetServerVariable("REMOTE_USER").value_or("");
  const size_t backslash = remoteUser.rfind('\\');
  // Position 0 would mean an empty host part. The name is what follows the last backslash, so
  // "HOST\alice" looks up "alice" and compares "HOST" with this machine's name; any mismatch falls
  // through to the cookie.
  if (backslash != std::string::npos && backslash != 0) {
    const int32_t loginId = GetLoginIdByName(*connection, remoteUser.substr(backslash + 1));
    if (remoteUser.compare(0, backslash, ComputerName()) == 0 && loginId >= 0) return loginId;
  }
  std::string sessionId;
  if (!GetCookieValue(GetCookies(pCtxt), kSessionIdCookie, &sessionId)) return LOGIN_ID_NONE;
  return GetSessionLoginId(*connection, sessionId);
}

}  // namespace velmora
