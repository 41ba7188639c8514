/*
 * Registers the permission commands and builds the one page they all answer with. The constructor
 * adds each command with its arguments, rights rule and worker. Bind turns the request's arguments
 * into a CPermissionRecord, the worker loads or changes it on the request's connection, and Page
 * renders the form and the login's list from the record that results. StampKeyOf, ReadStamp and
 * LoadStored tie the update form to the stored row of the permission it shows, read through
 * StoredPermission, so that a write can be compared with what is stored at that moment.
 */
#include "admin/core/permissions/permission_commands.h"

#include <optional>
#include <utility>
#include <vector>

#include "admin/core/base/display_text.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/list_paging.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/permissions/permission_arguments.h"
#include "admin/core/permissions/permission_pickers.h"
#include "admin/core/permissions/permission_workers.h"
#include "admin/core/request/login_lookup.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// The arguments of the commands (command_args.h).
CCommandFields PermissionFields() {
  // The defaults mark an absent argument. "~" reads in ParseObjectChoice as object -1 and type
  // 255, and in RightsFromBoxes as no right. LoginId defaults to -2, unlike the -1 of the other
  // ids.
  return {LongArg("LoginPermId", "-1"), LongArg("LoginId", "-2"), LongArg("PermTypeId", "-1"),
          TextArg("Object", "~"),       TextArg("Manage", "~"),   TextArg("Read", "~")};
}
// Every picker of the form: six rows high, texts of at most 255 characters.
constexpr int32_t kPickerSize = 6;
constexpr size_t kPickerTextChars = 255;
// The right values a permission type may name in permission_values.
constexpr uint8_t kManageValue = PERM_MANAGE;
// FillRightBoxes compares each perm_value of permission_values with these, so a type's rows must
// name its rights by these same bit values.
constexpr uint8_t kReadValue = PERM_READ;

// Fields not set here, such as m_dtUpdate, keep the record's defaults.
CPermissionRecord MakeRecord(int32_t loginPermId, int32_t loginId, uint8_t permType, int32_t objectId,
                             uint8_t objectType, int32_t permBinary) {
  CPermissionRecord record;
  record.m_lLoginPermId = loginPermId;
  record.m_lLoginId = loginId;
  record.m_bPermTypeId = permType;
  record.m_lObjectId = objectId;
  record.m_bObjectTypeId = objectType;
  record.m_lPermBinary = permBinary;
  return record;
}

// The record of a form that shows nothing chosen.
CPermissionRecord NothingChosen(int32_t loginPermId = -1) {
  // Bind keeps the posted LoginPermId here, while a failed worker passes none (-1).
  return MakeRecord(loginPermId, LOGIN_ID_NONE, kNoTypeChosen, -1, kNoTypeChosen, 0);
}

// ---- The form -----------------------------------------------------------

// The object picker of the permission type and the label above it.
void FillObjectPicker(CPermissionPickers& pickers, uint8_t permType, int32_t objectId,
                      std::string* form) {
  // Any type other than the three named ones, PERM_TYPE_ALL included, gets the picker of all
  // objects under the label "All".
  std::string label = "All";
  std::string picker;
  switch (permType) {
    case PERM_TYPE_PAGES:
      label = "Pages";
      picker = pickers.GetPageObjectSelect(objectId, kPickerSize, kPickerTextChars);
      break;
    case PERM_TYPE_ADVERTISERS:
      label = "Advertisers";
      picker = pickers.GetAdvertiserObjectSelect(objectId, kPickerSize, kPickerTextChars);
      break;
    case PERM_TYPE_ORDERS:
      label = "Orders";
      picker = pickers.GetOrderObjectSelect(objectId, kPickerSize, kPickerTextChars);
      break;
    default: picker = pickers.GetAllObjectsSelect(objectId, kPickerSize, kPickerTextChars); break;
  }
  FillPlaceholder(form, "{Objects}", label);
  FillPlaceholder(form, "{ObjectSelect}", picker);
}

