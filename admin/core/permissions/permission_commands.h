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
// also offers the object picker of the type and the Manage and Read boxes,
// ticked as the permission is stored. Its second stage is an update form:
// it carries a token and the change_dt of the permission it shows, so
// that SetPermissions never goes over a change made since (-104), and is
// written once (-111).
// What the commands read from their arguments: permission_arguments.h.
#ifndef VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_COMMANDS_H_
#define VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_COMMANDS_H_

#include <cstdint>
#include <functional>
#include <string>

#include "admin/core/frame/object_commands.h"
#include "admin/core/permissions/permission_record.h"
#include "admin/core/permissions/permission_workers.h"

namespace velmora {

class CPermissionCommands final : public CObjectCommands<CPermissionRecord> {
 public:
  // Adds the five commands to `table`.
  CPermissionCommands(CHttpServer& table, const CPageServices& services);

  // Which rights the form's boxes show: those of the permission's stored
  // row (the record's when it has none), or the record's as posted by a
  // write that was refused.
  enum class CShownRights { kStored, kPosted };
  // Forms/Perm.htm for the record; "" without a global right.
  std::string GetPermissionForm(const CAdminRequest& request, const CPermissionRecord& record,
                                CShownRights shown = CShownRights::kStored);
  // Lists/Perm.htm of the record's login from the position; "" without a
  // global right, without rows, or when the template lacks its row markers.
  std::string GetPermissionList(const CAdminRequest& request, const CPermissionRecord& record, int32_t position);

 private:
  using CWorker = std::function<int32_t(CPermissionWorkers& workers, CPermissionRecord* record)>;
  // What a failed worker leaves in the form: the record as it was, or
  // nothing chosen.
  enum class COnFailure { kKeep, kNothingChosen };

  CPermissionRecord Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  // The form and the list, both on the command's connection.
  std::string Page(const Call& call) override;
  // The form of a stored permission, below a write refused as changed since.
  std::string Form(const CAdminRequest& request, const CPermissionRecord& record) override {
    return GetPermissionForm(request, record);
  }
  // The form may be sent for another object than the one it shows.
  std::string StampKeyOf(const CPermissionRecord& record) const override;
  // The stamp of the permission the form shows: its stored row's.
  CFormStamp ReadStamp(const Call& call) override;
  int32_t LoadStored(const CAdminRequest& request, const CPermissionRecord& posted,
                     CPermissionRecord* stored) override;
  // The stored row of the record's permission; without a row, the record
  // with no rights and the change_dt of no row.
  static CPermissionRecord StoredPermission(const CAdminRequest& request, const CPermissionRecord& record);
  // A worker on the command's connection, for the caller.
  static std::function<int32_t(const CAdminRequest&, CPermissionRecord*)> OnConnection(CWorker worker,
                                                                                         COnFailure onFailure);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_COMMANDS_H_
