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
// takes a third of a second, which no other command should wait for. The
// checks run apart (password_checks.h: kPasswordCheckThreads at once, at
// most kPasswordCheckQueue waiting, shared fairly by login name with every
// name no login has in one share, at most kPasswordChecksPerSource of one
// source, and within its share the browsers that prove a device of the
// posted name first, then the sources with the fewest failures), while the
// administration's workers serve other pages; a logon that finds no place,
// or gives its place up to another's, is answered at once, "503" with
// message -102 (try again in a moment). A logon that has to wait after
// failures of its name or source takes no place at all. Failed
// logons are counted per name and source, the browser's device when it
// proves one for that name (logon_device.h) or else its address and its
// network, and under names no login has per source as well
// (logon_throttle.h); each one is logged at level 1 with the name and the
// address, never the password, while the logons refused without a check
// are counted per address and minute (unchecked_logons.h), their answers
// written one at a time apart from the administration's workers. A
// successful logon from a browser that proves no device of that login
// gives it a new one (login_devices.h).
//
// LogonUser changes what the browser is logged on as, so the dispatch takes
// it only from the administration's own pages, like every write: a page of
// another site cannot log the operator's browser on as a login of its
// choosing. The form's cookie Cookies=Enabled is SameSite=Strict for the
// same reason. The session and device cookies are Secure when the logon
// came over TLS.
#ifndef VELMORA_ADMIN_CORE_LOGINS_LOGON_H_
#define VELMORA_ADMIN_CORE_LOGINS_LOGON_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "admin/core/frame/object_commands.h"
#include "admin/core/logins/login_password.h"
#include "admin/core/logins/login_record.h"
#include "admin/core/logins/logon_device.h"
#include "admin/core/logins/logon_throttle.h"
#include "admin/core/logins/password_checks.h"
#include "admin/core/logins/unchecked_logons.h"
#include "platform/web/worker_pool.h"
#include "shared/tracking/tracking_link_key.h"

namespace velmora {

// Password checks at once, and waiting for a thread. A check costs a third
// of a second of a core: two keep the machine's other cores for the pages,
// and a queue of 16, its shares taken in turn, bounds the wait of a logon
// to about three seconds. One source holds at most two places, waiting or
// running (a second try while the first is checked).
inline constexpr size_t kPasswordCheckThreads = 2;
inline constexpr size_t kPasswordCheckQueue = 16;
inline constexpr size_t kPasswordChecksPerSource = 2;

// What LogonUser found out before it took the command lock.
struct CLogonCheck {
  bool throttled = false;     // the name, or its source, has to wait before it may try again (logon_throttle.h)
  bool busy = false;          // no place for its check (password_checks.h): none was made
  CPasswordVerdict password;  // the check of the password, when one was made
};

// What a logon command carries: the login as sent, the return address of
// a post ("" when none), the caller's address, the source its failures
// count for (CLogonThrottle::SourceOf) and its share of the password
// checks, what was checked of the post before the command lock, and the
// cookie lines of the session and the device a logon gave.
struct CLogonPost {
  CLoginRecord login;
  std::string redirUrl;
  std::string address;
  CLogonSource source;
  CLogonStanding standing;    // of the posted name from the source when it came
  bool checksPassword = false;  // cookie, name and password given, and the name admitted from its source
  std::string share;          // the posted name's login, "" when no login has it
  std::string deviceId;       // the source's: a stored device of the posted name's login; "" when none
  CLogonCheck check;
  std::string sessionCookie;
  std::string deviceCookie;
};

class CLogonCommands final : public CObjectCommands<CLogonPost> {
 public:
  // Adds the four commands to `table`.
  CLogonCommands(CHttpServer& table, const CPageServices& services);

