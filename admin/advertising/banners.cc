#include "admin/advertising/banners.h"

#include <algorithm>

#include "admin/core/base/form_fields.h"
#include "admin/core/base/id_list.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/frame/command_frame.h"

namespace velmora {
namespace {

const CTableDef kBanners{"banners", "banner_id", "banner_name", RC_BANNER_NOT_FOUND, RC_BANNER_NAME_EXISTS};
// What a banner names, looked up by the add and update workers.
const CTableDef kBannerTypesNamed{"banner_types", "banner_type_id", "banner_type_name", RC_BANNER_TYPE_MISSING, 0};
const CTableDef kBannerFlags{"banner_flags", "banner_flag_id", "banner_flag_name", RC_BANNER_FLAG_MISSING, 0};

CBannerRecord BannerRecordFromArguments(int32_t bannerId, const std::string& name, int32_t typeId,
                                        int32_t flagId, const std::string& imageUrl,
                                        const std::string& redirUrl, const std::string& html) {
  CBannerRecord record;
  record.m_lBannerId = bannerId;
  record.m_strBannerName = GivenText(name);
  record.m_lBannerTypeId = typeId;
  record.m_lBannerFlagId = flagId;
  record.m_strBannerImageUrl = GivenText(imageUrl);
  record.m_strBannerRedirUrl = GivenText(redirUrl);
  record.m_strBannerHtml = GivenText(html);
  return record;
}

CDbValue TextOrNull(const std::string& text) { return text.empty() ? CDbValue() : CDbValue(text); }

// The columns add and update write, in the table's order; an empty address
// is NULL.
CColumnValues Columns(const CBannerRecord& record) {
  return {{"banner_type_id", record.m_lBannerTypeId},
          {"banner_flag_id", record.m_lBannerFlagId},
          {"banner_name", record.m_strBannerName},
          {"banner_image_url", TextOrNull(record.m_strBannerImageUrl)},
          {"banner_redir_url", TextOrNull(record.m_strBannerRedirUrl)},
          {"banner_html", TextOrNull(record.m_strBannerHtml)}};
}

}  // namespace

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
  return CutUtf8Chars(shown, kBannerListHtmlChars);
}

CBannerCommands::CBannerCommands(CHttpServer& table, const CPageServices& services)
    : CCommandGroup(table, services), m_page(services, {TEXT_ID_BANNERS, "Banner", "BannerPos"}) {
  const std::vector<ArgSpec> writeArgs = {LongArg("BannerId", "-1"),       TextArg("BannerName", "~"),
                                          LongArg("BannerTypeId", "-1"),   LongArg("BannerFlagId", "2"),
                                          TextArg("BannerImageUrl", "~"), TextArg("BannerRedirUrl", "~"),
                                          TextArg("BannerHtml", "~")};
  AddCommand("Banner", &CBannerCommands::Banner, {LongArg("Position", "-1")});
  AddCommand("AddBanner", &CBannerCommands::AddBanner, writeArgs, CommandEffect::kWrites);
  AddCommand("UpdateBanner", &CBannerCommands::UpdateBanner, writeArgs, CommandEffect::kWrites);
  AddCommand("DeleteBanner", &CBannerCommands::DeleteBanner, {LongArg("BannerId", "-1")},
             CommandEffect::kWrites);
  AddCommand("ModifyBanner", &CBannerCommands::ModifyBanner,
             {LongArg("BannerId", "-1"), LongArg("ReturnCodeId", "-999")});
  AddCommand("PreviewBanner", &CBannerCommands::PreviewBanner, {LongArg("BannerId", "-1")});
}

int32_t CBannerCommands::Rights(CHttpServerContext* pCtxt, int32_t bannerId) {
  return m_rights.GetObjectRights(pCtxt, LOGIN_ID_CURRENT, bannerId, qvObjectTypeBanner, 0);
}

