// The permission page and its five commands: Permission, SelectUser,
// SetPermissions, ModifyPermission and DeletePermission.
//
// Every one of them answers with the same page: the frame titled
// "Permissions", the return-code box, the permission form of
// Forms/Perm.htm and the list of the chosen login's rows of Lists/Perm.htm.
// Access depends on the caller's global right alone (the row of permission
// type 1 on all objects): any right shows the page, a manage right lets the
// caller set and delete. The list position is kept in the cookie PermPos.
//
// The form has two stages. Without a permission type (255) it offers the
// login and, to a caller who may manage, the permission type; with one it
// also offers the object picker of the type and the Manage and Read boxes.
// What the commands read from their arguments: permission_arguments.h.
#ifndef VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_COMMANDS_H_
#define VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_COMMANDS_H_

#include <cstdint>
#include <functional>
#include <string>

#include "admin/core/frame/command_group.h"
#include "admin/core/permissions/permission_record.h"
#include "admin/core/permissions/permission_workers.h"

namespace velmora {

class CPermissionCommands : public CCommandGroup {
 public:
  // Adds the five commands to `table`.
  CPermissionCommands(CHttpServer& table, const CPageServices& services);

  // Forms/Perm.htm for the record; "" without a global right.
  std::string GetPermissionForm(CHttpServerContext* pCtxt, const CPermissionRecord& record);
  // Lists/Perm.htm of the record's login from the position; "" without a
  // global right, without rows, or when the template lacks its row markers.
  std::string GetPermissionList(CHttpServerContext* pCtxt, const CPermissionRecord& record, int32_t position);

 private:
  using CWorker = std::function<int32_t(CPermissionWorkers& workers, CPermissionRecord* record)>;
  // What tells the commands apart.
  struct CPermissionCommand {
    bool needsManage;     // false: any global right will do
    CWorker worker;       // empty: the command only shows the page
    int32_t successCode;  // what the worker's 0 becomes
    bool resetOnFailure;  // a failed worker leaves nothing chosen
  };

  void Permission(CHttpServerContext* pCtxt, int32_t lPosition);
  void SelectUser(CHttpServerContext* pCtxt, int32_t lLoginId, int32_t lPermTypeId);
  void SetPermissions(CHttpServerContext* pCtxt, int32_t lLoginPermId, int32_t lLoginId, int32_t lPermTypeId,
                      const std::string& object, const std::string& manage, const std::string& read);
  void DeletePermission(CHttpServerContext* pCtxt, int32_t lLoginPermId);
  void ModifyPermission(CHttpServerContext* pCtxt, int32_t lLoginPermId);

  int32_t RunWorker(CHttpServerContext* pCtxt, const CWorker& worker, CPermissionRecord* record);
  // Every permission command answers with this page, built in one piece.
  void AnswerPermissionPage(CHttpServerContext* pCtxt, int32_t position, CPermissionRecord record,
                            const CPermissionCommand& command);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_COMMANDS_H_
