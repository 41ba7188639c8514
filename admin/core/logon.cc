// Logging on and off: the logon form, its post, the post from another page,
// and logout. A logon post must bring back the cookie Cookies=Enabled that
// the form planted, so that a browser which refuses cookies (and so could
// never hold a session) is told so instead of seeming to log on in vain.
//
// The session a logon opens, and its end, are in login_sessions.cc; the text
// of a post and the rules of where a logon leads in logon_post.h.
//
// A posted password is verified before the command lock is taken: its hash
// takes a third of a second, which no other command should wait for. Failed
// logons are counted per address and name (logon_throttle.h) and each one is
// logged at level 1 with the name and the address, never the password.
#include <mutex>

#include "admin/core/admin_extension.h"
#include "admin/core/command_frame.h"
#include "admin/core/cookie_text.h"
#include "admin/core/login_password.h"
#include "admin/core/logon_post.h"
#include "admin/core/logon_tip.h"
#include "admin/core/page_text.h"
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

// The tip's decision for this request's database: from the built-in login's
// stored hash, verified only when it (or the setting) changed.
bool ShowsLogonTip(CAdminExtension* extension, CHttpServerContext* pCtxt) {
  CRequestContext* context = extension->FindContext(pCtxt);
  std::string storedHash;
  if (context == nullptr ||
      !ReadLoginPasswordHash(context->m_pConnection.get(), kAdministratorLogin, &storedHash)) {
    return false;
  }
  const std::string password = AdminPasswordSetting();
  return LogonTip().Shows(storedHash, password,
                          [&] { return extension->CheckLogin(pCtxt, kAdministratorLogin, password); });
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

bool CookiesEnabled(CAdminExtension* extension, CHttpServerContext* pCtxt) {
  std::string cookies;
  return GetCookieValue(extension->GetCookies(pCtxt), "Cookies", &cookies) && cookies == "Enabled";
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

// Each piece in turn: the top names the page for the header's help link.
std::string LogonPage(CAdminExtension* extension, CHttpServerContext* pCtxt, int32_t returnCode,
                      const CLoginRecord& record) {
  std::string page = extension->GetPageTop(pCtxt, TEXT_ID_LOGON);
  page += extension->GetPageHeader(pCtxt, returnCode);
  page += extension->GetLogonForm(pCtxt, record);
  page += extension->GetPageBottom(pCtxt);
  return page;
}

void WriteLogonPage(CAdminExtension* extension, CHttpServerContext* pCtxt, int32_t returnCode,
                    const CLoginRecord& record) {
  pCtxt->AddHeader(kPageContentTypeHeader);
  *pCtxt << LogonPage(extension, pCtxt, returnCode, record);
}

// The redirect answer of the logon commands: 302, the Location line, then
// "Pragma", and the refresh page.
void RedirectAnswer(CAdminExtension* extension, CHttpServerContext* pCtxt, std::string_view target) {
  extension->RedirectByHeader(pCtxt, target);
  pCtxt->AddHeader(kNoCacheHeader);
}

}  // namespace

void CAdminExtension::AddLogonCommands() {
  AddCommand("Logon", &CAdminExtension::Logon,
             {TextArg("LoginName", "~"), TextArg("LoginPassword", "~"), LongArg("ReturnCodeId", "-999")});
  AddRawCommand("LogonRaw", &CAdminExtension::LogonRaw);
  AddRawCommand("LogonUser", &CAdminExtension::LogonUser);
  AddCommand("Logout", &CAdminExtension::Logout, {}, CommandEffect::kWrites);
}

// LoginPassword is accepted for addresses that carry it, but a password is
// never written back into a page.
void CAdminExtension::Logon(CHttpServerContext* pCtxt, const std::string& loginName,
                            const std::string& /*loginPassword*/, int32_t lReturnCodeId) {
  CCommandFrame frame(this, pCtxt);
  AddCookiesEnabledCookie(pCtxt);
  CLoginRecord record;
  record.m_strLoginName = GivenText(loginName);
  *pCtxt << LogonPage(this, pCtxt, lReturnCodeId, record);
}

void CAdminExtension::LogonUser(CHttpServerContext* pCtxt, std::string_view raw) {
  const CLogonBody body = ParseLogonBody(raw);
  CLoginRecord record = RecordFromPost(body);
  const std::string address = pCtxt->GetServerVariable("REMOTE_ADDR").value_or("");
  const CLogonCheck check = CheckLogonAhead(pCtxt, record, address);
  std::lock_guard<std::mutex> command(g_csCommand);
  CRequestScope request(this, pCtxt);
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
  if (code == 0 && !CreateLoginSession(pCtxt, record.m_lLoginId, &sessionCookie)) code = RC_NO_CONTEXT;
  if (code != 0) {
    pCtxt->AddHeader(kNoCacheHeader);
    WriteLogonPage(this, pCtxt, code, record);
    return;
  }

  std::string target = GivenText(body.redirUrl);
  if (!IsFollowableReturnAddress(target)) {
    const int32_t advertiserRights =
        GetRightsOrBelow(pCtxt, record.m_lLoginId, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
    const int32_t pageRights = GetRightsOrBelow(pCtxt, record.m_lLoginId, -1, qvObjectTypePage, PERM_TYPE_PAGES);
    std::string wizard;
    const bool hasWizardCookie = GetCookieValue(GetCookies(pCtxt), "AdWizard", &wizard);
    target = DefaultLogonTarget(m_strScriptUrl, advertiserRights, pageRights,
                                hasWizardCookie ? std::optional<std::string>(wizard) : std::nullopt);
  }
  RedirectAnswer(this, pCtxt, target);
  pCtxt->AddHeader(sessionCookie);
}

void CAdminExtension::LogonRaw(CHttpServerContext* pCtxt, std::string_view raw) {
  std::lock_guard<std::mutex> command(g_csCommand);
  const CLogonBody body = ParseLogonBody(raw);
  pCtxt->AddHeader(kNoCacheHeader);
  AddCookiesEnabledCookie(pCtxt);
  CRequestScope request(this, pCtxt);
  const CLoginRecord record = RecordFromPost(body);
  const std::string target = GivenText(body.redirUrl);
  if (!IsFollowableReturnAddress(target)) {
    WriteLogonPage(this, pCtxt, RC_NONE, record);
    return;
  }
  RedirectAnswer(this, pCtxt, target);
}

void CAdminExtension::Logout(CHttpServerContext* pCtxt) {
  std::lock_guard<std::mutex> command(g_csCommand);
  pCtxt->AddHeader(kNoCacheHeader);
  CRequestScope request(this, pCtxt);
  DbLogout(pCtxt);
  RedirectAnswer(this, pCtxt, m_strScriptUrl + "?Logon?ReturnCodeId=" + std::to_string(RC_LOGOUT_OK));
}

CLogonCheck CAdminExtension::CheckLogonAhead(CHttpServerContext* pCtxt, const CLoginRecord& record,
                                             const std::string& address) {
  CLogonCheck check;
  // What fails before the password is looked at needs no check.
  if (!CookiesEnabled(this, pCtxt) || record.m_strLoginName.empty() || record.m_strLoginPassword.empty()) {
    return check;
  }
  if (!m_logonThrottle.Admits(address, record.m_strLoginName)) {
    check.throttled = true;
    return check;
  }
  std::unique_ptr<CAdoConnection> connection =
      m_connections.Acquire(m_settings.m_szProvider, m_settings.m_szConnectionString);
  check.password = CheckLoginPassword(connection.get(), record.m_strLoginName, record.m_strLoginPassword);
  m_connections.Release(std::move(connection));
  return check;
}

int32_t CAdminExtension::DbLogonUser(CHttpServerContext* pCtxt, CLoginRecord* record, const CLogonCheck& ahead) {
  if (!CookiesEnabled(this, pCtxt)) return RC_COOKIES_DISABLED;
  if (record->m_strLoginName.empty()) return RC_LOGIN_NAME_EMPTY;
  if (record->m_strLoginPassword.empty()) return RC_PASSWORD_EMPTY;
  if (ahead.throttled) return RC_LOGIN_NOT_FOUND;
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return RC_NO_CONTEXT;
  return MatchLoginPassword(context->m_pConnection.get(), record->m_strLoginName, record->m_strLoginPassword,
                            &record->m_lLoginId, ahead.password);
}

std::string CAdminExtension::GetLogonForm(CHttpServerContext* pCtxt, const CLoginRecord& record) {
  // The hint stays while the built-in login can still be opened with the
  // password every installation starts with.
  std::string form =
      ShowsLogonTip(this, pCtxt) ? LoadTemplate(pCtxt, AdminTemplate("Forms/LogonTip.htm")) : std::string();
  form += LoadTemplate(pCtxt, AdminTemplate("Forms/Logon.htm"));
  FillPlaceholder(&form, "{FormAction}", m_strScriptUrl);
  FillPlaceholder(&form, "{MfcISAPICommand}", "LogonUser");
  FillPlaceholder(&form, "{SubmitText}", "Login user");
  FillPlaceholder(&form, "{CancelText}", "Cancel");
  FillPlaceholder(&form, "{CancelHref}", DoubleBackslashes(m_strScriptUrl) + "?Logon");
  FillPlaceholder(&form, "{LoginPassword}", "");
  // Last, so that a name holding placeholder text is not filled again.
  FillPlaceholder(&form, "{LoginName}", HtmlEscape(record.m_strLoginName));
  return form;
}

}  // namespace velmora
