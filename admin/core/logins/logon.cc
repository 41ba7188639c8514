#include "admin/core/logins/logon.h"

#include <mutex>

#include "admin/core/base/cookie_text.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_text.h"
#include "admin/core/frame/command_frame.h"
#include "admin/core/logins/login_password.h"
#include "admin/core/logins/logon_post.h"
#include "admin/core/logins/logon_tip.h"
#include "admin/core/request/login_sessions.h"
#include "admin/core/request/request_cookies.h"
#include "platform/registry/registry.h"
#include "platform/text/log_text.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

constexpr const char* kAdministratorLogin = "Administrator";
// The built-in login's password when the AdminPassword setting gives none;
// velmora-db creates the database with the same rule.
constexpr const char* kDefaultAdminPassword = "Tumble";

// The password velmora-db gave the built-in login when it made the database.
std::string AdminPasswordSetting() {
  std::string value;
  const RegStatus status = CRegistry::ForMachineRoot().ReadString(
      RegHive::kLocalMachine, kAdminParametersKey, "AdminPassword", &value);
  return status == RegStatus::kOk && !value.empty() ? value : kDefaultAdminPassword;
}

// One decision for the process: the extension is loaded once, and the key
// (the stored hash) tells one database's built-in login from another's.
CLogonTip& LogonTip() {
  static CLogonTip tip;
  return tip;
}

void AddCookiesEnabledCookie(CHttpServerContext* pCtxt) {
  std::string line;
  if (AddSetCookie(&line, "Cookies", "Enabled")) pCtxt->AddHeader(line);
}

// The address as it stands in a script string of the page.
std::string DoubleBackslashes(std::string_view text) {
  std::string doubled;
  for (const char c : text) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  return doubled;
}

bool CookiesEnabled(CHttpServerContext* pCtxt) {
  std::string cookies;
  return FindRequestCookie(pCtxt, "Cookies", &cookies) && cookies == "Enabled";
}

void LogFailedLogon(const CLoginRecord& record, const std::string& address, bool throttled) {
  WriteLog(LOG_ERROR, "Logon failed: login name \"%s\" from %s%s\r\n", LogText(record.m_strLoginName, LogTextEscapes::kQuotedAscii).c_str(),
           address.empty() ? "-" : address.c_str(),
           throttled ? " (too many failed logons; the password was not checked)" : "");
}

CLoginRecord RecordFromPost(const CLogonBody& body) {
  CLoginRecord record;
  record.m_strLoginName = GivenText(body.loginName);
  record.m_strLoginPassword = GivenText(body.loginPassword);
  return record;
}

// The redirect answer of the logon commands: 302, the Location line, then
// "Pragma", and the refresh page.
void RedirectAnswer(CHttpServerContext* pCtxt, std::string_view target) {
  RedirectByHeader(pCtxt, target);
  pCtxt->AddHeader(kNoCacheHeader);
}

}  // namespace

CLogonCommands::CLogonCommands(CHttpServer& table, const CPageServices& services) : CCommandGroup(table, services) {
  AddCommand("Logon", &CLogonCommands::Logon,
             {TextArg("LoginName", "~"), TextArg("LoginPassword", "~"), LongArg("ReturnCodeId", "-999")});
  AddRawCommand("LogonRaw", &CLogonCommands::LogonRaw);
  AddRawCommand("LogonUser", &CLogonCommands::LogonUser);
  AddCommand("Logout", &CLogonCommands::Logout, {}, CommandEffect::kWrites);
}

// Each piece in turn: the top names the page for the header's help link.
std::string CLogonCommands::LogonPage(CHttpServerContext* pCtxt, int32_t returnCode, const CLoginRecord& record) {
  std::string page = m_frame.GetPageTop(pCtxt, TEXT_ID_LOGON);
  page += m_frame.GetPageHeader(pCtxt, returnCode);
  page += GetLogonForm(pCtxt, record);
  page += m_frame.GetPageBottom(pCtxt);
  return page;
}

void CLogonCommands::WriteLogonPage(CHttpServerContext* pCtxt, int32_t returnCode, const CLoginRecord& record) {
  pCtxt->AddHeader(kPageContentTypeHeader);
  *pCtxt << LogonPage(pCtxt, returnCode, record);
}

