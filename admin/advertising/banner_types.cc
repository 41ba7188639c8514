/*
 * Serves the banner type commands on table banner_types. The constructor registers five commands,
 * each guarded by the caller's global right. Bind turns a request's arguments into a
 * CBannerTypeRecord, and the workers check and write it through CRecordTable with kBannerTypes and
 * kBannerTypeColumns. Add and update share CheckFields. An update then asks banner_fit.h whether
 * the new size still fits every weighted campaign before it writes.
 */
#include "admin/advertising/banner_types.h"

#include "admin/advertising/banner_fit.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// CRecordTable answers -64 for an id without a row and -66 for a name another type holds; the
// tests show that case does not matter for the name.
const CTableDef kBannerTypes{"banner_types", "banner_type_id", "banner_type_name", RC_BANNER_TYPE_NOT_FOUND,
                             RC_BANNER_TYPE_NAME_EXISTS};

// The arguments of the commands (command_args.h).
CCommandFields BannerTypeFields() {
  // An argument left out takes its default: -1 for the id, width and height, which the workers
  // read as not given, and ~ for the name.
  return {LongArg("BannerTypeId", "-1"), TextArg("BannerTypeName", "~"),
          NeededNumber(ShortArg("BannerTypeWidth", "-1"), RC_BANNER_TYPE_NO_WIDTH),
          NeededNumber(ShortArg("BannerTypeHeight", "-1"), RC_BANNER_TYPE_NO_HEIGHT)};
}

// The id is the key. Load fills these four fields, and the values add and update write are built
// from them; the writer and the dates are not mapped here.
const CRecordColumns<CBannerTypeRecord> kBannerTypeColumns{
    Key(NumberColumn("banner_type_id", &CBannerTypeRecord::m_lBannerTypeId)),
    TextColumn("banner_type_name", &CBannerTypeRecord::m_strBannerTypeName),
    NumberColumn("banner_type_width", &CBannerTypeRecord::m_nBannerTypeWidth),
    NumberColumn("banner_type_height", &CBannerTypeRecord::m_nBannerTypeHeight)};

// A size as the form shows it: empty when not given.
std::string SizeText(int16_t size) { return size < 0 ? std::string() : std::to_string(size); }

}  // namespace

CBannerTypeCommands::CBannerTypeCommands(CHttpServer& table, const CPageServices& services)
    : CObjectCommands(table, services, {TEXT_ID_BANNER_TYPES, "BannerType", kBannerTypeListCookie},
                      BannerTypeFields()) {
  const std::vector<std::string_view> fields = RecordFields();
  // Listing and showing need only the global see right; adding, updating and deleting need its
  // manage bit. The list command has no worker and only renders the page at Position.
  AddCommands({
      Command{
          .name = "BannerType", .args = {"Position"}, .use = CCommandUse::kList, .rights = Rule::Global(CNeed::kSee)},
      Command{.name = "AddBannerType",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CBannerTypeCommands::DbAddBannerType),
              .successCode = RC_BANNER_TYPE_ADDED},
      Command{.name = "UpdateBannerType",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CBannerTypeCommands::DbUpdateBannerType),
              .successCode = RC_BANNER_TYPE_UPDATED},
      Command{.name = "DeleteBannerType",
              .args = {"BannerTypeId"},
              .use = CCommandUse::kDelete,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CBannerTypeCommands::DbDeleteBannerType),
              .successCode = RC_BANNER_TYPE_DELETED},
      Command{.name = "ModifyBannerType",
              .args = {"BannerTypeId"},
              .use = CCommandUse::kShow,
              .rights = Rule::Global(CNeed::kSee),
              .worker = Worker(&CBannerTypeCommands::DbLoadBannerType)},
  });
}

// Every use reads all four arguments, so delete and show carry defaults for name and size that
// their workers never read.
CBannerTypeRecord CBannerTypeCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args,
                                            CCommandUse /*use*/) {
  CBannerTypeRecord record;
  record.m_lBannerTypeId = args.Long("BannerTypeId");
  record.m_strBannerTypeName = args.Given("BannerTypeName");
  record.m_nBannerTypeWidth = args.Short("BannerTypeWidth");
  record.m_nBannerTypeHeight = args.Short("BannerTypeHeight");
  return record;
}

// ---- Workers ----------------------------------------------------------------