// The Manage and Read boxes, each shown when permission_values names it for
// the type and ticked as `rights` hold it. A type without Manage spans its
// Read box over both columns.
void FillRightBoxes(CAdoConnection& connection, uint8_t permType, int32_t rights, std::string* form) {
  // The rows' values go in first and the hidden defaults after. A right the type names is shown
  // and one it does not name is hidden. For example, a type naming only Read shows that box with
  // colspan 2. With no rows, or a query that fails, both boxes are hidden.
  CAdoRecordset recordset(&connection);
  if (OpenRows(&recordset, connection, "SELECT * FROM permission_values WHERE perm_type_id=?",
               CDbParams{int{permType}})) {
    for (; !recordset.IsEOF(); recordset.MoveNext()) {
      int32_t value = 0;
      // A value that cannot be read ends the loop. Boxes already filled stay as they are.
      if (!ReadLong(recordset, "perm_value", &value)) break;
      if (value == kManageValue) {
        FillPlaceholder(form, "{DisplayManage}", "block");
        FillPlaceholder(form, "{Colspan}", "1");
        FillPlaceholder(form, "{Manage}", CheckedText((rights & PERM_MANAGE) != 0));
      } else if (value == kReadValue) {
        FillPlaceholder(form, "{DisplayRead}", "block");
        FillPlaceholder(form, "{Read}", CheckedText((rights & PERM_READ) != 0));
      }
    }
  }
  FillPlaceholder(form, "{DisplayManage}", "none");
  FillPlaceholder(form, "{DisplayRead}", "none");
  FillPlaceholder(form, "{Colspan}", "2");
  FillPlaceholder(form, "{Manage}", "");
  FillPlaceholder(form, "{Read}", "");
}

// The second part hidden: its placeholders are emptied too, so that none
// is left in the markup.
void HidePart2(std::string* form) {
  FillPlaceholder(form, "{DisplayPart2}", "none");
  for (const char* placeholder : {"{Objects}", "{ObjectSelect}", "{Manage}", "{Read}"}) {
    FillPlaceholder(form, placeholder, "");
  }
  FillPlaceholder(form, "{DisplayManage}", "none");
  FillPlaceholder(form, "{DisplayRead}", "none");
  FillPlaceholder(form, "{Colspan}", "2");
}

// ---- The list -----------------------------------------------------------

// Where a row's object leads: the object's form, or the list of its type
// for all objects of the type. Object type 0 has no page and shows its name.
void FillObjectLink(std::string_view scriptUrl, int32_t objectId, uint8_t objectType, std::string* row) {
  // For object type all, the name is shown and the link hidden, whatever the id.
  if (objectType == qvObjectTypeAll) {
    FillPlaceholder(row, "{DisplayObjectHref}", "none");
    FillPlaceholder(row, "{DisplayObjectName}", "block");
    FillPlaceholder(row, "{ObjectHref}", kHiddenLink);
    return;
  }
  // Id -1 means every object of the type and leads to the type's list, e.g. "Order". Order 42
  // leads to "ModifyOrder?OrderId=42". An unknown type has no target and gets the hidden link,
  // although its link is still set to display.
  const std::string id = std::to_string(objectId);
  std::string target;
  switch (objectType) {
    case qvObjectTypeAdvertiser: target = objectId == -1 ? "Advertiser" : "ModifyAdvertiser?AdId=" + id; break;
    case qvObjectTypeOrder: target = objectId == -1 ? "Order" : "ModifyOrder?OrderId=" + id; break;
    case qvObjectTypePage: target = objectId == -1 ? "Page" : "ModifyPage?PageId=" + id; break;
    default: break;
  }
  FillPlaceholder(row, "{DisplayObjectHref}", "block");
  FillPlaceholder(row, "{DisplayObjectName}", "none");
  FillPlaceholder(row, "{ObjectHref}", target.empty() ? std::string(kHiddenLink)
                                                      : std::string(scriptUrl) + "?" + target);
}

