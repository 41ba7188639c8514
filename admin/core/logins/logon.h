// Logging on and off: the commands Logon (the logon form), LogonUser (its
// post), LogonRaw (a post from another page) and Logout. None needs a right.
//
// A logon post must bring back the cookie Cookies=Enabled that the form
// planted, so that a browser which refuses cookies (and so could never hold
// a session) is told so instead of seeming to log on in vain. A successful
// logon opens a session (login_sessions.h) and sends the browser on to a
// return address it may follow or to the page its rights suit
// (logon_post.h); a failed one shows the form again with the reason.
// LogonRaw tests no credentials and opens no session.
//
// A posted password is verified before the command lock is taken: its hash
// takes a third of a second, which no other command should wait for. Failed
// logons are counted per address and name (logon_throttle.h) and each one is
// logged at level 1 with the name and the address, never the password.
#ifndef VELMORA_ADMIN_CORE_LOGINS_LOGON_H_
#define VELMORA_ADMIN_CORE_LOGINS_LOGON_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "admin/core/frame/object_commands.h"
#include "admin/core/logins/login_password.h"
#include "admin/core/logins/login_record.h"
#include "admin/core/logins/logon_throttle.h"

namespace velmora {

// What LogonUser found out before it took the command lock.
struct CLogonCheck {
  bool throttled = false;     // the address or name has used up its failures
  CPasswordVerdict password;  // the check of the password, when one was made
};

// What a logon command carries: the login as sent, the return address of
// a post ("" when none), the caller's address and what was checked of the
// post before the command lock, and the cookie line of the session a logon
// opened.
struct CLogonPost {
  CLoginRecord login;
  std::string redirUrl;
  std::string address;
  CLogonCheck check;
  std::string sessionCookie;
};

class CLogonCommands final : public CObjectCommands<CLogonPost> {
 public:
  // Adds the four commands to `table`.
  CLogonCommands(CHttpServer& table, const CPageServices& services);

  // The check of a posted logon made before the command lock: nothing when
  // the cookie, name or password is missing; throttled, without checking
  // the password, while `address` or the name may not try again
  // (logon_throttle.h); else the password's verdict.
  CLogonCheck CheckLogonAhead(CHttpServerContext* pCtxt, const CLoginRecord& record, const std::string& address);
  // 0 with record->m_lLoginId set, or the return code of the first check
  // that fails: the cookie (-74), the name (-69), the password (-71), a
  // throttled logon (-72, at once), no context (-4), no such login or
  // password (-72), a database failure. The password is verified unless
  // `ahead` did that against the login as it still stands.
  int32_t DbLogonUser(CHttpServerContext* pCtxt, CLoginRecord* record, const CLogonCheck& ahead = {});
  // Forms/Logon.htm with the name filled, after Forms/LogonTip.htm while the
  // built-in login still has the password of the AdminPassword setting.
  std::string GetLogonForm(CHttpServerContext* pCtxt, const CLoginRecord& record);

 private:
  // Logon: the name of its address (a password it may carry is never
  // written back into a page); LogonUser and LogonRaw: their post.
  CLogonPost Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(CHttpServerContext* pCtxt, const CLogonPost& post) override {
    return GetLogonForm(pCtxt, post.login);
  }
  // The form's post checks cookie, name and password (the password before
  // the command lock, CheckLogonAhead), counts and logs a failure, and opens
  // a session; it then redirects by the login's rights (or to an accepted
  // RedirUrl), else shows the form again with the reason.
  int32_t LogOn(CHttpServerContext* pCtxt, CLogonPost* post);
  void LogonUser(Call& call);
  // A post from elsewhere redirects to an accepted RedirUrl, or shows the
  // form filled with the name. No session.
  void LogonRaw(Call& call);
  // Ends the browser's session; redirects to the logon form with message 39.
  void Logout(Call& call);

  // The form page, with its content type.
  void WriteLogonPage(const Call& call);
  // The tip's decision for this request's database.
  bool ShowsLogonTip(CHttpServerContext* pCtxt);
  // Deletes the browser's session and adds the emptied SessionId cookie.
  void EndSession(CHttpServerContext* pCtxt);

  // Failed logons by address and login name, limited by the settings.
  CLogonThrottle m_logonThrottle{m_contexts.Settings().m_nLogonFailureLimit,
                                 m_contexts.Settings().m_nLogonFailureMinutes};
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGON_H_
