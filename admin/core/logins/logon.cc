#include "admin/core/logins/logon.h"

#include "admin/core/base/cookie_text.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_text.h"
#include "admin/core/logins/login_devices.h"
#include "admin/core/logins/login_password.h"
#include "admin/core/logins/logon_post.h"
#include "admin/core/logins/logon_tip.h"
#include "admin/core/request/login_lookup.h"
#include "admin/core/request/login_sessions.h"
#include "admin/core/request/request_cookies.h"
#include "platform/registry/registry.h"
#include "platform/text/log_text.h"
#include "platform/web/request_checks.h"
#include "shared/cookies/administration_cookies.h"
#include "shared/log/log_writer.h"
#include "shared/settings/settings_reader.h"

namespace velmora {
namespace {

constexpr const char* kAdministratorLogin = "Administrator";

// The password velmora-db gave the built-in login when it made the database.
std::string AdminPasswordSetting() {
  CRegistry registry = CRegistry::ForMachineRoot();
  return CSettingsReader(registry).Text(kParametersKey, kAdminPasswordValue, kDefaultAdminPassword);
}

// One decision for the process: the extension is loaded once, and the key
// (the stored hash) tells one database's built-in login from another's.
CLogonTip& LogonTip() {
  static CLogonTip tip;
  return tip;
}

// The arguments of the commands (command_args.h).
CCommandFields LogonFields() { return {TextArg("LoginName", "~"), TextArg("LoginPassword", "~")}; }

void AddCookiesEnabledCookie(CHttpServerContext* pCtxt) {
  std::string line;
  if (AddCookiesEnabledSetCookie(&line)) pCtxt->AddHeader(line);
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
  return FindRequestCookie(pCtxt, kCookiesEnabledCookie, &cookies) && cookies == "Enabled";
}

// What fails before the password is looked at needs no check.
bool BringsWhatACheckNeeds(CHttpServerContext* pCtxt, const CLoginRecord& record) {
  return CookiesEnabled(pCtxt) && !record.m_strLoginName.empty() && !record.m_strLoginPassword.empty();
}

void LogFailedLogon(const CLoginRecord& record, const std::string& address) {
  WriteLog(LOG_ERROR, "Logon failed: login name \"%s\" from %s\r\n",
           LogText(record.m_strLoginName, LogTextEscapes::kQuotedAscii).c_str(),
           address.empty() ? "-" : address.c_str());
}

// The redirect answer of the logon commands: 302, the Location line and the
// refresh page.
void RedirectAnswer(CHttpServerContext* pCtxt, std::string_view target) { RedirectByHeader(pCtxt, target); }

}  // namespace

CLogonCommands::CLogonCommands(CHttpServer& table, const CPageServices& services)
    : CObjectCommands(table, services, {TEXT_ID_LOGON, "", ""}, LogonFields()) {
  AddCommands({
      // Plants the cookie Cookies=Enabled that the post must bring back.
      Command{.name = "Logon",
              .args = {"LoginName", "LoginPassword", "ReturnCodeId"},
              .before =
                  [](const CAdminRequest& request, const CLogonPost&) { AddCookiesEnabledCookie(request.pCtxt); }},
      Command{.name = "LogonUser",
              .ahead =
                  [this](CHttpServerContext* pCtxt, CLogonPost* post) {
                    post->check = CheckLogonAhead(pCtxt, *post);
                  },
              // A post that will not be checked takes no place: a flood of
              // logons that must wait after their failures never holds one.
              .aheadQueue =
                  [this](const CLogonPost& post, std::function<void(bool busy)> check) {
                    if (!post.checksPassword) {
                      AnswerApart(std::move(check), false);
                      return;
                    }
                    const auto lane =
                        post.deviceId.empty() ? CPasswordChecks::CLane::kAnyone : CPasswordChecks::CLane::kProvenDevice;
                    const auto checkOrAnswer = [this, check](bool turnedAway) {
                      if (turnedAway) {
                        AnswerApart(check, true);
                      } else {
                        check(false);
                      }
                    };
                    m_passwordChecks.Run({post.source.id, post.share, lane, FailuresOf(post)}, checkOrAnswer);
                  },
              .aheadBusy = [](CLogonPost* post) { post->check.busy = true; },
              .worker = [this](const CAdminRequest& request, CLogonPost* post) { return LogOn(request, post); },
              .answer = [this](Call& call) { LogonUser(call); },
              .framing = CCommandFraming::kOwn,
              .raw = true,
              // It changes what the browser is logged on as.
              .writes = true},
      Command{.name = "LogonRaw",
              .answer = [this](Call& call) { LogonRaw(call); },
              .before =
                  [](const CAdminRequest& request, const CLogonPost&) { AddCookiesEnabledCookie(request.pCtxt); },
              .framing = CCommandFraming::kOwn,
              .raw = true},
      Command{.name = "Logout",
              .answer = [this](Call& call) { Logout(call); },
              .framing = CCommandFraming::kOwn,
              .writes = true},
  });
}

CLogonPost CLogonCommands::Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse /*use*/) {
  CLogonPost post;
  if (args.Takes("LoginName")) {
    post.login.m_strLoginName = args.Given("LoginName");
    return post;
  }
  const CLogonBody body = ParseLogonBody(args.Raw());
  post.login.m_strLoginName = GivenText(body.loginName);
  post.login.m_strLoginPassword = GivenText(body.loginPassword);
  post.redirUrl = GivenText(body.redirUrl);
  FindSource(pCtxt, &post);
  post.checksPassword = BringsWhatACheckNeeds(pCtxt, post.login) && post.standing.admitted;
  return post;
}