// "Manage", "Read" or "Manage, Read" in the names permission_values gives.
std::string RightsInWords(CPermissionPickers& pickers, uint8_t permType, int32_t rights) {
  // Each right is named as permission_values names it for this type. Both bits give "<manage
  // name>, <read name>", and no bits give "".
  std::string words;
  if ((rights & PERM_MANAGE) != 0) words += pickers.GetPermValueName(permType, kManageValue);
  if ((rights & PERM_READ) != 0) {
    if (!words.empty()) words += ", ";
    words += pickers.GetPermValueName(permType, kReadValue);
  }
  return words;
}

// One row of the list query: the login_permissions columns plus the type's name from the join. The
// dates and the name stay database values until they are shown.
struct CPermissionRow {
  int32_t loginPermId = 0;
  int32_t permType = 0;
  int32_t objectId = 0;
  int32_t objectType = 0;
  int32_t rights = 0;
  int32_t writerId = 0;
  CDbValue written;
  CDbValue changed;
  CDbValue permTypeName;
};

// False (the recordset logs why) when a column cannot be read.
bool ReadPermissionRow(CAdoRecordset& recordset, CPermissionRow* row) {
  // The && chain stops at the first column that fails, so later fields keep their earlier values.
  return ReadLong(recordset, "login_perm_id", &row->loginPermId) &&
         ReadLong(recordset, "perm_type_id", &row->permType) &&
         ReadLong(recordset, "object_id", &row->objectId) &&
         ReadLong(recordset, "object_type_id", &row->objectType) &&
         ReadLong(recordset, "perm_binary", &row->rights) && ReadLong(recordset, "writer_id", &row->writerId) &&
         recordset.GetFieldValue("write_dt", &row->written) &&
         recordset.GetFieldValue("change_dt", &row->changed) &&
         recordset.GetFieldValue("perm_type_name", &row->permTypeName);
}

}  // namespace

// ---- Commands -------------------------------------------------------------------

CPermissionCommands::CPermissionCommands(CHttpServer& table, const CPageServices& services)
    : CObjectCommands(table, services, {TEXT_ID_PERMISSIONS, "Permission", kPermissionListCookie, false},
                      PermissionFields()) {
  // All commands share Bind and Page. They differ in arguments, use, the global right they need
  // and their worker.
  AddCommands({
      Command{.name = "Permission",
              .args = {"Position"},
              .use = CCommandUse::kList,
              .rights = Rule::Global(CNeed::kSee),
              // The list of the caller's own login, on its global row.
              .worker =
                  [](const CAdminRequest& request, CPermissionRecord* record) {
                    // Only the login is set here. Bind's kList record already holds type all and
                    // object all, so the form opens on the caller's own global row.
                    record->m_lLoginId = request.context.m_lLoginId;
                    return 0;
                  }},
      Command{.name = "SelectUser",
              .args = {"LoginId", "PermTypeId"},
              .rights = Rule::Global(CNeed::kSee),
              .worker = OnConnection(&CPermissionWorkers::DbSelectUser, COnFailure::kKeep)},
      // Its page shows the permission as written, the form ready for the
      // next change.
      Command{.name = "SetPermissions",
              .args = RecordFields(),
              .use = CCommandUse::kUpdate,
              .rights = Rule::Global(CNeed::kManage),
              .worker =
                  [](const CAdminRequest& request, CPermissionRecord* record) {
                    // std::exchange hands the change_dt read with the form to this one write and
                    // leaves the context without it.
                    CPermissionWorkers workers(request.Connection(), request.context.m_lLoginId);
                    return workers.DbSetPermissions(*record,
                                                    std::exchange(request.context.m_readChangeDt, std::nullopt));
                  },
              .successCode = RC_PERMISSION_SET,
              .showsWritten = true},
      Command{.name = "DeletePermission",
              .args = {"LoginPermId"},
              .rights = Rule::Global(CNeed::kManage),
              .worker = OnConnection(&CPermissionWorkers::DbDeletePermission, COnFailure::kNothingChosen),
              .successCode = RC_PERMISSION_DELETED,
              .writes = true},
      Command{.name = "ModifyPermission",
              .args = {"LoginPermId"},
              .rights = Rule::Global(CNeed::kSee),
              .worker = OnConnection(&CPermissionWorkers::DbLoadPermission, COnFailure::kNothingChosen)},
  });
}

