#include "admin/core/logins/users.h"

#include "admin/core/base/db_failure_code.h"
#include "admin/core/base/display_text.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/write_transaction.h"
#include "admin/core/frame/record_table.h"
#include "admin/core/logins/login_devices.h"
#include "admin/core/request/login_lookup.h"
#include "admin/core/request/login_sessions.h"
#include "admin/core/request/request_cookies.h"
#include "shared/auth/password_hash.h"
#include "shared/cookies/administration_cookies.h"
#include "shared/log/log_writer.h"
#include "shared/random/random_source.h"

namespace velmora {
namespace {

const CTableDef kLogins{"logins", "login_id", "login_name", RC_LOGIN_NOT_FOUND, RC_LOGIN_NAME_EXISTS};

// The arguments of the commands (command_args.h).
// A password is taken as typed, whatever its characters: it is never shown.
CCommandFields UserFields() {
  return {{LongArg("LoginId", "-2"), TextArg("LoginName", "~"), TextArg("LoginPassword", "~")}, {"LoginPassword"}};
}

// 5 to 15 asterisks, a new length for every row, so that the list does not
// even tell how long a password is; nothing for a login without one.
std::string PasswordMask(const CDbValue& storedPassword) {
  if (storedPassword.IsNull()) return {};
  return std::string(5 + GetRandomSource().Rand() % 11, '*');
}

// Runs a write on the command's connection: 0, or the failure's code.
int32_t ExecuteWrite(CAdoConnection* connection, const std::string& sql, const CDbParams& args,
                     int32_t* affected) {
  if (connection->Execute(sql, args, affected)) return 0;
  return DbFailureCode(connection->GetLastError());
}

}  // namespace

CUserCommands::CUserCommands(CHttpServer& table, const CPageServices& services)
    : CObjectCommands(table, services, {TEXT_ID_USERS, "User", kUserListCookie, false}, UserFields()) {
  const std::vector<std::string_view> fields = RecordFields();
  AddCommands({
      Command{.name = "User", .args = {"Position"}, .use = CCommandUse::kList, .rights = Rule::Global(CNeed::kSee)},
      Command{.name = "AddUser",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CUserCommands::DbAddUser),
              .successCode = RC_USER_ADDED},
      Command{.name = "UpdateUser",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CUserCommands::DbUpdateUser),
              .successCode = RC_USER_UPDATED},
      Command{.name = "DeleteUser",
              .args = {"LoginId"},
              .use = CCommandUse::kDelete,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CUserCommands::DbDeleteUser),
              .successCode = RC_USER_DELETED},
      Command{.name = "ModifyUser",
              .args = {"LoginId"},
              .use = CCommandUse::kShow,
              .rights = Rule::Global(CNeed::kSee),
              .worker = Worker(&CUserCommands::DbLoadUser)},
  });
}

CLoginRecord CUserCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args, CCommandUse /*use*/) {
  CLoginRecord record;
  record.m_lLoginId = args.Long("LoginId");
  record.m_strLoginName = args.Given("LoginName");
  record.m_strLoginPassword = args.Given("LoginPassword");
  return record;
}

// In their order: the name, its uniqueness among the other logins, the
// password.
int32_t CUserCommands::CheckLoginFields(CAdoConnection& connection, const CLoginRecord& record) {
  if (IsBlankText(record.m_strLoginName)) return RC_LOGIN_NAME_EMPTY;
  if (LoginNameExists(connection, record.m_strLoginName, record.m_lLoginId)) return RC_LOGIN_NAME_EXISTS;
  if (record.m_strLoginPassword.empty()) return RC_PASSWORD_EMPTY;
  return 0;
}

// ---- Workers --------------------------------------------------------------

int32_t CUserCommands::DbAddUser(const CAdminRequest& request, const CLoginRecord& record) {
  CLoginRecord added = record;
  added.m_lLoginId = LOGIN_ID_NONE;  // every login counts for the name test
  if (const int32_t code = CheckLoginFields(request.Connection(), added); code != 0) return code;
  std::string hash;
  if (!HashPassword(added.m_strLoginPassword, &hash)) return E_FAIL;
  int32_t affected = -1;
  return ExecuteWrite(&request.Connection(),
                      "INSERT INTO logins (login_name, login_password, writer_id, write_dt) "
                      "VALUES (?, ?, ?, ?)",
                      CDbParams{added.m_strLoginName, hash, request.context.m_lLoginId, CDbValue(GetNow())},
                      &affected);
}

int32_t CUserCommands::DbUpdateUser(const CAdminRequest& request, const CLoginRecord& record) {
  if (const int32_t code = CheckLoginFields(request.Connection(), record); code != 0) return code;
  std::string hash;
  if (!HashPassword(record.m_strLoginPassword, &hash)) return E_FAIL;
  // Written only while the row is as the form read it (record_table.h).
  // The password is set anew: the browsers that proved the old one prove
  // nothing from now on, and the sessions opened with it end, but the one
  // that sets it (a login changing its own password stays logged on). All
  // in one transaction, so that a refused write ends nothing and no
  // failure leaves a device or session beside a new password.
  std::string setter;
  FindRequestCookie(request.pCtxt, kSessionIdCookie, &setter);
  CAdoConnection& connection = request.Connection();
  return WriteInOneTransaction(connection, [&]() -> int32_t {
    const int32_t code = CRecordTable(request.context, kLogins)
                             .Update(record.m_lLoginId, {{"login_name", record.m_strLoginName}, {"login_password", hash}});
    if (code != 0) return code;
    const bool ended =
        EndLoginDevices(connection, record.m_lLoginId) && EndLoginSessions(connection, record.m_lLoginId, setter);
    return ended ? 0 : DbFailureCode(connection.GetLastError());
  });
}

