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
// the cookie UserPos.
#ifndef VELMORA_ADMIN_CORE_LOGINS_USERS_H_
#define VELMORA_ADMIN_CORE_LOGINS_USERS_H_

#include <cstdint>
#include <string>

#include "admin/core/frame/command_group.h"
#include "admin/core/logins/login_record.h"

namespace velmora {

class CUserCommands : public CCommandGroup {
 public:
  // Adds the five commands to `table`.
  CUserCommands(CHttpServer& table, const CPageServices& services);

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

 private:
  void User(CHttpServerContext* pCtxt, int32_t lPosition);
  void AddUser(CHttpServerContext* pCtxt, int32_t lLoginId, const std::string& loginName,
               const std::string& loginPassword);
  void UpdateUser(CHttpServerContext* pCtxt, int32_t lLoginId, const std::string& loginName,
                  const std::string& loginPassword);
  void DeleteUser(CHttpServerContext* pCtxt, int32_t lLoginId);
  void ModifyUser(CHttpServerContext* pCtxt, int32_t lLoginId);

  std::string UserPage(CHttpServerContext* pCtxt, int32_t returnCode, const CLoginRecord& record, int32_t position);
  std::string NoPermissionPage(CHttpServerContext* pCtxt);
  // The name and password checks that adding and changing share.
  int32_t CheckLoginFields(CHttpServerContext* pCtxt, const CLoginRecord& record);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_USERS_H_