int32_t CBannerCommands::RightsOrBelow(CHttpServerContext* pCtxt) {
  return m_rights.GetRightsOrBelow(pCtxt, LOGIN_ID_CURRENT, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
}

void CBannerCommands::WritePage(CHttpServerContext* pCtxt, int32_t returnCode, const CBannerRecord& record,
                                int32_t position, bool withBannerParts) {
  *pCtxt << m_page.Page(
      pCtxt, returnCode, [&] { return GetBannerForm(pCtxt, record); },
      [&] {
        std::string parts;
        if (withBannerParts) {
          for (const CObjectPart& part : m_bannerParts) parts += part(pCtxt, record.m_lBannerId);
        }
        return parts + GetBannerList(pCtxt, position);
      });
}

// ---- Commands ---------------------------------------------------------------

void CBannerCommands::Banner(CHttpServerContext* pCtxt, int32_t lPosition) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.ListPosition(pCtxt, lPosition);
  if (RightsOrBelow(pCtxt) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  WritePage(pCtxt, RC_NONE, CBannerRecord(), position);
}

void CBannerCommands::AddBanner(CHttpServerContext* pCtxt, int32_t lBannerId, const std::string& bannerName,
                                int32_t lBannerTypeId, int32_t lBannerFlagId, const std::string& bannerImageUrl,
                                const std::string& bannerRedirUrl, const std::string& bannerHtml) {
  CCommandFrame frame(m_contexts, pCtxt);
  WriteCommand(pCtxt, RightsOrBelow(pCtxt),
               BannerRecordFromArguments(lBannerId, bannerName, lBannerTypeId, lBannerFlagId,
                                         bannerImageUrl, bannerRedirUrl, bannerHtml),
               &CBannerCommands::DbAddBanner, RC_BANNER_ADDED);
}

void CBannerCommands::UpdateBanner(CHttpServerContext* pCtxt, int32_t lBannerId, const std::string& bannerName,
                                   int32_t lBannerTypeId, int32_t lBannerFlagId,
                                   const std::string& bannerImageUrl, const std::string& bannerRedirUrl,
                                   const std::string& bannerHtml) {
  CCommandFrame frame(m_contexts, pCtxt);
  WriteCommand(pCtxt, Rights(pCtxt, lBannerId),
               BannerRecordFromArguments(lBannerId, bannerName, lBannerTypeId, lBannerFlagId,
                                         bannerImageUrl, bannerRedirUrl, bannerHtml),
               &CBannerCommands::DbUpdateBanner, RC_BANNER_UPDATED);
}

// Runs inside the caller's command frame.
void CBannerCommands::WriteCommand(CHttpServerContext* pCtxt, int32_t rights, CBannerRecord record,
                                   Worker worker, int32_t successCode) {
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (!CanManage(rights)) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  const int32_t code = WriteOutcome((this->*worker)(pCtxt, record), successCode, &record);
  WritePage(pCtxt, code, record, position);
}

void CBannerCommands::DeleteBanner(CHttpServerContext* pCtxt, int32_t lBannerId) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (!CanManage(Rights(pCtxt, lBannerId))) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  CBannerRecord record;
  record.m_lBannerId = lBannerId;
  const int32_t code = DbDeleteBanner(pCtxt, record);
  WritePage(pCtxt, code == 0 ? RC_BANNER_DELETED : code, CBannerRecord(), position);
}

void CBannerCommands::ModifyBanner(CHttpServerContext* pCtxt, int32_t lBannerId, int32_t lReturnCodeId) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  // The rights come first: a banner the caller may not see is not read.
  if (Rights(pCtxt, lBannerId) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  CBannerRecord record;
  record.m_lBannerId = lBannerId;
  const int32_t code = DbLoadBanner(pCtxt, &record);
  WritePage(pCtxt, code == 0 ? lReturnCodeId : code, record, position, code == 0);
}

void CBannerCommands::PreviewBanner(CHttpServerContext* pCtxt, int32_t lBannerId) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (Rights(pCtxt, lBannerId) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  CBannerRecord record;
  record.m_lBannerId = lBannerId;
  const int32_t code = DbLoadBanner(pCtxt, &record);
  if (code != 0) {
    WritePage(pCtxt, code, record, position);
    return;
  }
  *pCtxt << m_page.Page(
      pCtxt, RC_NONE, [&] { return GetBannerPreview(pCtxt, record); }, [] { return std::string(); });
}

// ---- Workers ----------------------------------------------------------------

int32_t CBannerCommands::CheckRecord(CHttpServerContext* pCtxt, const CBannerRecord& record, int32_t excludeId) {
  if (record.m_strBannerName.empty()) return RC_BANNER_NAME_EMPTY;
  if (const int32_t code = CRecordTable(m_contexts, pCtxt, kBanners).CheckName(record.m_strBannerName, excludeId);
      code != 0) {
    return code;
  }
  if (const int32_t code = CRecordTable(m_contexts, pCtxt, kBannerTypesNamed).CheckExists(record.m_lBannerTypeId);
      code != 0) {
    return code;
  }
  if (const int32_t code = CRecordTable(m_contexts, pCtxt, kBannerFlags).CheckExists(record.m_lBannerFlagId);
      code != 0) {
    return code;
  }
  if (record.m_strBannerHtml.empty()) return RC_BANNER_HTML_EMPTY;
  return 0;
}

