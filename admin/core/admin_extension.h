// CAdminExtension: the administration extension that the web host loads at
// "/admin.dll". It adds to the framework of CAdminHttpServer the command
// table, in which every administration command is named with its typed
// arguments and defaults, and the command handlers.
//
// A request names its command after the first "?" of the address, or in the
// field "MfcISAPICommand" of a form post; one that names none runs Default
// (so "?ReturnCodeId=38" runs Default with 38). A command not in the table
// is answered with 501, arguments that do not fit it with 400, before any
// handler runs (command_table.h).
//
// The commands come in groups. The framework's own are always added; its
// logon, user and permission commands are groups of member functions chosen
// at construction. Every other folder (advertising objects, site structure,
// statistics) keeps its commands in a command-group class of its own
// (command_group.h) that adds them to this table; the library wires those
// groups to its one extension object (admin/admin_module.cc), and a test
// constructs the groups it needs.
//
// Every handler runs in the command frame (command_frame.h): one command at
// a time. Outcomes are reported in the page (the return-code box), never
// through the HTTP status.
#ifndef VELMORA_ADMIN_CORE_ADMIN_EXTENSION_H_
#define VELMORA_ADMIN_CORE_ADMIN_EXTENSION_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "admin/core/admin_http_server.h"
#include "admin/core/login_password.h"
#include "admin/core/login_record.h"
#include "admin/core/logon_throttle.h"
#include "admin/core/permission_record.h"

namespace velmora {

// What LogonUser found out before it took the command lock.
struct CLogonCheck {
  bool throttled = false;     // the address or name has used up its failures
  CPasswordVerdict password;  // the check of the password, when one was made
};

class CAdminExtension : public CAdminHttpServer {
 public:
  using CommandGroup = void (CAdminExtension::*)();

  // Reads the configuration and builds the command table: the framework's
  // commands, then each group in order.
  explicit CAdminExtension(std::initializer_list<CommandGroup> groups = {});

  // The interface version and the description "Admin Extension".
  bool GetExtensionVersion(CExtensionVersion* pVer) override;

  // ---- Framework commands ----------------------------------------------
  // The start page: the frame with the caller's menu, an optional
  // return-code box and the About text. No right is needed.
  void Default(CHttpServerContext* pCtxt, int32_t lReturnCodeId);

  // The About text, "Forms/About.htm" as it stands.
  std::string GetAboutForm(CHttpServerContext* pCtxt);

  // ---- Reload of the service's data (reinit_data.h) --------------------
  // Rebuilds pages_tree and campaign_zones and reloads the service, writing
  // the page while it works.
  void ReInitAllData(CHttpServerContext* pCtxt);

  // ---- AdWizard (adwizard.h) -------------------------------------------
  void AdWizardOn(CHttpServerContext* pCtxt, int32_t lReturnCodeId);
  void AdWizardOff(CHttpServerContext* pCtxt);
  void AdWizardRetrieve(CHttpServerContext* pCtxt, int32_t lZoneId);
  void AdWizardFinish(CHttpServerContext* pCtxt);

  // ---- Logon and logout (logon.cc) -------------------------------------
  // The command group: Logon, LogonRaw, LogonUser, Logout.
  void AddLogonCommands();
  // The logon form, filled with the name (and any message); plants the
  // cookie Cookies=Enabled that the post must bring back.
  void Logon(CHttpServerContext* pCtxt, const std::string& loginName, const std::string& loginPassword,
             int32_t lReturnCodeId);
  // The form's post: checks cookie, name and password, opens a session and
  // redirects by the login's rights (or to an accepted RedirUrl); else the
  // form again with the reason.
  void LogonUser(CHttpServerContext* pCtxt, std::string_view raw);
  // A post from elsewhere: plants the cookie and redirects to an accepted
  // RedirUrl, or shows the form filled with the name. No session.
  void LogonRaw(CHttpServerContext* pCtxt, std::string_view raw);
  // Ends the browser's session; redirects to the logon form with message 39.
  void Logout(CHttpServerContext* pCtxt);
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

  // ---- Users (users.cc) --------------------------------------------------
  // The command group: User, AddUser, UpdateUser, DeleteUser, ModifyUser.
  // Seeing logins needs a global right above 0, changing them a manage bit.
  void AddUserCommands();
  void User(CHttpServerContext* pCtxt, int32_t lPosition);
  void AddUser(CHttpServerContext* pCtxt, int32_t lLoginId, const std::string& loginName,
               const std::string& loginPassword);
  void UpdateUser(CHttpServerContext* pCtxt, int32_t lLoginId, const std::string& loginName,
                  const std::string& loginPassword);
  void DeleteUser(CHttpServerContext* pCtxt, int32_t lLoginId);
  void ModifyUser(CHttpServerContext* pCtxt, int32_t lLoginId);
  // The workers: 0 or a return code (users.cc names them).
  int32_t DbAddUser(CHttpServerContext* pCtxt, const CLoginRecord& record);
  int32_t DbUpdateUser(CHttpServerContext* pCtxt, const CLoginRecord& record);
  int32_t DbDeleteUser(CHttpServerContext* pCtxt, const CLoginRecord& record);
  int32_t DbLoadUser(CHttpServerContext* pCtxt, CLoginRecord* record);
  // Forms/User.htm for the record (never with a password); "" without a
  // manage bit.
  std::string GetUserForm(CHttpServerContext* pCtxt, const CLoginRecord& record);
  // Lists/User.htm from the position; "" without a right or without logins.
  std::string GetUserList(CHttpServerContext* pCtxt, int32_t position);

  // ---- Permissions (permission_pages.h) --------------------------------
  // The command group: Permission, SelectUser, SetPermissions,
  // DeletePermission, ModifyPermission. Seeing the page needs a global right
  // above 0, setting and deleting a manage bit.
  void AddPermissionCommands();
  void Permission(CHttpServerContext* pCtxt, int32_t lPosition);
  void SelectUser(CHttpServerContext* pCtxt, int32_t lLoginId, int32_t lPermTypeId);
  void SetPermissions(CHttpServerContext* pCtxt, int32_t lLoginPermId, int32_t lLoginId,
                      int32_t lPermTypeId, const std::string& object, const std::string& manage,
                      const std::string& read);
  void DeletePermission(CHttpServerContext* pCtxt, int32_t lLoginPermId);
  void ModifyPermission(CHttpServerContext* pCtxt, int32_t lLoginPermId);
  // Forms/Perm.htm for the record; "" without a global right.
  std::string GetPermissionForm(CHttpServerContext* pCtxt, const CPermissionRecord& record);
  // Lists/Perm.htm of the record's login from the position; "" without a
  // global right, without rows, or when the template lacks its row markers.
  std::string GetPermissionList(CHttpServerContext* pCtxt, const CPermissionRecord& record,
                                int32_t position);

 private:
  void AddFrameworkCommands();

  // Failed logons by address and login name, limited by the settings.
  CLogonThrottle m_logonThrottle{m_settings.m_nLogonFailureLimit, m_settings.m_nLogonFailureMinutes};
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_ADMIN_EXTENSION_H_