// The record takes one of four shapes. A list gets the global row with no login. A command taking
// Object reads the whole posted form. One taking LoginId reads the login selection. Any other
// command reads only LoginPermId.
CPermissionRecord CPermissionCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args,
                                            CCommandUse use) {
  if (use == CCommandUse::kList) return MakeRecord(-1, LOGIN_ID_NONE, PERM_TYPE_ALL, -1, qvObjectTypeAll, 0);
  if (args.Takes("Object")) {
    const CObjectChoice choice = ParseObjectChoice(args.Text("Object"));
    // The permission type keeps its low byte. For example, the default -1 becomes 255, the type of
    // nothing chosen.
    return MakeRecord(args.Long("LoginPermId"), args.Long("LoginId"), static_cast<uint8_t>(args.Long("PermTypeId")),
                      choice.objectId, choice.objectType, RightsFromBoxes(args.Text("Manage"), args.Text("Read")));
  }
  if (args.Takes("LoginId")) {
    const int32_t permType = args.Long("PermTypeId");
    // Zero or a negative type means none chosen. For example, the default -1 gives 255, which
    // keeps the form in its first stage. A type above 255 keeps only its low byte.
    const uint8_t chosenType = permType > 0 ? static_cast<uint8_t>(permType) : kNoTypeChosen;
    // Without a row of the type, the form shows its picker on "All ..." of
    // the type, and is stamped for that permission: a row that another
    // operator adds there meanwhile is then not silently written over.
    return MakeRecord(-1, args.Long("LoginId"), chosenType, -1, PickerObjectType(chosenType), 0);
  }
  return NothingChosen(args.Long("LoginPermId"));
}

// Each call builds workers on the request's connection for the calling login and runs the worker.
// On a nonzero code, kNothingChosen clears the record so the form shows nothing chosen. kKeep
// leaves the record as the worker left it.
std::function<int32_t(const CAdminRequest&, CPermissionRecord*)> CPermissionCommands::OnConnection(
    CWorker worker, COnFailure onFailure) {
  return [worker = std::move(worker), onFailure](const CAdminRequest& request, CPermissionRecord* record) {
    CPermissionWorkers workers(request.Connection(), request.context.m_lLoginId);
    const int32_t code = worker(workers, record);
    if (code != 0 && onFailure == COnFailure::kNothingChosen) *record = NothingChosen();
    return code;
  };
}

// ---- Page parts -------------------------------------------------------------------

std::string CPermissionCommands::Page(const Call& call) {
  // kPosted needs both conditions: the command takes Manage and the call's record was not loaded.
  // Every other case shows the stored rights.
  const CAdminRequest request{call.pCtxt, call.context};
  // A write refused keeps what was ticked.
  const CShownRights shown = !call.loaded && call.args.Takes("Manage") ? CShownRights::kPosted : CShownRights::kStored;
  // The form and the list are passed as callbacks, so m_page decides whether and when to build
  // them.
  return m_page.Page(
      call.Request(), call.code, [&] { return GetPermissionForm(request, call.record, shown); },
      [&] { return GetPermissionList(request, call.record, call.position); });
}

// The key joins login, permission type, object and object type with "_", e.g. "5_2_42_3". A form
// resent for another object therefore yields another key.
std::string CPermissionCommands::StampKeyOf(const CPermissionRecord& record) const {
  return std::to_string(record.m_lLoginId) + "_" + std::to_string(record.m_bPermTypeId) + "_" +
         std::to_string(record.m_lObjectId) + "_" + std::to_string(record.m_bObjectTypeId);
}

