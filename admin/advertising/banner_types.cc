#include "admin/advertising/banner_types.h"

#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/frame/command_frame.h"

namespace velmora {
namespace {

const CTableDef kBannerTypes{"banner_types", "banner_type_id", "banner_type_name", RC_BANNER_TYPE_NOT_FOUND,
                             RC_BANNER_TYPE_NAME_EXISTS};

CBannerTypeRecord BannerTypeRecordFromArguments(int32_t id, const std::string& name = "~",
                                                int16_t width = -1, int16_t height = -1) {
  CBannerTypeRecord record;
  record.m_lBannerTypeId = id;
  record.m_strBannerTypeName = GivenText(name);
  record.m_nBannerTypeWidth = width;
  record.m_nBannerTypeHeight = height;
  return record;
}

CColumnValues Columns(const CBannerTypeRecord& record) {
  return {{"banner_type_name", record.m_strBannerTypeName},
          {"banner_type_width", int{record.m_nBannerTypeWidth}},
          {"banner_type_height", int{record.m_nBannerTypeHeight}}};
}

// A size as the form shows it: empty when not given.
std::string SizeText(int16_t size) { return size < 0 ? std::string() : std::to_string(size); }

}  // namespace

CBannerTypeCommands::CBannerTypeCommands(CHttpServer& table, const CPageServices& services)
    : CCommandGroup(table, services), m_page(services, {TEXT_ID_BANNER_TYPES, "BannerType", "BanTypePos"}) {
  const std::vector<ArgSpec> fields = {LongArg("BannerTypeId", "-1"), TextArg("BannerTypeName", "~"),
                                       ShortArg("BannerTypeWidth", "-1"), ShortArg("BannerTypeHeight", "-1")};
  AddCommand("BannerType", &CBannerTypeCommands::BannerType, {LongArg("Position", "-1")});
  AddCommand("AddBannerType", &CBannerTypeCommands::AddBannerType, fields, CommandEffect::kWrites);
  AddCommand("UpdateBannerType", &CBannerTypeCommands::UpdateBannerType, fields, CommandEffect::kWrites);
  AddCommand("DeleteBannerType", &CBannerTypeCommands::DeleteBannerType, {LongArg("BannerTypeId", "-1")},
             CommandEffect::kWrites);
  AddCommand("ModifyBannerType", &CBannerTypeCommands::ModifyBannerType, {LongArg("BannerTypeId", "-1")});
}

void CBannerTypeCommands::WritePage(CHttpServerContext* pCtxt, int32_t returnCode,
                                    const CBannerTypeRecord& record, int32_t position) {
  *pCtxt << m_page.Page(
      pCtxt, returnCode, [&] { return GetBannerTypeForm(pCtxt, record); },
      [&] { return GetBannerTypeList(pCtxt, position); });
}

// ---- Commands ---------------------------------------------------------------

void CBannerTypeCommands::BannerType(CHttpServerContext* pCtxt, int32_t lPosition) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.ListPosition(pCtxt, lPosition);
  if (m_rights.GlobalRights(pCtxt) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  WritePage(pCtxt, RC_NONE, CBannerTypeRecord(), position);
}

void CBannerTypeCommands::AddBannerType(CHttpServerContext* pCtxt, int32_t lBannerTypeId,
                                        const std::string& bannerTypeName, int16_t nBannerTypeWidth,
                                        int16_t nBannerTypeHeight) {
  WriteCommand(pCtxt,
               BannerTypeRecordFromArguments(lBannerTypeId, bannerTypeName, nBannerTypeWidth,
                                             nBannerTypeHeight),
               &CBannerTypeCommands::DbAddBannerType, RC_BANNER_TYPE_ADDED);
}

void CBannerTypeCommands::UpdateBannerType(CHttpServerContext* pCtxt, int32_t lBannerTypeId,
                                           const std::string& bannerTypeName, int16_t nBannerTypeWidth,
                                           int16_t nBannerTypeHeight) {
  WriteCommand(pCtxt,
               BannerTypeRecordFromArguments(lBannerTypeId, bannerTypeName, nBannerTypeWidth,
                                             nBannerTypeHeight),
               &CBannerTypeCommands::DbUpdateBannerType, RC_BANNER_TYPE_UPDATED);
}

void CBannerTypeCommands::WriteCommand(CHttpServerContext* pCtxt, CBannerTypeRecord record, Worker worker,
                                       int32_t successCode) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (!CanManage(m_rights.GlobalRights(pCtxt))) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  const int32_t code = WriteOutcome((this->*worker)(pCtxt, record), successCode, &record);
  WritePage(pCtxt, code, record, position);
}

void CBannerTypeCommands::DeleteBannerType(CHttpServerContext* pCtxt, int32_t lBannerTypeId) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (!CanManage(m_rights.GlobalRights(pCtxt))) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  const int32_t code = DbDeleteBannerType(pCtxt, BannerTypeRecordFromArguments(lBannerTypeId));
  WritePage(pCtxt, code == 0 ? RC_BANNER_TYPE_DELETED : code, CBannerTypeRecord(), position);
}

