/*
 * Registers the six banner commands on the HTTP server, each with its rights rule, and gives the
 * base command frame what it needs to run them. For each request, Bind turns the arguments into a
 * CBannerRecord. The command's worker then checks the record and writes it, deletes it or loads
 * it, through the record table on banners. The form, the preview and the paged list are then built
 * from templates with placeholders filled in. m_rights, m_frame, m_lists and m_page are shared by
 * all the page parts, and the same rights lookup decides both what a row offers and whether the
 * form or preview is shown.
 */
#include "admin/advertising/banners.h"

#include <algorithm>

#include "admin/advertising/banner_fit.h"
#include "admin/advertising/banner_list_query.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "platform/text/utf8_text.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// Table banners, keyed by banner_id. CheckName returns RC_BANNER_NAME_EXISTS when another row
// holds the name, and the update, delete and load workers get RC_BANNER_NOT_FOUND for a missing
// row.
const CTableDef kBanners{"banners", "banner_id", "banner_name", RC_BANNER_NOT_FOUND, RC_BANNER_NAME_EXISTS};
// What a banner names, looked up by the add and update workers.
const CTableDef kBannerTypesNamed{"banner_types", "banner_type_id", "banner_type_name", RC_BANNER_TYPE_MISSING, 0};
// Only CheckExists is used on the type and flag tables, so they need no duplicate-name code and
// carry 0.
const CTableDef kBannerFlags{"banner_flags", "banner_flag_id", "banner_flag_name", RC_BANNER_FLAG_MISSING, 0};

// The arguments of the commands (command_args.h). The markup is the one
// text that may span lines; the addresses go into header lines (a
// redirect's Location, a cookie), where a line break would start lines of
// the writer's choosing, so a write refuses a control character in them as
// in the name.
CCommandFields BannerFields() {
  // BannerId defaults to -1, the id of a new banner. BannerFlagId defaults to "2", the same value
  // as qvBannerFlagClicks and the record's default, so a request that gives no flag gets counted
  // clicks.
  return {{LongArg("BannerId", "-1"), TextArg("BannerName", "~"), LongArg("BannerTypeId", "-1"),
           LongArg("BannerFlagId", "2"), TextArg("BannerImageUrl", "~"), TextArg("BannerRedirUrl", "~"),
           TextArg("BannerHtml", "~")},
          {"BannerHtml"}};
}

// One map serves the writes (Values for Add and Update) and the load (Load). The writer and date
// fields of the record are not in it, so Bind never sends them.
const CRecordColumns<CBannerRecord> kBannerColumns{
    Key(NumberColumn("banner_id", &CBannerRecord::m_lBannerId)),
    NumberColumn("banner_type_id", &CBannerRecord::m_lBannerTypeId),
    NumberColumn("banner_flag_id", &CBannerRecord::m_lBannerFlagId),
    TextColumn("banner_name", &CBannerRecord::m_strBannerName),
    OptionalTextColumn("banner_image_url", &CBannerRecord::m_strBannerImageUrl),
    OptionalTextColumn("banner_redir_url", &CBannerRecord::m_strBannerRedirUrl),
    OptionalTextColumn("banner_html", &CBannerRecord::m_strBannerHtml)};

}  // namespace

// The escaping runs before the cut, so the limit counts the escaped text. For example, "<b>hi</b>"
// becomes "&ltb&gthi&lt/b&gt", 17 characters, well under 255, so it is shown whole.
std::string BannerListHtml(const std::string& html) {
  std::string shown;
  for (const char c : html) {
    if (c == '<') {
      shown += "&lt";
    } else if (c == '>') {
      shown += "&gt";
    } else {
      shown += c;
    }
  }
  // The escaped text is shortened to the byte length of its cut prefix, so the result is always a
  // prefix of the escaped text.
  shown.resize(CutUtf8ToChars(shown, kBannerListHtmlChars).size());
  return shown;
}

