#include "admin/site/page_positions.h"

#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/frame/command_frame.h"
#include "admin/core/frame/record_table.h"
#include "admin/site/zone_creation.h"

namespace velmora {
namespace {

const CTableDef kPagePositions{"page_positions", "page_position_id", "page_position_name",
                               RC_PAGE_POSITION_NOT_FOUND, RC_PAGE_POSITION_NAME_EXISTS};

CPagePositionRecord PagePositionRecordFromArguments(int32_t id, const std::string& name = "~",
                                                    int16_t width = -1, int16_t height = -1) {
  CPagePositionRecord record = EmptyPagePosition();
  record.m_lPagePositionId = id;
  record.m_strPagePositionName = GivenText(name);
  record.m_nPagePositionWidth = width;
  record.m_nPagePositionHeight = height;
  return record;
}

CColumnValues Columns(const CPagePositionRecord& record) {
  return {{"page_position_name", record.m_strPagePositionName},
          {"page_position_width", int{record.m_nPagePositionWidth}},
          {"page_position_height", int{record.m_nPagePositionHeight}}};
}

// A size as the form shows it: empty when not given.
std::string SizeText(int16_t size) { return size < 0 ? std::string() : std::to_string(size); }

}  // namespace

CPagePositionRecord EmptyPagePosition() {
  CPagePositionRecord record;
  record.m_lPagePositionId = -1;
  record.m_nPagePositionWidth = -1;
  record.m_nPagePositionHeight = -1;
  return record;
}

CPagePositionCommands::CPagePositionCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups)
    : CSiteCommandGroup(table, services, kPagePositionFrame), m_lookups(lookups) {
  const std::vector<ArgSpec> fields = {LongArg("PagePositionId", "-1"), TextArg("PagePositionName", "~"),
                                       ShortArg("PagePositionWidth", "-1"), ShortArg("PagePositionHeight", "-1"),
                                       TextArg("CreateZones", "~")};
  AddCommand("PagePosition", &CPagePositionCommands::PagePosition, {LongArg("Position", "-1")});
  AddCommand("AddPagePosition", &CPagePositionCommands::AddPagePosition, fields, CommandEffect::kWrites);
  AddCommand("UpdatePagePosition", &CPagePositionCommands::UpdatePagePosition, fields,
             CommandEffect::kWrites);
  AddCommand("DeletePagePosition", &CPagePositionCommands::DeletePagePosition, {LongArg("PagePositionId", "-1")},
             CommandEffect::kWrites);
  AddCommand("ModifyPagePosition", &CPagePositionCommands::ModifyPagePosition, {LongArg("PagePositionId", "-1")});
}

void CPagePositionCommands::WritePage(CHttpServerContext* pCtxt, int32_t returnCode,
                                      const CPagePositionRecord& record, bool createZones, int32_t position) {
  *pCtxt << m_page.Page(
      pCtxt, returnCode, [&] { return GetPagePositionForm(pCtxt, record, createZones); },
      [&] { return GetPagePositionList(pCtxt, position); });
}

// ---- Commands ---------------------------------------------------------------

void CPagePositionCommands::PagePosition(CHttpServerContext* pCtxt, int32_t lPosition) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.ListPosition(pCtxt, lPosition);
  if (GlobalRights(pCtxt) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  WritePage(pCtxt, RC_NONE, EmptyPagePosition(), true, position);
}

void CPagePositionCommands::AddPagePosition(CHttpServerContext* pCtxt, int32_t lPagePositionId,
                                            const std::string& name, int16_t nWidth, int16_t nHeight,
                                            const std::string& createZones) {
  WriteCommand(pCtxt, PagePositionRecordFromArguments(lPagePositionId, name, nWidth, nHeight), true,
               BoxOn(createZones));
}

void CPagePositionCommands::UpdatePagePosition(CHttpServerContext* pCtxt, int32_t lPagePositionId,
                                               const std::string& name, int16_t nWidth, int16_t nHeight,
                                               const std::string& /*createZones: an update makes no zones*/) {
  WriteCommand(pCtxt, PagePositionRecordFromArguments(lPagePositionId, name, nWidth, nHeight),
               false, false);
}

void CPagePositionCommands::WriteCommand(CHttpServerContext* pCtxt, CPagePositionRecord record, bool add,
                                         bool createZones) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (!CanManage(GlobalRights(pCtxt))) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  const int32_t code =
      add ? DbAddPagePosition(pCtxt, &record, createZones) : DbUpdatePagePosition(pCtxt, record);
  if (code != 0) {
    // The posted values come back for correction, an add's box as posted.
    WritePage(pCtxt, code, record, add && createZones, position);
    return;
  }
  WritePage(pCtxt, add ? m_def.addedCode : m_def.updatedCode, EmptyPagePosition(), true, position);
}

void CPagePositionCommands::DeletePagePosition(CHttpServerContext* pCtxt, int32_t lPagePositionId) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (!CanManage(GlobalRights(pCtxt))) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  const int32_t code =
      DbDeletePagePosition(pCtxt, PagePositionRecordFromArguments(lPagePositionId));
  WritePage(pCtxt, ShownCode(code, m_def.deletedCode), EmptyPagePosition(), true, position);
}

void CPagePositionCommands::ModifyPagePosition(CHttpServerContext* pCtxt, int32_t lPagePositionId) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (GlobalRights(pCtxt) < 1) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  CPagePositionRecord record = PagePositionRecordFromArguments(lPagePositionId);
  const int32_t code = m_lookups.DbLoadPagePosition(pCtxt, &record);
  // A position that cannot be loaded leaves the add form, its box unticked.
  WritePage(pCtxt, code == 0 ? RC_NONE : code, code == 0 ? record : EmptyPagePosition(), false, position);
}