void CLogonCommands::WriteLogonPage(const Call& call) {
  call.pCtxt->AddHeader(kPageContentTypeHeader);
  *call.pCtxt << Page(call);
}

// From the built-in login's stored hash, verified only when it (or the
// setting) changed.
bool CLogonCommands::ShowsLogonTip(CAdoConnection& connection) {
  std::string storedHash;
  if (!ReadLoginPasswordHash(&connection, kAdministratorLogin, &storedHash)) return false;
  const std::string password = AdminPasswordSetting();
  return LogonTip().Shows(storedHash, password, [&] {
    int32_t loginId = LOGIN_ID_NONE;
    return MatchLoginPassword(&connection, kAdministratorLogin, password, &loginId) == 0;
  });
}

std::string CLogonCommands::Page(const Call& call) {
  return m_page.Page(
      call.Request(), call.code,
      [&] {
        return GetLogonForm(CAdminRequest{call.pCtxt, call.context}, call.record.login);
      },
      [] { return std::string(); });
}

int32_t CLogonCommands::LogOn(const CAdminRequest& request, CLogonPost* post) {
  const int32_t code = DbLogonUser(request, &post->login, post->check);
  if (code == RC_LOGON_BUSY || (code == RC_LOGIN_NOT_FOUND && post->check.throttled)) {
    m_uncheckedLogons.Count(post->address);
  } else if (code == RC_LOGIN_NOT_FOUND) {
    const CPasswordVerdict& verdict = post->check.password;
    m_logonThrottle.RecordFailure(post->source, post->login.m_strLoginName,
                                  verdict.checked && !verdict.storedHash.has_value());
    LogFailedLogon(post->login, post->address);
  }
  if (code != 0) return code;
  m_logonThrottle.RecordSuccess(post->source, post->login.m_strLoginName);
  const bool overTls = CameOverTls(*request.pCtxt->m_pECB);
  // The session is stored before the answer is chosen: when the database
  // will not take it, the operator stays on the form and is told so.
  std::string current;
  FindRequestCookie(request.pCtxt, kSessionIdCookie, &current);
  std::string newSessionId;
  if (!CreateLoginSession(request.Connection(), current, post->login.m_lLoginId, &newSessionId)) {
    return RC_NO_CONTEXT;
  }
  if (!newSessionId.empty()) AddSessionSetCookie(&post->sessionCookie, newSessionId, overTls);
  // A browser that proved its device keeps it.
  if (post->deviceId.empty()) {
    GiveNewDevice(request, post, overTls);
  } else {
    ProveLoginDevice(request.Connection(), post->deviceId);
  }
  return 0;
}