// Gives the base frame the page text, the list name "Banner", the list cookie and the two codes
// for an empty list. The constructor then adds the commands: the list and add rules use rights on
// advertisers or below, and the per-banner commands use rights on the banner itself.
CBannerCommands::CBannerCommands(CHttpServer& table, const CPageServices& services)
    : CObjectCommands(table, services,
                      {TEXT_ID_BANNERS, "Banner", kBannerListCookie, true, RC_BANNER_NONE_SHOWN,
                       RC_BANNER_NONE_SHOWN_WITHOUT_PAGES},
                      BannerFields()) {
  // RecordFields gives the argument names that add and update bind into a full record.
  const std::vector<std::string_view> fields = RecordFields();
  // Each per-banner rule reads the banner id from the bound record through this member pointer.
  const auto bannerId = &CBannerRecord::m_lBannerId;
  // A banner weighted nowhere belongs to whoever holds anything on
  // advertisers or below them: they see the list, and a manage bit there
  // adds banners.
  AddCommands({
      Command{.name = "Banner",
              .args = {"Position"},
              .use = CCommandUse::kList,
              .rights = Rule::OrBelow(qvObjectTypeAdvertiser, CNeed::kSee)},
      Command{.name = "AddBanner",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = Rule::OrBelow(qvObjectTypeAdvertiser, CNeed::kManage),
              .worker = Worker(&CBannerCommands::DbAddBanner),
              .successCode = RC_BANNER_ADDED},
      Command{.name = "UpdateBanner",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = Rule::On(qvObjectTypeBanner, bannerId, CNeed::kManage),
              .worker = Worker(&CBannerCommands::DbUpdateBanner),
              .successCode = RC_BANNER_UPDATED},
      Command{.name = "DeleteBanner",
              .args = {"BannerId"},
              .use = CCommandUse::kDelete,
              .rights = Rule::On(qvObjectTypeBanner, bannerId, CNeed::kManage),
              .worker = Worker(&CBannerCommands::DbDeleteBanner),
              .successCode = RC_BANNER_DELETED},
      Command{.name = "ModifyBanner",
              .args = {"BannerId", "ReturnCodeId"},
              .use = CCommandUse::kShow,
              .rights = Rule::On(qvObjectTypeBanner, bannerId, CNeed::kSee),
              .worker = Worker(&CBannerCommands::DbLoadBanner)},
      Command{.name = "PreviewBanner",
              .args = {"BannerId"},
              .use = CCommandUse::kShow,
              .rights = Rule::On(qvObjectTypeBanner, bannerId, CNeed::kSee),
              .worker = Worker(&CBannerCommands::DbLoadBanner),
              .answer = [this](Call& call) { PreviewPage(call); }},
  });
}

// The id is always read. When SendsRecord(use) is false, as for DeleteBanner, every other field
// keeps its default. For example, BannerId=7 gives id 7, type -1 and flag 2.
CBannerRecord CBannerCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args, CCommandUse use) {
  CBannerRecord record;
  record.m_lBannerId = args.Long("BannerId");
  if (!SendsRecord(use)) return record;
  record.m_strBannerName = args.Given("BannerName");
  record.m_lBannerTypeId = args.Long("BannerTypeId");
  record.m_lBannerFlagId = args.Long("BannerFlagId");
  record.m_strBannerImageUrl = args.Given("BannerImageUrl");
  record.m_strBannerRedirUrl = args.Given("BannerRedirUrl");
  record.m_strBannerHtml = args.Given("BannerHtml");
  return record;
}

// Uses the current login's object rights on banners. GetBannerPreview treats any value of zero or
// less as no right.
int32_t CBannerCommands::Rights(const CAdminRequest& request, int32_t bannerId) {
  return m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, bannerId, qvObjectTypeBanner, 0);
}

// When the banner did not load, the caller gets the ordinary page for the call instead. A banner
// that loaded gets the preview wrapped in the page frame with RC_NONE and an empty second part.
void CBannerCommands::PreviewPage(Call& call) {
  if (!call.loaded) {
    *call.pCtxt << Page(call);
    return;
  }
  *call.pCtxt << m_page.Page(
      call.Request(), RC_NONE, [&] { return GetBannerPreview(call.Request(), call.record); },
      [] { return std::string(); });
}

// ---- Workers ----------------------------------------------------------------

int32_t CBannerCommands::CheckRecord(const CAdminRequest& request, const CBannerRecord& record, int32_t excludeId) {
  // The checks stop at the first failure. The blank-name test runs before any query, so an empty
  // name costs no database round trip.
  if (IsBlankText(record.m_strBannerName)) return RC_BANNER_NAME_EMPTY;
  // excludeId lets an update keep its own name. Add passes -1, so its name is compared with every
  // row.
  if (const int32_t code = CRecordTable(request.context, kBanners).CheckName(record.m_strBannerName, excludeId);
      code != 0) {
    return code;
  }
  if (const int32_t code = CRecordTable(request.context, kBannerTypesNamed).CheckExists(record.m_lBannerTypeId);
      code != 0) {
    return code;
  }
  if (const int32_t code = CRecordTable(request.context, kBannerFlags).CheckExists(record.m_lBannerFlagId); code != 0) {
    return code;
  }
  // The markup is tested with empty() rather than IsBlankText, so markup of only spaces passes
  // where a name of only spaces fails.
  if (record.m_strBannerHtml.empty()) return RC_BANNER_HTML_EMPTY;
  return 0;
}