void CBannerTypeCommands::ModifyBannerType(CHttpServerContext* pCtxt, int32_t lBannerTypeId) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (m_rights.GlobalRights(pCtxt) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  CBannerTypeRecord record = BannerTypeRecordFromArguments(lBannerTypeId);
  const int32_t code = DbLoadBannerType(pCtxt, &record);
  WritePage(pCtxt, code == 0 ? RC_NONE : code, record, position);
}

// ---- Workers ----------------------------------------------------------------

int32_t CBannerTypeCommands::CheckFields(CHttpServerContext* pCtxt, const CBannerTypeRecord& record,
                                         int32_t excludeId) {
  if (record.m_strBannerTypeName.empty()) return RC_BANNER_TYPE_NAME_EMPTY;
  CRecordTable table(m_contexts, pCtxt, kBannerTypes);
  if (const int32_t code = table.CheckName(record.m_strBannerTypeName, excludeId); code != 0) return code;
  if (record.m_nBannerTypeWidth < 0) return RC_BANNER_TYPE_NO_WIDTH;
  if (record.m_nBannerTypeHeight < 0) return RC_BANNER_TYPE_NO_HEIGHT;
  return 0;
}

int32_t CBannerTypeCommands::DbAddBannerType(CHttpServerContext* pCtxt, const CBannerTypeRecord& record) {
  if (const int32_t code = CheckFields(pCtxt, record, -1); code != 0) return code;
  return CRecordTable(m_contexts, pCtxt, kBannerTypes).Add(Columns(record));
}

int32_t CBannerTypeCommands::DbUpdateBannerType(CHttpServerContext* pCtxt, const CBannerTypeRecord& record) {
  if (const int32_t code = CheckFields(pCtxt, record, record.m_lBannerTypeId); code != 0) return code;
  return CRecordTable(m_contexts, pCtxt, kBannerTypes).Update(record.m_lBannerTypeId, Columns(record));
}

int32_t CBannerTypeCommands::DbDeleteBannerType(CHttpServerContext* pCtxt, const CBannerTypeRecord& record) {
  return CRecordTable(m_contexts, pCtxt, kBannerTypes).Delete(record.m_lBannerTypeId);
}

int32_t CBannerTypeCommands::DbLoadBannerType(CHttpServerContext* pCtxt, CBannerTypeRecord* record) {
  return CRecordTable(m_contexts, pCtxt, kBannerTypes).Load(record->m_lBannerTypeId, [&](CAdoRecordset& recordset) {
    CDbValue id, name, width, height;
    if (!recordset.GetFieldValue("banner_type_id", &id) || !recordset.GetFieldValue("banner_type_name", &name) ||
        !recordset.GetFieldValue("banner_type_width", &width) ||
        !recordset.GetFieldValue("banner_type_height", &height)) {
      return false;
    }
    record->m_lBannerTypeId = id.AsLong();
    record->m_strBannerTypeName = name.AsText();
    record->m_nBannerTypeWidth = static_cast<int16_t>(width.AsLong());
    record->m_nBannerTypeHeight = static_cast<int16_t>(height.AsLong());
    return ReadAuditColumns(recordset, record);
  });
}

// ---- Page parts -------------------------------------------------------------

std::string CBannerTypeCommands::GetBannerTypeForm(CHttpServerContext* pCtxt, const CBannerTypeRecord& record) {
  if (!CanManage(m_rights.GlobalRights(pCtxt))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/BanType.htm"));
  FillFormFrame(&form, m_contexts.ScriptUrl(),
                CFormFrame{"AddBannerType", "UpdateBannerType", "BannerType", "BannerTypeId",
                           record.m_lBannerTypeId});
  FillPlaceholders(&form, {{"{BannerTypeName}", HtmlEscape(record.m_strBannerTypeName)},
                           {"{BannerTypeWidth}", SizeText(record.m_nBannerTypeWidth)},
                           {"{BannerTypeHeight}", SizeText(record.m_nBannerTypeHeight)}});
  return form;
}

std::string CBannerTypeCommands::GetBannerTypeList(CHttpServerContext* pCtxt, int32_t position) {
  const int32_t rights = m_rights.GlobalRights(pCtxt);
  if (rights <= 0) return {};
  CListRequest request;
  request.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/BanType.htm"));
  request.sql = "SELECT * FROM banner_types ORDER BY banner_type_name ASC";
  request.listCommand = "BannerType";
  request.position = position;
  return m_lists.BuildList(pCtxt, request, [&](CAdoRecordset& recordset, std::string* row) {
    const std::string id = CellText(recordset, "banner_type_id");
    FillRowRights(row, rights, m_contexts.ScriptUrl(), "BannerType", "BannerTypeId=" + id);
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
