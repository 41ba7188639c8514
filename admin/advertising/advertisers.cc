/*
 * Registers the five advertiser commands, each with its rights rule and worker. Bind turns the
 * posted arguments into a record, and the workers check it and write table advertisers through
 * CRecordTable. The page parts (picker, form and paged list) first ask the caller's rights, where
 * the id -1 stands for rights on all advertisers. In the list, each row shows the actions allowed
 * by those rights combined bitwise with the row's own perm_binary bits.
 */
#include "admin/advertising/advertisers.h"

#include "admin/advertising/advertiser_list_query.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/id_list.h"
#include "admin/core/base/option_rows.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// The table, its key and name columns, and the codes returned for a missing row (-2) and for a
// name another advertiser already has (-3).
const CTableDef kAdvertisers{"advertisers", "ad_id", "ad_name", RC_ADVERTISER_NOT_FOUND,
                             RC_ADVERTISER_NAME_EXISTS};

// The arguments of the commands (command_args.h).
CCommandFields AdvertiserFields() { return {LongArg("AdId", "-1"), TextArg("AdName", "~"), TextArg("AdDesc", "~")}; }

// Maps record fields to columns for writing and loading. ad_desc is optional, so an empty
// description is stored as NULL.
const CRecordColumns<CAdvertiserRecord> kAdvertiserColumns{
    Key(NumberColumn("ad_id", &CAdvertiserRecord::m_lAdId)),
    TextColumn("ad_name", &CAdvertiserRecord::m_strAdName),
    OptionalTextColumn("ad_desc", &CAdvertiserRecord::m_strAdDesc)};

}  // namespace

CAdvertiserCommands::CAdvertiserCommands(CHttpServer& table, const CPageServices& services)
    : CObjectCommands(table, services, {TEXT_ID_ADVERTISERS, "Advertiser", kAdvertiserListCookie}, AdvertiserFields()) {
  constexpr uint8_t kAdvertiser = qvObjectTypeAdvertiser;
  const auto adId = &CAdvertiserRecord::m_lAdId;
  // Rule::On takes the record member adId, so the right is checked on the advertiser whose id was
  // posted and bound into the record.
  AddCommands({
      // Rights on single advertisers alone open the list too.
      Command{.name = "Advertiser",
              .args = {"Position"},
              .use = CCommandUse::kList,
              .rights = Rule::OnAllOrSingle(kAdvertiser, CNeed::kSee)},
      // Adding needs the right on all advertisers, whatever id was posted.
      Command{.name = "AddAdvertiser",
              .args = RecordFields(),
              .use = CCommandUse::kAdd,
              .rights = Rule::OnAll(kAdvertiser, CNeed::kManage),
              .worker = Worker(&CAdvertiserCommands::DbAddAdvertiser),
              .successCode = RC_ADVERTISER_ADDED},
      Command{.name = "UpdateAdvertiser",
              .args = RecordFields(),
              .use = CCommandUse::kUpdate,
              .rights = Rule::On(kAdvertiser, adId, CNeed::kManage),
              .worker = Worker(&CAdvertiserCommands::DbUpdateAdvertiser),
              .successCode = RC_ADVERTISER_UPDATED},
      Command{.name = "DeleteAdvertiser",
              .args = {"AdId"},
              .use = CCommandUse::kDelete,
              .rights = Rule::On(kAdvertiser, adId, CNeed::kManage),
              .worker = Worker(&CAdvertiserCommands::DbDeleteAdvertiser),
              .successCode = RC_ADVERTISER_DELETED},
      Command{.name = "ModifyAdvertiser",
              .args = {"AdId"},
              .use = CCommandUse::kShow,
              .rights = Rule::On(kAdvertiser, adId, CNeed::kSee),
              .worker = Worker(&CAdvertiserCommands::DbLoadAdvertiser)},
  });
}

// Every use binds the same three fields. AdId defaults to -1 (AdvertiserFields), so a post without
// an id reads as a new advertiser.
CAdvertiserRecord CAdvertiserCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args,
                                            CCommandUse /*use*/) {
  CAdvertiserRecord record;
  record.m_lAdId = args.Long("AdId");
  record.m_strAdName = args.Given("AdName");
  record.m_strAdDesc = args.Given("AdDesc");
  return record;
}

// The current login's bits on the advertiser; an adId of -1 asks for its bits on all advertisers.
int32_t CAdvertiserCommands::Rights(const CAdminRequest& request, int32_t adId) {
  return m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, adId, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
}

// ---- Workers ----------------------------------------------------------------

int32_t CAdvertiserCommands::DbAddAdvertiser(const CAdminRequest& request, const CAdvertiserRecord& record) {
  // A blank name is refused before the table is touched, so the order of checks is: empty name,
  // then duplicate name.
  if (IsBlankText(record.m_strAdName)) return RC_ADVERTISER_NAME_EMPTY;
  CRecordTable table(request.context, kAdvertisers);
  // Passing -1 excludes no row, so any existing advertiser with this name makes the add fail with
  // -3.
  if (const int32_t code = table.CheckName(record.m_strAdName, -1); code != 0) return code;
  return table.Add(kAdvertiserColumns.Values(record));
}