int32_t CUserCommands::DbDeleteUser(const CAdminRequest& request, const CLoginRecord& record) {
  // Without the built-in login nobody may be left who can manage users.
  if (record.m_lLoginId == kBuiltInLoginId) return RC_BUILT_IN_LOGIN_KEPT;
  CAdoConnection* connection = &request.Connection();
  // The login, its sessions and its devices go together: a session left
  // behind would still name the deleted login, whose permission rows stay.
  return WriteInOneTransaction(*connection, [&]() -> int32_t {
    int32_t affected = -1;
    int32_t code = ExecuteWrite(connection, "DELETE FROM logins WHERE login_id=?", CDbParams{record.m_lLoginId},
                                &affected);
    if (code == 0 && affected < 1) code = RC_LOGIN_NOT_FOUND;
    if (code != 0) return code;
    const bool ended =
        EndLoginSessions(*connection, record.m_lLoginId) && EndLoginDevices(*connection, record.m_lLoginId);
    return ended ? 0 : DbFailureCode(connection->GetLastError());
  });
}

int32_t CUserCommands::DbLoadUser(const CAdminRequest& request, CLoginRecord* record) {
  CAdoConnection* connection = &request.Connection();
  CAdoRecordset recordset(connection);
  if (!recordset.Open("SELECT * FROM logins WHERE login_id=?", CDbParams{record->m_lLoginId}, connection,
                      adOpenStatic, adLockReadOnly)) {
    return DbFailureCode(recordset.GetLastError());
  }
  if (recordset.IsEOF()) return RC_LOGIN_NOT_FOUND;
  CDbValue id, name, writer, written, changed;
  if (!recordset.GetFieldValue("login_id", &id) || !recordset.GetFieldValue("login_name", &name) ||
      !recordset.GetFieldValue("writer_id", &writer) || !recordset.GetFieldValue("write_dt", &written) ||
      !recordset.GetFieldValue("change_dt", &changed)) {
    return DbFailureCode(recordset.GetLastError());
  }
  record->m_lLoginId = id.AsLong();
  record->m_strLoginName = name.AsText();
  record->m_strLoginPassword.clear();
  record->m_lWriterId = writer.AsLong();
  record->m_dtWrite = written.AsDate();
  record->m_dtUpdate = changed.AsDate();
  return 0;
}

// ---- Form and list ----------------------------------------------------------

std::string CUserCommands::GetUserForm(const CAdminRequest& request, const CLoginRecord& record) {
  if (!CanManage(m_rights.GlobalRights(request))) return {};
  std::string form = m_frame.LoadTemplate(request.pCtxt, AdminTemplate("Forms/User.htm"));
  // A login still to be added is posted as "nobody".
  if (record.m_lLoginId < 0) FillPlaceholder(&form, "{LoginId}", std::to_string(LOGIN_ID_NONE));
  FillFormFrame(&form, request.ScriptUrl(),
                CFormFrame{"AddUser", "UpdateUser", "User", "LoginId", record.m_lLoginId});
  FillPlaceholder(&form, "{LoginPassword}", "");
  // Last, so that a name holding placeholder text is not filled again.
  FillPlaceholder(&form, "{LoginName}", HtmlEscape(record.m_strLoginName));
  return form;
}

std::string CUserCommands::GetUserList(const CAdminRequest& request, int32_t position) {
  CHttpServerContext* pCtxt = request.pCtxt;
  const int32_t rights = m_rights.GlobalRights(request);
  if (rights <= 0) return {};
  CListRequest list;
  list.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/User.htm"));
  list.sql = "SELECT * FROM logins ORDER BY login_name ASC";
  list.listCommand = "User";
  list.position = position;
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    CDbValue id, name, password, writer, written, changed;
    recordset.GetFieldValue("login_id", &id);
    recordset.GetFieldValue("login_name", &name);
    recordset.GetFieldValue("login_password", &password);
    recordset.GetFieldValue("writer_id", &writer);
    recordset.GetFieldValue("write_dt", &written);
    recordset.GetFieldValue("change_dt", &changed);
    const std::string loginId = VariantToText(id);
    FillPlaceholder(row, "{LoginId}", loginId);
    FillRowRights(row, rights, request.ScriptUrl(), "User", "LoginId=" + loginId);
    FillPlaceholder(row, "{LoginPassword}", PasswordMask(password));
    FillPlaceholder(row, "{WriterId}", VariantToText(writer));
    FillPlaceholder(row, "{WriteDt}", VariantToText(written));
    FillPlaceholder(row, "{ChangeDt}", VariantToText(changed));
    FillPlaceholder(row, "{LoginName}", FieldDisplayText(name));
  });
}

}  // namespace velmora
