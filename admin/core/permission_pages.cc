// The permission page and its five commands (permission_pages.h).
#include "admin/core/permission_pages.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <functional>
#include <vector>

#include "admin/core/admin_extension.h"
#include "admin/core/command_frame.h"
#include "admin/core/display_text.h"
#include "admin/core/form_fields.h"
#include "admin/core/list_paging.h"
#include "admin/core/manage_rights.h"
#include "admin/core/page_text.h"
#include "admin/core/permission_pickers.h"
#include "admin/core/permission_workers.h"
#include "admin/core/row_reading.h"

namespace velmora {
namespace {

// The name ResolveListPosition is given for the list's position; only Permission passes a position
// from the request, the other commands pass -1.
constexpr const char* kPermPosCookie = "PermPos";
// Every picker of the form: six rows high, texts of at most 255 characters.
constexpr int32_t kPickerSize = 6;
constexpr size_t kPickerTextChars = 255;
// The right values a permission type may name in permission_values.
constexpr uint8_t kManageValue = PERM_MANAGE;
constexpr uint8_t kReadValue = PERM_READ;

// The arguments run in the record's field order: row id, login, permission type, object, object
// type, right bits.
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
  // Only the row id is kept, so DeletePermission and ModifyPermission can name their row to the
  // worker; the default -1 is what a failed command of those two falls back to.
  return MakeRecord(loginPermId, LOGIN_ID_NONE, kNoTypeChosen, -1, kNoTypeChosen, 0);
}

// ---- The command procedure ------------------------------------------------

using CWorker = std::function<int32_t(CPermissionWorkers& workers, CPermissionRecord* record)>;

// What tells one permission command from another; each command method builds one in field order
// and hands it to AnswerPermissionPage, which does the rights check, runs the worker and builds
// the page.
struct CPermissionCommand {
  bool needsManage;       // false: any global right will do
  CWorker worker;         // empty: the command only shows the page
  int32_t successCode;    // what the worker's 0 becomes
  bool resetOnFailure;    // a failed worker leaves nothing chosen
};

// The workers get the request's own connection and login id; without a request context the worker
// is never called and RC_NO_CONTEXT goes to the header.
int32_t RunWorker(CAdminExtension* extension, CHttpServerContext* pCtxt, const CWorker& worker,
                  CPermissionRecord* record) {
  CRequestContext* context = extension->FindContext(pCtxt);
  if (context == nullptr) return RC_NO_CONTEXT;
  CPermissionWorkers workers(*context->m_pConnection, context->m_lLoginId);
  return worker(workers, record);
}

// Every permission command answers with this page, built in one piece.
void AnswerPermissionPage(CAdminExtension* extension, CHttpServerContext* pCtxt, int32_t position,
                          CPermissionRecord record, const CPermissionCommand& command) {
  std::string page = extension->GetPageTop(pCtxt, TEXT_ID_PERMISSIONS);
  const int32_t rights = GlobalRights(extension, pCtxt);
  // Commands that change rows ask CanManage of the global right; the others take any global right
  // above zero, so a caller whose global right is 0 gets only the header with RC_NO_PERMISSION and
  // the bottom, with no form or list.
  if (command.needsManage ? !CanManage(rights) : rights <= 0) {
    page += extension->GetPageHeader(pCtxt, RC_NO_PERMISSION) + extension->GetPageBottom(pCtxt);
    *pCtxt << page;
    return;
  }
  // RC_NONE stays as the header's code when the command has no worker, as Permission has none.
  int32_t code = RC_NONE;
  if (command.worker) {
    code = RunWorker(extension, pCtxt, command.worker, &record);
    // A worker's 0 becomes the command's own code, e.g. RC_PERMISSION_DELETED for
    // DeletePermission; any other code is shown as the worker returned it.
    if (code == 0) {
      code = command.successCode;
    } else if (command.resetOnFailure) {
      // Only delete and modify reset: NothingChosen() drops even the row id to -1. SetPermissions
      // keeps the posted record, so the form shows what was sent.
      record = NothingChosen();
    }
  }
  // The record as the worker left it (this call's own copy) feeds both the form and the list.
  page += extension->GetPageHeader(pCtxt, code);
  page += extension->GetPermissionForm(pCtxt, record);
  page += extension->GetPermissionList(pCtxt, record, position);
  page += extension->GetPageBottom(pCtxt);
  *pCtxt << page;
}

// ---- The form -----------------------------------------------------------

// The rights of the record's permission as stored now: the form shows the
// row's boxes when the permission has a row, the record's otherwise.
int32_t StoredRights(CAdoConnection& connection, const CPermissionRecord& record) {
  // The four keys login, permission type, object and object type pick the row; when the query
  // cannot be opened or finds no row, the record's own bits are returned.
  CAdoRecordset recordset(&connection);
  int32_t rights = record.m_lPermBinary;
  if (OpenRows(&recordset, connection,
               "SELECT * FROM login_permissions WHERE login_id=? AND perm_type_id=? AND object_id=? "
               "AND object_type_id=?",
               CDbParams{record.m_lLoginId, int{record.m_bPermTypeId}, record.m_lObjectId,
                         int{record.m_bObjectTypeId}}) &&
      !recordset.IsEOF()) {
    ReadLong(recordset, "perm_binary", &rights);
  }
  return rights;
}

// The object picker of the permission type and the label above it.
void FillObjectPicker(CPermissionPickers& pickers, uint8_t permType, int32_t objectId,
                      std::string* form) {
  // Any type but pages, advertisers and orders, PERM_TYPE_ALL among them, keeps the label "All"
  // and the picker of all objects.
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
  // Two passes: a row of permission_values fills its placeholders first, and the fixed values
  // after the loop fill only what is still left in the form, so a type naming only Read keeps
  // Manage hidden and Colspan at 2.
  CAdoRecordset recordset(&connection);
  if (OpenRows(&recordset, connection, "SELECT * FROM permission_values WHERE perm_type_id=?",
               CDbParams{int{permType}})) {
    for (; !recordset.IsEOF(); recordset.MoveNext()) {
      int32_t value = 0;
      // A value that cannot be read ends the loop; boxes not yet filled take the hidden values
      // below.
      if (!ReadLong(recordset, "perm_value", &value)) break;
      // Values other than the manage and read bits are passed over.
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
  // The same eight placeholders are set on the shown path, by GetPermissionForm's {DisplayPart2}
  // line, FillObjectPicker and FillRightBoxes; here they take the hidden values.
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
  // Object type All: the name is shown as text, and the link, hidden, gets kHiddenLink.
  if (objectType == qvObjectTypeAll) {
    FillPlaceholder(row, "{DisplayObjectHref}", "none");
    FillPlaceholder(row, "{DisplayObjectName}", "block");
    FillPlaceholder(row, "{ObjectHref}", kHiddenLink);
    return;
  }
  // An object id of -1 means all objects of the type and leads to the type's list; e.g. an
  // advertiser row with object 12 leads to the script URL plus "?ModifyAdvertiser?AdId=12", with
  // -1 to "?Advertiser".
  const std::string id = std::to_string(objectId);
  std::string target;
  switch (objectType) {
    case qvObjectTypeAdvertiser: target = objectId == -1 ? "Advertiser" : "ModifyAdvertiser?AdId=" + id; break;
    case qvObjectTypeOrder: target = objectId == -1 ? "Order" : "ModifyOrder?OrderId=" + id; break;
    case qvObjectTypePage: target = objectId == -1 ? "Page" : "ModifyPage?PageId=" + id; break;
    // Any other object type leaves the target empty: the link is still displayed, with kHiddenLink
    // as its href.
    default: break;
  }
  FillPlaceholder(row, "{DisplayObjectHref}", "block");
  FillPlaceholder(row, "{DisplayObjectName}", "none");
  FillPlaceholder(row, "{ObjectHref}", target.empty() ? std::string(kHiddenLink)
                                                      : std::string(scriptUrl) + "?" + target);
}

// "Manage", "Read" or "Manage, Read" in the names permission_values gives.
std::string RightsInWords(CPermissionPickers& pickers, uint8_t permType, int32_t rights) {
  // Each bit set adds the name permission_values gives it for the type, manage first; both bits
  // give the two names joined by a comma, neither gives an empty text.
  std::string words;
  if ((rights & PERM_MANAGE) != 0) words += pickers.GetPermValueName(permType, kManageValue);
  if ((rights & PERM_READ) != 0) {
    if (!words.empty()) words += ", ";
    words += pickers.GetPermValueName(permType, kReadValue);
  }
  return words;
}

// One row of the list query: the login_permissions columns plus the joined type name; the dates
// and the name stay raw database values until the row is filled.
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
  // The && chain stops at the first column that fails, so every later field keeps its zero or
  // empty start.
  return ReadLong(recordset, "login_perm_id", &row->loginPermId) &&
         ReadLong(recordset, "perm_type_id", &row->permType) &&
         ReadLong(recordset, "object_id", &row->objectId) &&
         ReadLong(recordset, "object_type_id", &row->objectType) &&
         ReadLong(recordset, "perm_binary", &row->rights) && ReadLong(recordset, "writer_id", &row->writerId) &&
         recordset.GetFieldValue("write_dt", &row->written) &&
         recordset.GetFieldValue("change_dt", &row->changed) &&
         recordset.GetFieldValue("perm_type_name", &row->permTypeName);
}

// Reads a number as a "%d" scan does: blanks skipped, an optional sign,
// digits. False, reading nothing, when there is none or it does not fit 32
// bits; otherwise the text is left after the digits.
bool ScanLong(std::string_view* text, int32_t* value) {
  // The work is done on a copy: on any failure *text is left as it came.
  std::string_view rest = *text;
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  // The sign is noted before it is dropped, since from_chars into an unsigned type reads no sign;
  // a second sign, or no digit, makes it fail.
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
  if (error != std::errc()) return false;
  // Magnitudes above 2^31 are refused here, so the 64-bit negation below stays in range; 2^31
  // itself passes and ends as INT32_MIN when negative, e.g. "-2147483648", or is refused below as
  // above INT32_MAX.
  if (magnitude > uint64_t{1} << 31) return false;
  const int64_t number = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  // The original text moves on by the blanks, the sign and the digits together; e.g. "  -12_5"
  // sets -12 and leaves "_5".
  text->remove_prefix(static_cast<size_t>(end - text->data()));
  return true;
}

}  // namespace

// ---- Argument parsing ---------------------------------------------------------

CObjectChoice ParseObjectChoice(std::string_view text) {
  // The text is "<id>_<type>", e.g. "12_5" gives object 12, type 5. With no leading number the
  // choice keeps its defaults; with no '_' or no type after it, only the object id is set.
  CObjectChoice choice;
  int32_t id = 0;
  if (!ScanLong(&text, &id)) return choice;
  choice.objectId = id;
  int32_t type = 0;
  if (text.empty() || text.front() != '_') return choice;
  text.remove_prefix(1);
  if (ScanLong(&text, &type)) choice.objectType = static_cast<uint8_t>(type);
  return choice;
}

// Only the exact text "on" sets a bit, so the "~" default of a box left out of the post sets none;
// e.g. ("on", "~") gives PERM_MANAGE alone.
int32_t RightsFromBoxes(std::string_view manage, std::string_view read) {
  int32_t rights = 0;
  if (manage == "on") rights |= PERM_MANAGE;
  if (read == "on") rights |= PERM_READ;
  return rights;
}

// ---- Commands -------------------------------------------------------------------

void CAdminExtension::AddPermissionCommands() {
  // Only SetPermissions and DeletePermission are marked as writing. A LoginId left out comes as
  // -2, a PermTypeId or LoginPermId as -1.
  AddCommand("Permission", &CAdminExtension::Permission, {LongArg("Position", "-1")});
  AddCommand("SelectUser", &CAdminExtension::SelectUser,
             {LongArg("LoginId", "-2"), LongArg("PermTypeId", "-1")});
  AddCommand("SetPermissions", &CAdminExtension::SetPermissions,
             {LongArg("LoginPermId", "-1"), LongArg("LoginId", "-2"), LongArg("PermTypeId", "-1"),
              TextArg("Object", "~"), TextArg("Manage", "~"), TextArg("Read", "~")}, CommandEffect::kWrites);
  AddCommand("DeletePermission", &CAdminExtension::DeletePermission, {LongArg("LoginPermId", "-1")},
             CommandEffect::kWrites);
  AddCommand("ModifyPermission", &CAdminExtension::ModifyPermission, {LongArg("LoginPermId", "-1")});
}

void CAdminExtension::Permission(CHttpServerContext* pCtxt, int32_t lPosition) {
  CCommandFrame frame(this, pCtxt);
  const int32_t position = ResolveListPosition(pCtxt, lPosition, kPermPosCookie);
  // The caller's own login, on its global row.
  const CPermissionRecord record =
      MakeRecord(-1, GetCurrentLoginId(pCtxt), PERM_TYPE_ALL, -1, qvObjectTypeAll, 0);
  // No manage right and no worker: any global right above zero shows the caller's own global row
  // on the form and its permissions in the list.
  AnswerPermissionPage(this, pCtxt, position, record, {false, {}, RC_NONE, false});
}

void CAdminExtension::SelectUser(CHttpServerContext* pCtxt, int32_t lLoginId, int32_t lPermTypeId) {
  CCommandFrame frame(this, pCtxt);
  const int32_t position = ResolveListPosition(pCtxt, -1, kPermPosCookie);
  // A type of 0 or below, the -1 default among them, means none chosen, which later hides the
  // form's second part.
  const uint8_t permType = lPermTypeId > 0 ? static_cast<uint8_t>(lPermTypeId) : kNoTypeChosen;
  const CPermissionRecord record = MakeRecord(-1, lLoginId, permType, -1, qvObjectTypeAll, 0);
  // DbSelectUser gets the record by pointer, and what it sets is what the form and list show.
  AnswerPermissionPage(this, pCtxt, position, record,
                       {false, [](CPermissionWorkers& workers, CPermissionRecord* r) {
                          return workers.DbSelectUser(r);
                        },
                        RC_NONE, false});
}

void CAdminExtension::SetPermissions(CHttpServerContext* pCtxt, int32_t lLoginPermId, int32_t lLoginId,
                                     int32_t lPermTypeId, const std::string& object,
                                     const std::string& manage, const std::string& read) {
  CCommandFrame frame(this, pCtxt);
  const int32_t position = ResolveListPosition(pCtxt, -1, kPermPosCookie);
  const CObjectChoice choice = ParseObjectChoice(object);
  const CPermissionRecord record =
      MakeRecord(lLoginPermId, lLoginId, static_cast<uint8_t>(lPermTypeId), choice.objectId,
                 choice.objectType, RightsFromBoxes(manage, read));
  // Needs the manage right; on failure the posted record is kept, so the form shows the worker's
  // code over what was sent.
  AnswerPermissionPage(this, pCtxt, position, record,
                       {true, [](CPermissionWorkers& workers, CPermissionRecord* r) {
                          return workers.DbSetPermissions(*r);
                        },
                        RC_PERMISSION_SET, false});
}

void CAdminExtension::DeletePermission(CHttpServerContext* pCtxt, int32_t lLoginPermId) {
  CCommandFrame frame(this, pCtxt);
  const int32_t position = ResolveListPosition(pCtxt, -1, kPermPosCookie);
  // The record starts with only the row id; a failed delete resets it, row id included.
  AnswerPermissionPage(this, pCtxt, position, NothingChosen(lLoginPermId),
                       {true, [](CPermissionWorkers& workers, CPermissionRecord* r) {
                          return workers.DbDeletePermission(r);
                        },
                        RC_PERMISSION_DELETED, true});
}

void CAdminExtension::ModifyPermission(CHttpServerContext* pCtxt, int32_t lLoginPermId) {
  CCommandFrame frame(this, pCtxt);
  const int32_t position = ResolveListPosition(pCtxt, -1, kPermPosCookie);
  // Viewing a row needs only a global right; DbLoadPermission fills the record from the row id,
  // and a failure leaves nothing chosen.
  AnswerPermissionPage(this, pCtxt, position, NothingChosen(lLoginPermId),
                       {false, [](CPermissionWorkers& workers, CPermissionRecord* r) {
                          return workers.DbLoadPermission(r);
                        },
                        RC_NONE, true});
}

// ---- Page parts -------------------------------------------------------------------

std::string CAdminExtension::GetPermissionForm(CHttpServerContext* pCtxt, const CPermissionRecord& record) {
  // Checked again on its own: with no global right above zero or no request context, the form is
  // empty text.
  const int32_t rights = GlobalRights(this, pCtxt);
  CRequestContext* context = FindContext(pCtxt);
  if (rights <= 0 || context == nullptr) return {};
  CAdoConnection& connection = *context->m_pConnection;
  CPermissionPickers pickers(connection);
  CPermissionWorkers workers(connection, context->m_lLoginId);

  std::string form = LoadTemplate(pCtxt, AdminTemplate("Forms/Perm.htm"));
  const std::string loginId = std::to_string(record.m_lLoginId);
  FillPlaceholder(&form, "{FormAction}", m_strScriptUrl);
  FillPlaceholder(&form, "{MfcISAPICommand1}", "SelectUser");
  FillPlaceholder(&form, "{MfcISAPICommand2}", "SetPermissions");
  FillPlaceholder(&form, "{LoginId}", loginId);
  // A login id below zero, such as SelectUser's -2 default, shows "(AutoNumber)" instead of the
  // number.
  FillPlaceholder(&form, "{LoginIdTitle}", record.m_lLoginId < 0 ? "(AutoNumber)" : loginId);
  // A caller who can manage gets the longer button text and class Sub4, since the type picker is
  // shown to them alone.
  FillPlaceholder(&form, "{SubmitText1}", CanManage(rights) ? "Select user and permission type" : "Select user");
  FillPlaceholder(&form, "{SubmitClass}", CanManage(rights) ? "Sub4" : "Sub1");
  FillPlaceholder(&form, "{SubmitText2}", "Set permission");
  FillPlaceholder(&form, "{LoginSelect}", pickers.GetLoginSelect(record.m_lLoginId, kPickerSize, kPickerTextChars));
  FillPlaceholder(&form, "{PermTypeSelect}",
                  pickers.GetPermTypeSelect(record.m_bPermTypeId, kPickerSize, kPickerTextChars));
  FillPlaceholder(&form, "{PermTypeId}", std::to_string(record.m_bPermTypeId));
  // Row ids below 1 go into the form as -1.
  FillPlaceholder(&form, "{LoginPermId}",
                  record.m_lLoginPermId < 1 ? "-1" : std::to_string(record.m_lLoginPermId));
  FillPlaceholder(&form, "{PermTypeName}", HtmlEscape(workers.GetPermTypeName(record.m_bPermTypeId)));
  FillPlaceholder(&form, "{UserName}", HtmlEscape(GetLoginName(pCtxt, record.m_lLoginId)));

  // Without the manage right only the login picker is offered: the type picker and all of part two
  // are hidden.
  if (!CanManage(rights)) {
    FillPlaceholder(&form, "{DisplayPermTypeSelect}", "none");
    HidePart2(&form);
    return form;
  }
  FillPlaceholder(&form, "{DisplayPermTypeSelect}", "block");
  if (record.m_bPermTypeId == kNoTypeChosen) {
    HidePart2(&form);
    return form;
  }
  FillPlaceholder(&form, "{DisplayPart2}", "block");
  // When the chosen login, type, object and object type already have a row, its stored bits are
  // ticked, not the record's; e.g. a failed SetPermissions on an existing row shows the row's
  // bits.
  const int32_t shownRights = StoredRights(connection, record);
  FillObjectPicker(pickers, record.m_bPermTypeId, record.m_lObjectId, &form);
  FillRightBoxes(connection, record.m_bPermTypeId, shownRights, &form);
  return form;
}

std::string CAdminExtension::GetPermissionList(CHttpServerContext* pCtxt, const CPermissionRecord& record,
                                               int32_t position) {
  const int32_t rights = GlobalRights(this, pCtxt);
  CRequestContext* context = FindContext(pCtxt);
  if (rights <= 0 || context == nullptr) return {};
  std::string listTemplate = LoadTemplate(pCtxt, AdminTemplate("Lists/Perm.htm"));
  // The row template lies between {BeginRow} and a later {EndRow}; without both, in that order,
  // the list is empty text.
  const size_t beginRow = listTemplate.find("{BeginRow}");
  if (beginRow == std::string::npos || listTemplate.find("{EndRow}", beginRow) == std::string::npos) {
    return {};
  }
  // Head and tail name the login; the rows are filled one by one below.
  FillPlaceholder(&listTemplate, "{UserName}", HtmlEscape(GetLoginName(pCtxt, record.m_lLoginId)));
  FillPlaceholder(&listTemplate, "{UserHref}",
                  m_strScriptUrl + "?ModifyUser?LoginId=" + std::to_string(record.m_lLoginId));

  // The rows of the built-in login are shown, never offered for change.
  const int32_t rowRights = record.m_lLoginId == kBuiltInLoginId ? 0 : rights;
  CPermissionPickers pickers(*context->m_pConnection);
  const std::string& scriptUrl = m_strScriptUrl;
  // The lambda captures the pickers, rowRights and the script URL by reference; all of them live
  // until BuildList, which receives it, returns.
  const RowFiller fillRow = [&](CAdoRecordset& recordset, std::string* row) {
    CPermissionRow permission;
    // A row that cannot be read (logged by the recordset) keeps what was read.
    ReadPermissionRow(recordset, &permission);
    // The type ids are narrowed to the eight-bit form the pickers and RightsInWords take.
    const uint8_t permType = static_cast<uint8_t>(permission.permType);
    const uint8_t objectType = static_cast<uint8_t>(permission.objectType);
    const std::string id = std::to_string(permission.loginPermId);
    FillPlaceholder(row, "{LoginRightId}", id);
    // The row's id is the argument its links carry, e.g. "LoginPermId=7" for row 7, with rowRights
    // handed to FillRowRights alongside it.
    FillRowRights(row, rowRights, scriptUrl, "Permission", "LoginPermId=" + id);
    FillPlaceholder(row, "{PermTypeName}", HtmlEscape(permission.permTypeName.AsText()));
    FillPlaceholder(row, "{ObjectName}", HtmlEscape(pickers.GetObjectName(permission.objectId, objectType)));
    FillObjectLink(scriptUrl, permission.objectId, objectType, row);
    FillPlaceholder(row, "{Permissions}", HtmlEscape(RightsInWords(pickers, permType, permission.rights)));
    FillPlaceholder(row, "{WriterId}", std::to_string(permission.writerId));
    FillPlaceholder(row, "{WriteDt}", VariantToText(permission.written));
    FillPlaceholder(row, "{ChangeDt}", VariantToText(permission.changed));
  };
  CListRequest request;
  request.listTemplate = std::move(listTemplate);
  // The inner join leaves out any permission row whose type is missing from permission_types; rows
  // come in order of their id.
  request.sql =
      "SELECT login_permissions.*, permission_types.perm_type_name FROM permission_types "
      "INNER JOIN login_permissions ON permission_types.perm_type_id = login_permissions.perm_type_id "
      "WHERE login_id=? ORDER BY login_perm_id ASC";
  request.args = {record.m_lLoginId};
  request.listCommand = "Permission";
  request.position = position;
  return BuildList(pCtxt, request, fillRow);
}

}  // namespace velmora