// From the built-in login's stored hash, verified only when it (or the
// setting) changed.
bool CLogonCommands::ShowsLogonTip(CHttpServerContext* pCtxt) {
  CRequestContext* context = m_contexts.Find(pCtxt);
  std::string storedHash;
  if (context == nullptr ||
      !ReadLoginPasswordHash(context->m_pConnection.get(), kAdministratorLogin, &storedHash)) {
    return false;
  }
  CAdoConnection* connection = context->m_pConnection.get();
  const std::string password = AdminPasswordSetting();
  return LogonTip().Shows(storedHash, password, [&] {
    int32_t loginId = LOGIN_ID_NONE;
    return MatchLoginPassword(connection, kAdministratorLogin, password, &loginId) == 0;
  });
}

// LoginPassword is accepted for addresses that carry it, but a password is
// never written back into a page.
void CLogonCommands::Logon(CHttpServerContext* pCtxt, const std::string& loginName,
                            const std::string& /*loginPassword*/, int32_t lReturnCodeId) {
  CCommandFrame frame(m_contexts, pCtxt);
  AddCookiesEnabledCookie(pCtxt);
  CLoginRecord record;
  record.m_strLoginName = GivenText(loginName);
  *pCtxt << LogonPage(pCtxt, lReturnCodeId, record);
}