CPermissionRecord CPermissionCommands::StoredPermission(const CAdminRequest& request,
                                                        const CPermissionRecord& record) {
  CPermissionRecord stored = record;
  // The load works on a copy. On failure the copy is reset from the record, so nothing a failed
  // load wrote remains.
  if (CPermissionWorkers(request.Connection(), request.context.m_lLoginId).DbLoadPermissionOf(&stored) != 0) {
    stored = record;
    stored.m_lPermBinary = 0;
    stored.m_dtUpdate = CDateTime::FromParts(0, 0, 0);  // invalid: no row has it
  }
  return stored;
}

CFormStamp CPermissionCommands::ReadStamp(const Call& call) {
  // The stamp comes from storage, not from the posted record, so it reflects the row as it is now.
  return StampOf(StoredPermission(call.Request(), call.record));
}

int32_t CPermissionCommands::LoadStored(const CAdminRequest& request, const CPermissionRecord& posted,
                                        CPermissionRecord* stored) {
  *stored = StoredPermission(request, posted);
  // Always 0: a missing row comes back as a record with no rights, not as an error.
  return 0;
}

std::string CPermissionCommands::GetPermissionForm(const CAdminRequest& request, const CPermissionRecord& record,
                                                   CShownRights shown) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // Each page part checks the global right itself and gives "" when it is zero or less.
  const int32_t rights = m_rights.GlobalRights(request);
  if (rights <= 0) return {};
  CAdoConnection& connection = request.Connection();
  CPermissionPickers pickers(connection);
  CPermissionWorkers workers(connection, request.context.m_lLoginId);

  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Perm.htm"));
  const std::string loginId = std::to_string(record.m_lLoginId);
  FillPlaceholder(&form, "{FormAction}", request.ScriptUrl());
  FillPlaceholder(&form, "{MfcISAPICommand1}", "SelectUser");
  FillPlaceholder(&form, "{MfcISAPICommand2}", "SetPermissions");
  FillPlaceholder(&form, "{LoginId}", loginId);
  // A negative login, as NothingChosen sets, shows "(AutoNumber)" instead of its id.
  FillPlaceholder(&form, "{LoginIdTitle}", record.m_lLoginId < 0 ? "(AutoNumber)" : loginId);
  // Only a caller who may manage picks a type as well, so the button text and class follow that
  // right.
  FillPlaceholder(&form, "{SubmitText1}", CanManage(rights) ? "Select user and permission type" : "Select user");
  FillPlaceholder(&form, "{SubmitClass}", CanManage(rights) ? "Sub4" : "Sub1");
  FillPlaceholder(&form, "{SubmitText2}", "Set permission");
  FillPlaceholder(&form, "{LoginSelect}", pickers.GetLoginSelect(record.m_lLoginId, kPickerSize, kPickerTextChars));
  FillPlaceholder(&form, "{PermTypeSelect}",
                  pickers.GetPermTypeSelect(record.m_bPermTypeId, kPickerSize, kPickerTextChars));
  FillPlaceholder(&form, "{PermTypeId}", std::to_string(record.m_bPermTypeId));
  // Any id below 1 is written into the form as -1.
  FillPlaceholder(&form, "{LoginPermId}",
                  record.m_lLoginPermId < 1 ? "-1" : std::to_string(record.m_lLoginPermId));
  FillPlaceholder(&form, "{PermTypeName}", HtmlEscape(workers.GetPermTypeName(record.m_bPermTypeId)));
  FillPlaceholder(&form, "{UserName}", HtmlEscape(GetLoginName(connection, record.m_lLoginId)));

  // A caller who may only see gets the first stage alone, without the type picker.
  if (!CanManage(rights)) {
    FillPlaceholder(&form, "{DisplayPermTypeSelect}", "none");
    HidePart2(&form);
    return form;
  }
  FillPlaceholder(&form, "{DisplayPermTypeSelect}", "block");
  // No type chosen yet: the first stage with the type picker.
  if (record.m_bPermTypeId == kNoTypeChosen) {
    HidePart2(&form);
    return form;
  }
  FillPlaceholder(&form, "{DisplayPart2}", "block");
  // The boxes as the permission's row holds them, when it has one.
  CPermissionRecord stored = record;
  // With kStored, the boxes take the stored row's rights when the load succeeds and the record's
  // otherwise. With kPosted they always take the record's. The load goes into a copy, so the
  // object picker below still uses the record's object.
  const int32_t shownRights = shown == CShownRights::kStored && workers.DbLoadPermissionOf(&stored) == 0
                                  ? stored.m_lPermBinary
                                  : record.m_lPermBinary;
  FillObjectPicker(pickers, record.m_bPermTypeId, record.m_lObjectId, &form);
  FillRightBoxes(connection, record.m_bPermTypeId, shownRights, &form);
  return form;
}