int32_t CAdvertiserCommands::DbUpdateAdvertiser(const CAdminRequest& request, const CAdvertiserRecord& record) {
  if (IsBlankText(record.m_strAdName)) return RC_ADVERTISER_NAME_EMPTY;
  CRecordTable table(request.context, kAdvertisers);
  // Passing the advertiser's own id lets an update keep its unchanged name without counting as a
  // duplicate.
  if (const int32_t code = table.CheckName(record.m_strAdName, record.m_lAdId); code != 0) return code;
  return table.Update(record.m_lAdId, kAdvertiserColumns.Values(record));
}

int32_t CAdvertiserCommands::DbDeleteAdvertiser(const CAdminRequest& request, const CAdvertiserRecord& record) {
  // The delete is refused with -89 while any orders row still refers to this ad_id.
  return CRecordTable(request.context, kAdvertisers)
      .Delete(record.m_lAdId, {{"orders", "ad_id", RC_ADVERTISER_HAS_ORDERS}});
}

int32_t CAdvertiserCommands::DbLoadAdvertiser(const CAdminRequest& request, CAdvertiserRecord* record) {
  return CRecordTable(request.context, kAdvertisers).Load(kAdvertiserColumns, record);
}

// ---- Page parts -------------------------------------------------------------

std::string CAdvertiserCommands::GetAdvertiserSelect(const CAdminRequest& request, int32_t currentAdId, int32_t size,
                                                     int32_t maxTextLength, int32_t keptAdId) {
  std::string sql = "SELECT ad_id, ad_name FROM advertisers ORDER BY ad_name ASC";
  CDbParams args;
  // Without rights on all advertisers, only the permitted ids are offered, plus keptAdId, so an
  // order keeps showing its own advertiser.
  if (Rights(request, -1) < 1) {
    const std::string permitted = m_rights.GetPermittedAdIds(request, LOGIN_ID_CURRENT, PERM_ANY);
    // BindIdList appends the permitted ids' values to args before ad_id=?, so keptAdId must be
    // pushed last to fill that final placeholder.
    sql = "SELECT ad_id, ad_name FROM advertisers WHERE ad_id IN (" + BindIdList(permitted, &args) + ") OR ad_id=?" +
          " ORDER BY ad_name ASC";
    args.push_back(keptAdId);
  }
  CAdoConnection& connection = request.Connection();
  CSelectList select("AdId", size, {}, SelectTextLimit(maxTextLength));
  // The empty choice comes first and is selected when no advertiser is current (-1).
  select.AddNoneOption(currentAdId == -1);
  // A failed query yields "" rather than a half-built select.
  if (!AddIdTextOptions(connection, sql, args, currentAdId, &select)) return {};
  return select.Finish();
}

std::string CAdvertiserCommands::GetAdvertiserForm(const CAdminRequest& request, const CAdvertiserRecord& record) {
  // A new record (negative id) is checked against rights on all advertisers, as AddAdvertiser is;
  // an existing one is checked against its own bits.
  if (!CanManage(Rights(request, record.m_lAdId < 0 ? -1 : record.m_lAdId))) return {};
  std::string form = m_frame.LoadTemplate(request.pCtxt, AdminTemplate("Forms/Advert.htm"));
  FillFormFrame(&form, request.ScriptUrl(),
                CFormFrame{"AddAdvertiser", "UpdateAdvertiser", "Advertiser", "AdId", record.m_lAdId});
  // Name and description are escaped so that quotes or tags in them cannot break the form's HTML.
  FillPlaceholders(&form, {{"{AdName}", HtmlEscape(record.m_strAdName)},
                           {"{AdDesc}", HtmlEscape(record.m_strAdDesc)}});
  return form;
}

std::string CAdvertiserCommands::GetAdvertiserList(const CAdminRequest& request, int32_t position) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // The rights on all advertisers are read once; they both choose the query's filter and are
  // combined into every row's rights.
  const int32_t rights = Rights(request, -1);
  CListRequest list;
  BuildAdvertiserListQuery(request.context.m_lLoginId, rights, &list);
  list.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/Advert.htm"));
  list.listCommand = "Advertiser";
  list.position = position;
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    CDbValue ownRights;
    recordset.GetFieldValue("perm_binary", &ownRights);
    const std::string adId = CellText(recordset, "ad_id");
    // The row's actions follow the union of both sets of bits; for example, rights 1 on all and
    // perm_binary 2 give 3.
    FillRowRights(row, rights | ownRights.AsLong(), request.ScriptUrl(), "Advertiser", "AdId=" + adId);
    // The writer and dates come straight from the row's columns and are not read into the record.
    FillPlaceholders(row, {{"{AdId}", adId},
                           {"{AdName}", CellText(recordset, "ad_name")},
                           {"{AdDesc}", CellText(recordset, "ad_desc")},
                           {"{WriterId}", CellText(recordset, "writer_id")},
                           {"{WriteDt}", CellText(recordset, "write_dt")},
                           {"{ChangeDt}", CellText(recordset, "change_dt")}});
  });
}

}  // namespace velmora