int32_t CBannerCommands::DbAddBanner(const CAdminRequest& request, const CBannerRecord& record) {
  // Add runs no fit check, because a new banner has no row yet and so no weights.
  if (const int32_t code = CheckRecord(request, record, -1); code != 0) return code;
  return CRecordTable(request.context, kBanners).Add(kBannerColumns.Values(record));
}

int32_t CBannerCommands::DbUpdateBanner(const CAdminRequest& request, const CBannerRecord& record) {
  if (const int32_t code = CheckRecord(request, record, record.m_lBannerId); code != 0) return code;
  // This runs only after CheckRecord has passed, so a missing type is reported as -22 before the
  // fit query is asked.
  if (const int32_t code =
          CheckWeightsFit(request.context, BannerTypeFitQuestion(record.m_lBannerId, record.m_lBannerTypeId),
                          RC_BANNER_DOES_NOT_FIT);
      code != 0) {
    return code;
  }
  return CRecordTable(request.context, kBanners).Update(record.m_lBannerId, kBannerColumns.Values(record));
}

int32_t CBannerCommands::DbDeleteBanner(const CAdminRequest& request, const CBannerRecord& record) {
  // Rows of banner_weights that match on banner_id go with the banner. Tables not listed here are
  // left as they are.
  return CRecordTable(request.context, kBanners).Delete(record.m_lBannerId, {{"banner_weights", "banner_id", 0}});
}

int32_t CBannerCommands::DbLoadBanner(const CAdminRequest& request, CBannerRecord* record) {
  return CRecordTable(request.context, kBanners).Load(kBannerColumns, record);
}

// ---- Page parts -------------------------------------------------------------

std::string CBannerCommands::GetBannerTypeSelect(const CAdminRequest& request, int32_t currentTypeId, int32_t size,
                                                 int32_t maxTextLength) {
  CAdoConnection& connection = request.Connection();
  CAdoRecordset recordset(&connection);
  // A failed query and an empty table both give "", so the form shows no picker at all.
  if (!OpenRows(&recordset, connection, "SELECT * FROM banner_types ORDER BY banner_type_id ASC", {}) ||
      recordset.IsEOF()) {
    return {};
  }
  CSelectList select("BannerTypeId", size, {}, SelectTextLimit(maxTextLength));
  // The empty choice is selected for -1, the type of a new record.
  select.AddNoneOption(currentTypeId == -1);
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t typeId = 0;
    CDbValue name;
    if (!ReadLong(recordset, "banner_type_id", &typeId) || !recordset.GetFieldValue("banner_type_name", &name)) {
      // The first row that cannot be read ends the list, and the options read so far are kept.
      break;
    }
    select.AddOption(typeId, name.AsText(), typeId == currentTypeId);
  }
  return select.Finish();
}

std::string CBannerCommands::GetBannerFlagSelect(const CAdminRequest& request, int32_t currentFlagId, int32_t size,
                                                 int32_t maxTextLength) {
  CAdoConnection& connection = request.Connection();
  CAdoRecordset recordset(&connection);
  if (!OpenRows(&recordset, connection, "SELECT * FROM banner_flags ORDER BY banner_flag_id ASC", {}) ||
      recordset.IsEOF()) {
    return {};
  }
  CSelectList select("BannerFlagId", size, {}, SelectTextLimit(maxTextLength));
  // The flag picker has no empty choice, so a flag is always submitted.
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t flagId = 0;
    CDbValue name;
    if (!ReadLong(recordset, "banner_flag_id", &flagId) || !recordset.GetFieldValue("banner_flag_name", &name)) {
      break;
    }
    // New banners choose between no tracking and counted clicks; a banner
    // that counts image loads keeps its flag through a re-save.
    if (flagId != qvBannerFlagNone && flagId != qvBannerFlagClicks && flagId != currentFlagId) continue;
    select.AddOption(flagId, name.AsText(), flagId == currentFlagId);
  }
  return select.Finish();
}

std::string CBannerCommands::GetBannerPreview(const CAdminRequest& request, const CBannerRecord& record) {
  // A caller with no right on the banner gets an empty string and not the markup.
  if (Rights(request, record.m_lBannerId) <= 0) return {};
  std::string preview = m_frame.LoadTemplate(request.pCtxt, AdminTemplate("Forms/Preview.htm"));
  const std::string id = std::to_string(record.m_lBannerId);
  // The markup renders as the banner's own document (the frame's srcdoc,
  // escaped as an attribute value); the frame's sandbox gives it no origin.
  FillPlaceholders(&preview, {{"{BannerId}", id},
                              {"{BannerIdTitle}", id},
                              {"{BannerHtml}", HtmlEscape(record.m_strBannerHtml)},
                              {"{FormAction}", request.ScriptUrl()},
                              {"{MfcISAPICommand}", "ModifyBanner"},
                              {"{SubmitText}", "Back to detail"}});
  return preview;
}