std::string CPermissionCommands::GetPermissionList(const CAdminRequest& request, const CPermissionRecord& record,
                                                   int32_t position) {
  CHttpServerContext* pCtxt = request.pCtxt;
  const int32_t rights = m_rights.GlobalRights(request);
  if (rights <= 0) return {};
  std::string listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/Perm.htm"));
  // Both markers must be present, with {EndRow} after {BeginRow}. Otherwise no list is built.
  const size_t beginRow = listTemplate.find("{BeginRow}");
  if (beginRow == std::string::npos || listTemplate.find("{EndRow}", beginRow) == std::string::npos) {
    return {};
  }
  // Head and tail name the login; the rows are filled one by one below.
  FillPlaceholder(&listTemplate, "{UserName}",
                  HtmlEscape(GetLoginName(request.Connection(), record.m_lLoginId)));
  FillPlaceholder(&listTemplate, "{UserHref}",
                  request.ScriptUrl() + "?ModifyUser?LoginId=" + std::to_string(record.m_lLoginId));

  // The rows of the built-in login are shown, never offered for change.
  const int32_t rowRights = record.m_lLoginId == kBuiltInLoginId ? 0 : rights;
  CPermissionPickers pickers(request.Connection());
  const std::string& scriptUrl = request.ScriptUrl();
  const RowFiller fillRow = [&](CAdoRecordset& recordset, std::string* row) {
    CPermissionRow permission;
    // A row that cannot be read (logged by the recordset) keeps what was read.
    ReadPermissionRow(recordset, &permission);
    // Permission type and object type keep only their low byte, the width the pickers take.
    const uint8_t permType = static_cast<uint8_t>(permission.permType);
    const uint8_t objectType = static_cast<uint8_t>(permission.objectType);
    const std::string id = std::to_string(permission.loginPermId);
    FillPlaceholder(row, "{LoginRightId}", id);
    FillRowRights(row, rowRights, scriptUrl, "Permission", "LoginPermId=" + id);
    FillPlaceholder(row, "{PermTypeName}", HtmlEscape(permission.permTypeName.AsText()));
    FillPlaceholder(row, "{ObjectName}", HtmlEscape(pickers.GetObjectName(permission.objectId, objectType)));
    FillObjectLink(scriptUrl, permission.objectId, objectType, row);
    FillPlaceholder(row, "{Permissions}", HtmlEscape(RightsInWords(pickers, permType, permission.rights)));
    FillPlaceholder(row, "{WriterId}", std::to_string(permission.writerId));
    FillPlaceholder(row, "{WriteDt}", VariantToText(permission.written));
    FillPlaceholder(row, "{ChangeDt}", VariantToText(permission.changed));
  };
  CListRequest list;
  list.listTemplate = std::move(listTemplate);
  // The rows are the login's own, each joined with its type's name and ordered by ascending id. A
  // row whose type is missing from permission_types is not listed.
  list.sql =
      "SELECT login_permissions.*, permission_types.perm_type_name FROM permission_types "
      "INNER JOIN login_permissions ON permission_types.perm_type_id = login_permissions.perm_type_id "
      "WHERE login_id=? ORDER BY login_perm_id ASC";
  list.args = {record.m_lLoginId};
  list.listCommand = "Permission";
  list.position = position;
  // m_lists builds the page of rows from the query, its login argument, the position and fillRow.
  return m_lists.BuildList(request, list, fillRow);
}

}  // namespace velmora