  // The check of a posted logon made before the command lock: nothing when
  // the cookie, name or password is missing; throttled, without checking
  // the password, while the name may not try again from its source
  // (logon_throttle.h), as it stood when the post came or stands now; else
  // the password's verdict.
  CLogonCheck CheckLogonAhead(CHttpServerContext* pCtxt, const CLogonPost& post);
  // 0 with record->m_lLoginId set, or the return code of the first check
  // that fails: the cookie (-74), the name (-69), the password (-71), a
  // logon that found no place for its check (-102), a throttled logon
  // (-72, at once), no such login or password (-72), a database failure.
  // The password is verified unless `ahead` did that against the login as
  // it still stands.
  int32_t DbLogonUser(const CAdminRequest& request, CLoginRecord* record, const CLogonCheck& ahead = {});
  // Writes the lines of the logons refused unchecked that are still
  // counted (unchecked_logons.h), before the extension ends.
  void WriteCountedLogons() { m_uncheckedLogons.WriteCounted(); }
  // Forms/Logon.htm with the name filled, after Forms/LogonTip.htm while the
  // built-in login still has the password of the AdminPassword setting.
  std::string GetLogonForm(const CAdminRequest& request, const CLoginRecord& record);

 private:
  // Logon: the name of its address (a password it may carry is never
  // written back into a page); LogonUser and LogonRaw: their post.
  CLogonPost Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  // The form on the command's connection; the page has no list.
  std::string Page(const Call& call) override;
  // The form's post checks cookie, name and password (the password before
  // the command lock, CheckLogonAhead), counts and logs a failure, and opens
  // a session; it then redirects by the login's rights (or to an accepted
  // RedirUrl), else shows the form again with the reason.
  int32_t LogOn(const CAdminRequest& request, CLogonPost* post);
  void LogonUser(Call& call);
  // A post from elsewhere redirects to an accepted RedirUrl, or shows the
  // form filled with the name. No session.
  void LogonRaw(Call& call);
  // Ends the browser's session; redirects to the logon form with message 39.
  void Logout(Call& call);

  // The form page, with its content type.
  void WriteLogonPage(const Call& call);
  // The tip's decision for this request's database.
  static bool ShowsLogonTip(CAdoConnection& connection);
  // Deletes the browser's session and adds the emptied SessionId cookie.
  static void EndSession(const Call& call);

  // The address of a post, its share of the password checks (the login of
  // the posted name, or that of names no login has), its source (its
  // device when its LogonDevice cookie proves a stored device of that
  // login, else its address) and how the name stands from there.
  void FindSource(CHttpServerContext* pCtxt, CLogonPost* post);
  // Gives the browser a new device of the login that just logged on: its
  // row and its cookie line; none without the installation's key, or when
  // the row cannot be stored.
  void GiveNewDevice(const CAdminRequest& request, CLogonPost* post, bool overTls);
  // How the source of `post` stands with its failures, when its check is
  // weighed against others (password_checks.h).
  std::function<uint64_t()> FailuresOf(const CLogonPost& post);
  // Runs `answer` (the rest of a refused logon's road) on m_refusals.
  void AnswerApart(std::function<void(bool busy)> answer, bool busy);
  // Runs `use` on a connection of the administration's pool, for the reads
  // a logon makes before the command lock.
  void UsePooledConnection(const std::function<void(CAdoConnection& connection)>& use);

  // Failed logons by login name and source, slowed by the settings.
  CLogonThrottle m_logonThrottle{m_contexts.Settings().m_nLogonFailureLimit,
                                 m_contexts.Settings().m_nLogonFailureMinutes};
  CInstallationSigner<CLogonDeviceSigner> m_deviceSigner{kLogonDeviceKeyValue};
  // Logons refused without a check, one line per address and minute.
  CUncheckedLogons m_uncheckedLogons;
  // The answers of logons refused without a check, one at a time: a flood
  // of them holds neither the administration's workers, which serve the
  // pages, nor the command lock but for one answer at a time.
  CWorkerPool m_refusals{1};
  // Last: it ends (its queued checks run) before the members they use.
  CPasswordChecks m_passwordChecks{
      {.threads = kPasswordCheckThreads, .queue = kPasswordCheckQueue, .perSource = kPasswordChecksPerSource}};
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGON_H_