void CLogonCommands::LogonUser(CHttpServerContext* pCtxt, std::string_view raw) {
  const CLogonBody body = ParseLogonBody(raw);
  CLoginRecord record = RecordFromPost(body);
  const std::string address = pCtxt->GetServerVariable("REMOTE_ADDR").value_or("");
  const CLogonCheck check = CheckLogonAhead(pCtxt, record, address);
  std::lock_guard<std::mutex> command(g_csCommand);
  CRequestScope request(m_contexts, pCtxt);
  int32_t code = DbLogonUser(pCtxt, &record, check);
  if (code == RC_LOGIN_NOT_FOUND) {
    if (!check.throttled) m_logonThrottle.RecordFailure(address, record.m_strLoginName);
    LogFailedLogon(record, address, check.throttled);
  } else if (code == 0) {
    m_logonThrottle.RecordSuccess(address, record.m_strLoginName);
  }
  // The session is stored before the answer is chosen: when the database
  // will not take it, the operator stays on the form and is told so.
  std::string sessionCookie;
  if (code == 0 && !OpenSession(pCtxt, record.m_lLoginId, &sessionCookie)) code = RC_NO_CONTEXT;
  if (code != 0) {
    pCtxt->AddHeader(kNoCacheHeader);
    WriteLogonPage(pCtxt, code, record);
    return;
  }

  std::string target = GivenText(body.redirUrl);
  if (!IsFollowableReturnAddress(target)) {
    const int32_t advertiserRights =
        m_rights.GetRightsOrBelow(pCtxt, record.m_lLoginId, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
    const int32_t pageRights =
        m_rights.GetRightsOrBelow(pCtxt, record.m_lLoginId, -1, qvObjectTypePage, PERM_TYPE_PAGES);
    std::string wizard;
    const bool hasWizardCookie = FindRequestCookie(pCtxt, "AdWizard", &wizard);
    target = DefaultLogonTarget(m_contexts.ScriptUrl(), advertiserRights, pageRights,
                                hasWizardCookie ? std::optional<std::string>(wizard) : std::nullopt);
  }
  RedirectAnswer(pCtxt, target);
  pCtxt->AddHeader(sessionCookie);
}

void CLogonCommands::LogonRaw(CHttpServerContext* pCtxt, std::string_view raw) {
  std::lock_guard<std::mutex> command(g_csCommand);
  const CLogonBody body = ParseLogonBody(raw);
  pCtxt->AddHeader(kNoCacheHeader);
  AddCookiesEnabledCookie(pCtxt);
  CRequestScope request(m_contexts, pCtxt);
  const CLoginRecord record = RecordFromPost(body);
  const std::string target = GivenText(body.redirUrl);
  if (!IsFollowableReturnAddress(target)) {
    WriteLogonPage(pCtxt, RC_NONE, record);
    return;
  }
  RedirectAnswer(pCtxt, target);
}

void CLogonCommands::Logout(CHttpServerContext* pCtxt) {
  std::lock_guard<std::mutex> command(g_csCommand);
  pCtxt->AddHeader(kNoCacheHeader);
  CRequestScope request(m_contexts, pCtxt);
  EndSession(pCtxt);
  RedirectAnswer(pCtxt, m_contexts.ScriptUrl() + "?Logon?ReturnCodeId=" + std::to_string(RC_LOGOUT_OK));
}

bool CLogonCommands::OpenSession(CHttpServerContext* pCtxt, int32_t loginId, std::string* sessionCookie) {
  CRequestContext* context = m_contexts.Find(pCtxt);
  if (context == nullptr) return false;
  std::string current;
  FindRequestCookie(pCtxt, "SessionId", &current);
  return CreateLoginSession(*context->m_pConnection, current, loginId, sessionCookie);
}

void CLogonCommands::EndSession(CHttpServerContext* pCtxt) {
  std::string sessionId;
  CRequestContext* context = m_contexts.Find(pCtxt);
  if (context != nullptr && FindRequestCookie(pCtxt, "SessionId", &sessionId)) {
    DeleteLoginSession(*context->m_pConnection, sessionId);
  }
  std::string line;
  if (AddSessionSetCookie(&line, "")) pCtxt->AddHeader(line);
}

CLogonCheck CLogonCommands::CheckLogonAhead(CHttpServerContext* pCtxt, const CLoginRecord& record,
                                            const std::string& address) {
  CLogonCheck check;
  // What fails before the password is looked at needs no check.
  if (!CookiesEnabled(pCtxt) || record.m_strLoginName.empty() || record.m_strLoginPassword.empty()) {
    return check;
  }
  if (!m_logonThrottle.Admits(address, record.m_strLoginName)) {
    check.throttled = true;
    return check;
  }
  const CAdminSettings& settings = m_contexts.Settings();
  CConnectionPool& connections = m_contexts.Connections();
  std::unique_ptr<CAdoConnection> connection = connections.Acquire(settings.m_szProvider, settings.m_szConnectionString);
  check.password = CheckLoginPassword(connection.get(), record.m_strLoginName, record.m_strLoginPassword);
  connections.Release(std::move(connection));
  return check;
}

int32_t CLogonCommands::DbLogonUser(CHttpServerContext* pCtxt, CLoginRecord* record, const CLogonCheck& ahead) {
  if (!CookiesEnabled(pCtxt)) return RC_COOKIES_DISABLED;
  if (record->m_strLoginName.empty()) return RC_LOGIN_NAME_EMPTY;
  if (record->m_strLoginPassword.empty()) return RC_PASSWORD_EMPTY;
  if (ahead.throttled) return RC_LOGIN_NOT_FOUND;
  CRequestContext* context = m_contexts.Find(pCtxt);
  if (context == nullptr) return RC_NO_CONTEXT;
  return MatchLoginPassword(context->m_pConnection.get(), record->m_strLoginName, record->m_strLoginPassword,
                            &record->m_lLoginId, ahead.password);
}

std::string CLogonCommands::GetLogonForm(CHttpServerContext* pCtxt, const CLoginRecord& record) {
  // The hint stays while the built-in login can still be opened with the
  // password every installation starts with.
  std::string form =
      ShowsLogonTip(pCtxt) ? m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/LogonTip.htm")) : std::string();
  form += m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Logon.htm"));
  FillPlaceholder(&form, "{FormAction}", m_contexts.ScriptUrl());
  FillPlaceholder(&form, "{MfcISAPICommand}", "LogonUser");
  FillPlaceholder(&form, "{SubmitText}", "Login user");
  FillPlaceholder(&form, "{CancelText}", "Cancel");
  FillPlaceholder(&form, "{CancelHref}", DoubleBackslashes(m_contexts.ScriptUrl()) + "?Logon");
  FillPlaceholder(&form, "{LoginPassword}", "");
  // Last, so that a name holding placeholder text is not filled again.
  FillPlaceholder(&form, "{LoginName}", HtmlEscape(record.m_strLoginName));
  return form;
}

}  // namespace velmora