int32_t CBannerTypeCommands::CheckFields(const CAdminRequest& request, const CBannerTypeRecord& record,
                                         int32_t excludeId) {
  // The order decides the answer when several fields are wrong: a blank name is refused before any
  // row is read, and the name is checked before the sizes, so WIDE with width -1 answers -66.
  if (IsBlankText(record.m_strBannerTypeName)) return RC_BANNER_TYPE_NAME_EMPTY;
  CRecordTable table(request.context, kBannerTypes);
  if (const int32_t code = table.CheckName(record.m_strBannerTypeName, excludeId); code != 0) return code;
  // Zero passes; only a negative size, such as the -1 of a left-out argument, is refused.
  if (record.m_nBannerTypeWidth < 0) return RC_BANNER_TYPE_NO_WIDTH;
  if (record.m_nBannerTypeHeight < 0) return RC_BANNER_TYPE_NO_HEIGHT;
  // Only the pair must be unique, so 468x60 and 468x61 may both exist. Because excludeId spares
  // the type's own row, a type updated to its own size passes.
  return table.CheckTaken({{"banner_type_width", int{record.m_nBannerTypeWidth}},
                           {"banner_type_height", int{record.m_nBannerTypeHeight}}},
                          excludeId, RC_BANNER_TYPE_SIZE_EXISTS);
}

int32_t CBannerTypeCommands::DbAddBannerType(const CAdminRequest& request, const CBannerTypeRecord& record) {
  if (const int32_t code = CheckFields(request, record, -1); code != 0) return code;
  return CRecordTable(request.context, kBannerTypes).Add(kBannerTypeColumns.Values(record));
}

int32_t CBannerTypeCommands::DbUpdateBannerType(const CAdminRequest& request, const CBannerTypeRecord& record) {
  if (const int32_t code = CheckFields(request, record, record.m_lBannerTypeId); code != 0) return code;
  // This is asked after the fields pass and before the write, so a refused size leaves the row
  // unchanged. For example, moving a type from 468x60 to 728x90 answers -107 while one of its
  // banners is weighted on a campaign whose zone sits at a 468x60 position.
  if (const int32_t code = CheckWeightsFit(
          request.context,
          BannerTypeSizeFitQuestion(record.m_lBannerTypeId, record.m_nBannerTypeWidth, record.m_nBannerTypeHeight),
          RC_BANNER_TYPE_DOES_NOT_FIT);
      code != 0) {
    return code;
  }
  // A missing type passes the fit question, so an id without a row first shows up here, as -64.
  return CRecordTable(request.context, kBannerTypes).Update(record.m_lBannerTypeId, kBannerTypeColumns.Values(record));
}

int32_t CBannerTypeCommands::DbDeleteBannerType(const CAdminRequest& request, const CBannerTypeRecord& record) {
  return CRecordTable(request.context, kBannerTypes)
      .Delete(record.m_lBannerTypeId, {{"banners", "banner_type_id", RC_BANNER_TYPE_IN_USE}});
}

int32_t CBannerTypeCommands::DbLoadBannerType(const CAdminRequest& request, CBannerTypeRecord* record) {
  return CRecordTable(request.context, kBannerTypes).Load(kBannerTypeColumns, record);
}

// ---- Page parts -------------------------------------------------------------

std::string CBannerTypeCommands::GetBannerTypeForm(const CAdminRequest& request, const CBannerTypeRecord& record) {
  // Without the manage bit there is no form, so a reader's show page holds only the list.
  if (!CanManage(m_rights.GlobalRights(request))) return {};
  std::string form = m_frame.LoadTemplate(request.pCtxt, AdminTemplate("Forms/BanType.htm"));
  FillFormFrame(&form, request.ScriptUrl(),
                CFormFrame{"AddBannerType", "UpdateBannerType", "BannerType", "BannerTypeId",
                           record.m_lBannerTypeId});
  // The name is escaped because it may hold markup; SizeText shows -1 as an empty field.
  FillPlaceholders(&form, {{"{BannerTypeName}", HtmlEscape(record.m_strBannerTypeName)},
                           {"{BannerTypeWidth}", SizeText(record.m_nBannerTypeWidth)},
                           {"{BannerTypeHeight}", SizeText(record.m_nBannerTypeHeight)}});
  return form;
}

std::string CBannerTypeCommands::GetBannerTypeList(const CAdminRequest& request, int32_t position) {
  CHttpServerContext* pCtxt = request.pCtxt;
  const int32_t rights = m_rights.GlobalRights(request);
  if (rights <= 0) return {};
  CListRequest list;
  list.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/BanType.htm"));
  list.sql = "SELECT * FROM banner_types ORDER BY banner_type_name ASC";
  list.listCommand = "BannerType";
  list.position = position;
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    const std::string id = CellText(recordset, "banner_type_id");
    // Banner types have no rights of their own, so the global rights give every row the same
    // links.
    FillRowRights(row, rights, request.ScriptUrl(), "BannerType", "BannerTypeId=" + id);
    FillPlaceholders(row, {{"{BannerTypeId}", id},
                           {"{BannerTypeName}", CellText(recordset, "banner_type_name")},
                           {"{BannerTypeWidth}", CellText(recordset, "banner_type_width")},
                           {"{BannerTypeHeight}", CellText(recordset, "banner_type_height")},
                           {"{WriterId}", CellText(recordset, "writer_id")},
                           {"{WriteDt}", CellText(recordset, "write_dt")},
                           {"{ChangeDt}", CellText(recordset, "change_dt")}});
  });
}

}  // namespace velmora
