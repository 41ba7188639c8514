// The user pages: the list of logins and the form to add one, change its
// name and password, or delete it; the commands User, AddUser, UpdateUser,
// DeleteUser and ModifyUser. Who may see or change logins is decided by the
// caller's global right alone (the login_permissions row for all objects):
// above 0 to see them, a manage bit to change them.
//
// Passwords are stored as Argon2id hashes (shared/auth/password_hash.h). A
// stored password never reaches a page: the form's password field is always
// empty, so every change of a login sets its password anew, and the list
// shows a mask of random length in its place. The list position is kept in
// the cookie UserPos. Setting a login's password anew, and deleting the
// login, end the browsers it logged on from (login_devices.h) and its
// sessions (login_sessions.h), but for a new password the session of the
// caller who set it.
#ifndef VELMORA_ADMIN_CORE_LOGINS_USERS_H_
#define VELMORA_ADMIN_CORE_LOGINS_USERS_H_

#include <cstdint>
#include <string>

#include "admin/core/frame/object_commands.h"
#include "admin/core/logins/login_record.h"

namespace velmora {

class CUserCommands final : public CObjectCommands<CLoginRecord> {
 public:
  // Adds the five commands to `table`.
  CUserCommands(CHttpServer& table, const CPageServices& services);

  // The workers: 0 or a return code (users.cc names them).
  int32_t DbAddUser(const CAdminRequest& request, const CLoginRecord& record);
  int32_t DbUpdateUser(const CAdminRequest& request, const CLoginRecord& record);
  int32_t DbDeleteUser(const CAdminRequest& request, const CLoginRecord& record);
  int32_t DbLoadUser(const CAdminRequest& request, CLoginRecord* record);
  // Forms/User.htm for the record (never with a password); "" without a
  // manage bit.
  std::string GetUserForm(const CAdminRequest& request, const CLoginRecord& record);
  // Lists/User.htm from the position; "" without a right or without logins.
  std::string GetUserList(const CAdminRequest& request, int32_t position);

 private:
  CLoginRecord Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CLoginRecord& record) override {
    return GetUserForm(request, record);
  }
  std::string List(const CAdminRequest& request, const CLoginRecord&, int32_t position) override {
    return GetUserList(request, position);
  }
  // The name and password checks that adding and changing share.
  static int32_t CheckLoginFields(CAdoConnection& connection, const CLoginRecord& record);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_USERS_H_