int32_t CBannerCommands::DbAddBanner(CHttpServerContext* pCtxt, const CBannerRecord& record) {
  if (const int32_t code = CheckRecord(pCtxt, record, -1); code != 0) return code;
  return CRecordTable(m_contexts, pCtxt, kBanners).Add(Columns(record));
}

int32_t CBannerCommands::DbUpdateBanner(CHttpServerContext* pCtxt, const CBannerRecord& record) {
  if (const int32_t code = CheckRecord(pCtxt, record, record.m_lBannerId); code != 0) return code;
  return CRecordTable(m_contexts, pCtxt, kBanners).Update(record.m_lBannerId, Columns(record));
}

int32_t CBannerCommands::DbDeleteBanner(CHttpServerContext* pCtxt, const CBannerRecord& record) {
  return CRecordTable(m_contexts, pCtxt, kBanners).Delete(record.m_lBannerId);
}

int32_t CBannerCommands::DbLoadBanner(CHttpServerContext* pCtxt, CBannerRecord* record) {
  return CRecordTable(m_contexts, pCtxt, kBanners).Load(record->m_lBannerId, [&](CAdoRecordset& recordset) {
    CDbValue id, typeId, flagId, name, imageUrl, redirUrl, html;
    if (!recordset.GetFieldValue("banner_id", &id) || !recordset.GetFieldValue("banner_type_id", &typeId) ||
        !recordset.GetFieldValue("banner_flag_id", &flagId) || !recordset.GetFieldValue("banner_name", &name) ||
        !recordset.GetFieldValue("banner_image_url", &imageUrl) ||
        !recordset.GetFieldValue("banner_redir_url", &redirUrl) || !recordset.GetFieldValue("banner_html", &html)) {
      return false;
    }
    CBannerRecord loaded = *record;
    loaded.m_lBannerId = id.AsLong();
    loaded.m_lBannerTypeId = typeId.AsLong();
    loaded.m_lBannerFlagId = flagId.AsLong();
    loaded.m_strBannerName = name.AsText();
    // A NULL column leaves the field as it was.
    if (!imageUrl.IsNull()) loaded.m_strBannerImageUrl = imageUrl.AsText();
    if (!redirUrl.IsNull()) loaded.m_strBannerRedirUrl = redirUrl.AsText();
    if (!html.IsNull()) loaded.m_strBannerHtml = html.AsText();
    if (!ReadAuditColumns(recordset, &loaded)) return false;
    *record = loaded;
    return true;
  });
}

// ---- Page parts -------------------------------------------------------------

std::string CBannerCommands::GetBannerTypeSelect(CHttpServerContext* pCtxt, int32_t currentTypeId, int32_t size,
                                                 int32_t maxTextLength) {
  CRequestContext* context = m_contexts.Find(pCtxt);
  if (context == nullptr) return {};
  CAdoConnection& connection = *context->m_pConnection;
  CAdoRecordset recordset(&connection);
  if (!OpenRows(&recordset, connection, "SELECT * FROM banner_types ORDER BY banner_type_id ASC", {}) ||
      recordset.IsEOF()) {
    return {};
  }
  CSelectList select("BannerTypeId", size, {}, SelectTextLimit(maxTextLength));
  select.AddNoneOption(currentTypeId == -1);
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t typeId = 0;
    CDbValue name;
    if (!ReadLong(recordset, "banner_type_id", &typeId) || !recordset.GetFieldValue("banner_type_name", &name)) {
      break;
    }
    select.AddOption(typeId, name.AsText(), typeId == currentTypeId);
  }
  return select.Finish();
}