// ---- Workers ----------------------------------------------------------------

int32_t CPagePositionCommands::CheckFields(CHttpServerContext* pCtxt, const CPagePositionRecord& record,
                                           int32_t excludeId) {
  if (record.m_strPagePositionName.empty()) return RC_PAGE_POSITION_NAME_EMPTY;
  CRecordTable table(m_contexts, pCtxt, kPagePositions);
  if (const int32_t code = table.CheckName(record.m_strPagePositionName, excludeId); code != 0) return code;
  if (record.m_nPagePositionWidth < 0) return RC_PAGE_POSITION_WIDTH_NEGATIVE;
  if (record.m_nPagePositionHeight < 0) return RC_PAGE_POSITION_HEIGHT_NEGATIVE;
  return 0;
}

int32_t CPagePositionCommands::DbAddPagePosition(CHttpServerContext* pCtxt, CPagePositionRecord* record,
                                                 bool createZones) {
  if (const int32_t code = CheckFields(pCtxt, *record, -1); code != 0) return code;
  CRecordTable table(m_contexts, pCtxt, kPagePositions);
  if (const int32_t code = table.Add(Columns(*record)); code != 0) return code;
  // The name is the new row's alone (checked above, unique in the table),
  // so it finds the key the database gave it.
  if (table.FindKeyOfName(record->m_strPagePositionName, &record->m_lPagePositionId) && createZones) {
    CreateZonesForPagePosition(m_contexts, pCtxt, *record);
  }
  return 0;
}

int32_t CPagePositionCommands::DbUpdatePagePosition(CHttpServerContext* pCtxt, const CPagePositionRecord& record) {
  if (const int32_t code = CheckFields(pCtxt, record, record.m_lPagePositionId); code != 0) return code;
  return CRecordTable(m_contexts, pCtxt, kPagePositions).Update(record.m_lPagePositionId, Columns(record));
}

int32_t CPagePositionCommands::DbDeletePagePosition(CHttpServerContext* pCtxt, const CPagePositionRecord& record) {
  return CRecordTable(m_contexts, pCtxt, kPagePositions).Delete(record.m_lPagePositionId);
}

bool CPagePositionCommands::PagePositionExists(CHttpServerContext* pCtxt, int32_t pagePositionId) {
  return CRecordTable(m_contexts, pCtxt, kPagePositions).CheckExists(pagePositionId) == 0;
}

// ---- Page parts -------------------------------------------------------------

std::string CPagePositionCommands::GetPagePositionSelect(CHttpServerContext* pCtxt, int32_t currentId,
                                                         int32_t size, int32_t maxTextLength) {
  return BuildSiteSelect(m_contexts, pCtxt, {"PagePositionId", "page_position_id", "page_position_name"},
                         "SELECT page_position_id, page_position_name FROM page_positions "
                         "ORDER BY page_position_name ASC",
                         {}, currentId, size, maxTextLength);
}

std::string CPagePositionCommands::GetPagePositionForm(CHttpServerContext* pCtxt, const CPagePositionRecord& record,
                                                       bool createZones) {
  if (!CanManage(GlobalRights(pCtxt))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/PagePos.htm"));
  // The row decides the mode, not the sign of the id: a position deleted
  // meanwhile comes back as an add form.
  const bool stored = record.m_lPagePositionId >= 0 && PagePositionExists(pCtxt, record.m_lPagePositionId);
  FillFormFrame(&form, m_contexts.ScriptUrl(),
                CFormFrame{"AddPagePosition", "UpdatePagePosition", "PagePosition", "PagePositionId",
                           stored ? record.m_lPagePositionId : -1});
  FillPlaceholders(&form, {{"{DisplayCreateZones}", stored ? "none" : "inline"},
                           {"{CreateZones}", CheckedText(!stored && createZones)},
                           {"{PagePositionName}", HtmlEscape(record.m_strPagePositionName)},
                           {"{PagePositionWidth}", SizeText(record.m_nPagePositionWidth)},
                           {"{PagePositionHeight}", SizeText(record.m_nPagePositionHeight)}});
  return form;
}

std::string CPagePositionCommands::GetPagePositionList(CHttpServerContext* pCtxt, int32_t position) {
  const int32_t rights = GlobalRights(pCtxt);
  if (rights <= 0) return {};
  CListRequest request;
  request.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/PagePos.htm"));
  request.sql = "SELECT * FROM page_positions ORDER BY page_position_name ASC";
  request.listCommand = m_def.listCommand;
  request.position = position;
  return m_lists.BuildList(pCtxt, request, [&](CAdoRecordset& recordset, std::string* row) {
    const std::string id = CellText(recordset, "page_position_id");
    FillRowRights(row, rights, m_contexts.ScriptUrl(), "PagePosition", "PagePositionId=" + id);
    FillPlaceholders(row, {{"{PagePositionId}", id},
                           {"{PagePositionName}", CellText(recordset, "page_position_name")},
                           {"{PagePositionWidth}", CellText(recordset, "page_position_width")},
                           {"{PagePositionHeight}", CellText(recordset, "page_position_height")},
                           {"{WriterId}", CellText(recordset, "writer_id")},
                           {"{WriteDt}", CellText(recordset, "write_dt")},
                           {"{ChangeDt}", CellText(recordset, "change_dt")}});
  });
}

}  // namespace velmora