void CLogonCommands::GiveNewDevice(const CAdminRequest& request, CLogonPost* post, bool overTls) {
  const CLogonDeviceSigner* devices = m_deviceSigner.Get();
  if (devices == nullptr) return;
  std::string id;
  const std::string value = devices->NewDevice(post->login.m_strLoginName, &id);
  if (StoreLoginDevice(request.Connection(), id, post->login.m_lLoginId)) {
    AddLogonDeviceSetCookie(&post->deviceCookie, value, overTls);
  }
}

void CLogonCommands::LogonUser(Call& call) {
  CHttpServerContext* pCtxt = call.pCtxt;
  if (!call.loaded) {
    if (call.code == RC_LOGON_BUSY) {
      pCtxt->SetStatus("503 Service Unavailable");
      pCtxt->AddHeader("Retry-After: 1\r\n");
    }
    WriteLogonPage(call);
    return;
  }
  const CLogonPost& post = call.record;
  std::string target = post.redirUrl;
  if (!IsFollowableReturnAddress(target)) {
    const CAdminRequest request = call.Request();
    const int32_t loginId = post.login.m_lLoginId;
    const int32_t advertiserRights =
        m_rights.GetRightsOrBelow(request, loginId, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
    const int32_t pageRights = m_rights.GetRightsOrBelow(request, loginId, -1, qvObjectTypePage, PERM_TYPE_PAGES);
    std::string wizard;
    const bool hasWizardCookie = FindRequestCookie(pCtxt, kAdWizardCookie, &wizard);
    target = DefaultLogonTarget(request.ScriptUrl(), advertiserRights, pageRights,
                                hasWizardCookie ? std::optional<std::string>(wizard) : std::nullopt);
  }
  RedirectAnswer(pCtxt, target);
  pCtxt->AddHeader(post.sessionCookie);
  pCtxt->AddHeader(post.deviceCookie);
}

void CLogonCommands::LogonRaw(Call& call) {
  if (!IsFollowableReturnAddress(call.record.redirUrl)) {
    WriteLogonPage(call);
    return;
  }
  RedirectAnswer(call.pCtxt, call.record.redirUrl);
}

void CLogonCommands::Logout(Call& call) {
  EndSession(call);
  RedirectAnswer(call.pCtxt, call.Request().ScriptUrl() + "?Logon?ReturnCodeId=" + std::to_string(RC_LOGOUT_OK));
}

void CLogonCommands::EndSession(const Call& call) {
  std::string sessionId;
  if (FindRequestCookie(call.pCtxt, kSessionIdCookie, &sessionId)) {
    DeleteLoginSession(*call.context.m_pConnection, sessionId);
  }
  std::string line;
  if (AddSessionSetCookie(&line, "", CameOverTls(*call.pCtxt->m_pECB))) call.pCtxt->AddHeader(line);
}

void CLogonCommands::FindSource(CHttpServerContext* pCtxt, CLogonPost* post) {
  post->address = pCtxt->GetServerVariable("REMOTE_ADDR").value_or("");
  const std::string& name = post->login.m_strLoginName;
  std::string value;
  const CLogonDeviceSigner* devices =
      FindRequestCookie(pCtxt, kLogonDeviceCookie, &value) ? m_deviceSigner.Get() : nullptr;
  // Only a value signed for this name is looked up: a made-up one costs no read.
  std::string device = devices != nullptr ? devices->DeviceOf(value, name) : std::string();
  int32_t loginId = LOGIN_ID_NONE;
  if (!name.empty()) {
    UsePooledConnection([&](CAdoConnection& connection) {
      loginId = GetLoginIdByName(connection, name);
      if (loginId != LOGIN_ID_NONE && !device.empty() && !LoginDeviceExists(connection, device, loginId)) {
        device.clear();
      }
    });
  }
  if (loginId == LOGIN_ID_NONE) device.clear();
  post->share = loginId == LOGIN_ID_NONE ? std::string() : "login " + std::to_string(loginId);
  post->source = CLogonThrottle::SourceOf(post->address, device);
  post->standing = m_logonThrottle.Standing(post->source, name);
  post->deviceId = std::move(device);
}

std::function<uint64_t()> CLogonCommands::FailuresOf(const CLogonPost& post) {
  // Trying again sooner than a refusal's Retry-After counts as failing, so
  // an address that keeps knocking gives way to one that does not, also
  // before its checks have failed; of two that stand alike, the one
  // refused less often goes first.
  return [this, source = post.source, name = post.login.m_strLoginName, address = post.address] {
    const CUncheckedLogons::CLateRefusals refusals = m_uncheckedLogons.RefusedLately(address);
    const uint64_t failures = uint64_t{m_logonThrottle.Standing(source, name).failures} + refusals.earlyRetries;
    return failures << 32 | refusals.refused;
  };
}

void CLogonCommands::AnswerApart(std::function<void(bool busy)> answer, bool busy) {
  // Once the extension ends, on the caller's thread.
  if (!m_refusals.Submit([answer, busy] { answer(busy); })) answer(busy);
}

void CLogonCommands::UsePooledConnection(const std::function<void(CAdoConnection& connection)>& use) {
  const CAdminSettings& settings = m_contexts.Settings();
  CConnectionPool& connections = m_contexts.Connections();
  std::unique_ptr<CAdoConnection> connection = connections.Acquire(settings.m_szProvider, settings.m_szConnectionString);
  use(*connection);
  connections.Release(std::move(connection));
}

CLogonCheck CLogonCommands::CheckLogonAhead(CHttpServerContext* pCtxt, const CLogonPost& post) {
  CLogonCheck check;
  const CLoginRecord& record = post.login;
  if (!BringsWhatACheckNeeds(pCtxt, record)) return check;
  // A failure of the same source may have come while this one waited.
  if (!post.standing.admitted || !m_logonThrottle.Admits(post.source, record.m_strLoginName)) {
    check.throttled = true;
    return check;
  }
  UsePooledConnection([&](CAdoConnection& connection) {
    check.password = CheckLoginPassword(&connection, record.m_strLoginName, record.m_strLoginPassword);
  });
  return check;
}

int32_t CLogonCommands::DbLogonUser(const CAdminRequest& request, CLoginRecord* record, const CLogonCheck& ahead) {
  if (!CookiesEnabled(request.pCtxt)) return RC_COOKIES_DISABLED;
  if (record->m_strLoginName.empty()) return RC_LOGIN_NAME_EMPTY;
  if (record->m_strLoginPassword.empty()) return RC_PASSWORD_EMPTY;
  if (ahead.busy) return RC_LOGON_BUSY;
  if (ahead.throttled) return RC_LOGIN_NOT_FOUND;
  return MatchLoginPassword(&request.Connection(), record->m_strLoginName, record->m_strLoginPassword,
                            &record->m_lLoginId, ahead.password);
}

std::string CLogonCommands::GetLogonForm(const CAdminRequest& request, const CLoginRecord& record) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // The hint stays while the built-in login can still be opened with the
  // password every installation starts with.
  std::string form = ShowsLogonTip(request.Connection())
                         ? m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/LogonTip.htm"))
                         : std::string();
  form += m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Logon.htm"));
  FillPlaceholder(&form, "{FormAction}", request.ScriptUrl());
  FillPlaceholder(&form, "{MfcISAPICommand}", "LogonUser");
  FillPlaceholder(&form, "{SubmitText}", "Login user");
  FillPlaceholder(&form, "{CancelText}", "Cancel");
  FillPlaceholder(&form, "{CancelHref}", DoubleBackslashes(request.ScriptUrl()) + "?Logon");
  FillPlaceholder(&form, "{LoginPassword}", "");
  // Last, so that a name holding placeholder text is not filled again.
  FillPlaceholder(&form, "{LoginName}", HtmlEscape(record.m_strLoginName));
  return form;
}

}  // namespace velmora