std::string CBannerCommands::GetBannerFlagSelect(CHttpServerContext* pCtxt, int32_t currentFlagId, int32_t size,
                                                 int32_t maxTextLength) {
  CRequestContext* context = m_contexts.Find(pCtxt);
  if (context == nullptr) return {};
  CAdoConnection& connection = *context->m_pConnection;
  CAdoRecordset recordset(&connection);
  if (!OpenRows(&recordset, connection, "SELECT * FROM banner_flags ORDER BY banner_flag_id ASC", {}) ||
      recordset.IsEOF()) {
    return {};
  }
  CSelectList select("BannerFlagId", size, {}, SelectTextLimit(maxTextLength));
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

std::string CBannerCommands::GetBannerPreview(CHttpServerContext* pCtxt, const CBannerRecord& record) {
  if (Rights(pCtxt, record.m_lBannerId) <= 0) return {};
  std::string preview = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Preview.htm"));
  const std::string id = std::to_string(record.m_lBannerId);
  // The markup renders as the banner's own document (the frame's srcdoc,
  // escaped as an attribute value); the frame's sandbox gives it no origin.
  FillPlaceholders(&preview, {{"{BannerId}", id},
                              {"{BannerIdTitle}", id},
                              {"{BannerHtml}", HtmlEscape(record.m_strBannerHtml)},
                              {"{FormAction}", m_contexts.ScriptUrl()},
                              {"{MfcISAPICommand}", "ModifyBanner"},
                              {"{SubmitText}", "Back to detail"}});
  return preview;
}

std::string CBannerCommands::GetBannerForm(CHttpServerContext* pCtxt, const CBannerRecord& record) {
  if (!CanManage(Rights(pCtxt, record.m_lBannerId < 0 ? -1 : record.m_lBannerId))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Banner.htm"));
  FillFormFrame(&form, m_contexts.ScriptUrl(),
                CFormFrame{"AddBanner", "UpdateBanner", "Banner", "BannerId", record.m_lBannerId});
  FillPlaceholders(
      &form,
      {{"{DisplayPreview}", record.m_lBannerId < 0 ? "none" : "inline"},
       {"{PreviewText}", "Preview banner"},
       {"{PreviewHref}", m_contexts.ScriptUrl() + "?PreviewBanner?BannerId=" + std::to_string(record.m_lBannerId)},
       {"{BannerName}", HtmlEscape(record.m_strBannerName)},
       {"{BannerTypeSelect}", GetBannerTypeSelect(pCtxt, record.m_lBannerTypeId, 1, 255)},
       {"{BannerFlagSelect}", GetBannerFlagSelect(pCtxt, record.m_lBannerFlagId, 1, 255)},
       {"{BannerImageUrl}", HtmlEscape(record.m_strBannerImageUrl)},
       {"{BannerRedirUrl}", HtmlEscape(record.m_strBannerRedirUrl)},
       {"{BannerHtml}", HtmlEscape(record.m_strBannerHtml)}});
  return form;
}

std::string CBannerCommands::GetBannerList(CHttpServerContext* pCtxt, int32_t position) {
  CRequestContext* context = m_contexts.Find(pCtxt);
  if (context == nullptr) return {};
  const int32_t orderRights = m_rights.GetObjectRights(pCtxt, LOGIN_ID_CURRENT, -1, qvObjectTypeOrder,
                                                       PERM_TYPE_ORDERS);
  // Each row's rights: 14 for a banner the caller may change, 16 for the
  // others; a caller without rights on all orders sees only its banners.
  // Only the manage bit of a row's rights shows, so a caller who may change
  // all orders needs no list of the banners it may change.
  CListRequest request;
  request.sql =
      "SELECT banners.*, banner_types.banner_type_name, banner_flags.banner_flag_name, "
      "CASE WHEN banners.banner_id IN (" +
      BindIdList(CanManage(orderRights) ? std::string(kNoPermittedIds)
                                        : m_rights.GetPermittedBannerIds(pCtxt, LOGIN_ID_CURRENT, PERM_MANAGE),
                 &request.args) +
      ") THEN 14 ELSE 16 END AS perm_binary FROM banners "
      "INNER JOIN banner_flags ON banner_flags.banner_flag_id=banners.banner_flag_id "
      "INNER JOIN banner_types ON banner_types.banner_type_id=banners.banner_type_id ";
  if (orderRights < 1) {
    request.sql += "WHERE banners.banner_id IN (" +
                   BindIdList(m_rights.GetPermittedBannerIds(pCtxt, LOGIN_ID_CURRENT, PERM_ANY), &request.args) +
                   ") ";
  }
  request.sql += "ORDER BY banners.banner_name ASC";
  request.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/Banner.htm"));
  request.listCommand = "Banner";
  request.position = position;
  const bool typeLinks =
      m_rights.GetPermission(pCtxt, LOGIN_ID_CURRENT, -1, qvObjectTypeAll, PERM_TYPE_ALL) >= 1;
  const std::string scriptUrl = m_contexts.ScriptUrl();
  int32_t rowsShown = 0;
  std::string list = m_lists.BuildList(pCtxt, request, [&](CAdoRecordset& recordset, std::string* row) {
    ++rowsShown;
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
  // A position beyond the last banner shows no list at all.
  return rowsShown == 0 ? std::string() : list;
}

}  // namespace velmora