std::string CBannerCommands::GetBannerForm(const CAdminRequest& request, const CBannerRecord& record) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // Any negative id is asked as -1, the rights of a new banner. A caller without a manage bit gets
  // an empty string.
  if (!CanManage(Rights(request, record.m_lBannerId < 0 ? -1 : record.m_lBannerId))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Banner.htm"));
  FillFormFrame(&form, request.ScriptUrl(),
                CFormFrame{"AddBanner", "UpdateBanner", "Banner", "BannerId", record.m_lBannerId});
  // A new banner has no row to preview, so its link is hidden, even though the href is still built
  // with its negative id.
  FillPlaceholders(&form, {{"{DisplayPreview}", record.m_lBannerId < 0 ? "none" : "inline"},
                           {"{PreviewText}", "Preview banner"},
                           {"{PreviewHref}",
                            request.ScriptUrl() + "?PreviewBanner?BannerId=" + std::to_string(record.m_lBannerId)},
                           {"{BannerName}", HtmlEscape(record.m_strBannerName)},
                           {"{BannerTypeSelect}", GetBannerTypeSelect(request, record.m_lBannerTypeId, 1, 255)},
                           {"{BannerFlagSelect}", GetBannerFlagSelect(request, record.m_lBannerFlagId, 1, 255)},
                           {"{BannerImageUrl}", HtmlEscape(record.m_strBannerImageUrl)},
                           {"{BannerRedirUrl}", HtmlEscape(record.m_strBannerRedirUrl)},
                           {"{BannerHtml}", HtmlEscape(record.m_strBannerHtml)}});
  return form;
}

std::string CBannerCommands::GetBannerList(const CAdminRequest& request, int32_t position) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // These are rights on orders in general (object -1). Each row ORs them with its own perm_binary,
  // so a right from either source lets the row offer management.
  const int32_t orderRights =
      m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypeOrder, PERM_TYPE_ORDERS);
  CListRequest list;
  BuildBannerListQuery(m_rights, request, orderRights, &list);
  list.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/Banner.htm"));
  list.listCommand = "Banner";
  list.position = position;
  // Type names become links only for a caller with global rights of at least 1.
  const bool typeLinks = m_rights.GlobalRights(request) >= 1;
  const std::string scriptUrl = request.ScriptUrl();
  // The callback fills the template for one row. The markup is read apart from the other cells
  // because a NULL must become "" and any other value goes through BannerListHtml.
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    int32_t ownRights = 0;
    ReadLong(recordset, "perm_binary", &ownRights);
    CDbValue html;
    recordset.GetFieldValue("banner_html", &html);
    const std::string bannerId = CellText(recordset, "banner_id");
    const std::string bannerPage = scriptUrl + "?ModifyBanner?BannerId=" + bannerId;
    const bool manage = CanManage(orderRights | ownRights);
    FillRowRights(row, orderRights | ownRights, scriptUrl, "Banner", "BannerId=" + bannerId);
    FillPlaceholders(
        row, {{"{DisplayReadHref}", manage ? "none" : "block"},
              {"{ReadHref}", manage ? kHiddenLink : bannerPage},
              {"{BannerId}", bannerId},
              {"{BannerName}", CellText(recordset, "banner_name")},
              {"{BannerHref}", bannerPage},
              {"{BannerTypeName}", CellText(recordset, "banner_type_name")},
              {"{DisplayBannerTypeHref}", typeLinks ? "block" : "none"},
              {"{DisplayBannerTypeName}", typeLinks ? "none" : "block"},
              {"{BannerTypeHref}", typeLinks ? scriptUrl + "?ModifyBannerType?BannerTypeId=" +
                                                   CellText(recordset, "banner_type_id")
                                             : kHiddenLink},
              {"{BannerFlagName}", CellText(recordset, "banner_flag_name")},
              {"{BannerImageUrl}", CellText(recordset, "banner_image_url")},
              {"{BannerRedirUrl}", CellText(recordset, "banner_redir_url")},
              {"{BannerHtml}", html.IsNull() ? std::string() : BannerListHtml(html.AsText())},
              {"{WriterId}", CellText(recordset, "writer_id")},
              {"{WriteDt}", CellText(recordset, "write_dt")},
              {"{ChangeDt}", CellText(recordset, "change_dt")}});
  });
}

}  // namespace velmora
