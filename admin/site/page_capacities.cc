#include "admin/site/page_capacities.h"

#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/frame/command_frame.h"
#include "admin/core/frame/record_table.h"

namespace velmora {
namespace {

const CTableDef kWeeklyCapacities{"page_capacities", "page_id", "page_id", RC_PAGE_CAPACITY_NOT_FOUND, 0};
const CTableDef kHourlyCapacities{"page_capacities_day", "page_id", "page_id", RC_PAGE_CAPACITY_DAY_NOT_FOUND, 0};

// The day columns from Sunday, their form fields and their list cells.
constexpr const char* kDayColumns[7] = {"page_capacity_sun", "page_capacity_mon", "page_capacity_tue",
                                        "page_capacity_wed", "page_capacity_thu", "page_capacity_fri",
                                        "page_capacity_sat"};
constexpr std::string_view kDayPlaceholders[7] = {"{Sun}", "{Mon}", "{Tue}", "{Wed}", "{Thu}", "{Fri}", "{Sat}"};

// A count as a form shows it: empty when not given.
std::string CountText(int32_t count) { return count < 0 ? std::string() : std::to_string(count); }

CPageCapacityRecord WeeklyRecord(int32_t pageId, std::array<int32_t, 7> days = {-1, -1, -1, -1, -1, -1, -1}) {
  CPageCapacityRecord record;
  record.m_lPageId = pageId;
  record.m_lDays = days;
  return record;
}

// An hour argument not given (or negative) is no hour; any other value is
// kept whole for the range check.
CPageCapacityDayRecord HourlyRecord(int32_t pageId, int32_t hour, int32_t capacity = -1) {
  CPageCapacityDayRecord record;
  record.m_lPageId = pageId;
  record.m_lPageCapacityHour = hour < 0 ? kNoCapacityHour : hour;
  record.m_lPageCapacity = capacity;
  return record;
}

CColumnValues HourKey(const CPageCapacityDayRecord& record) {
  return {{"page_id", record.m_lPageId}, {"page_capacity_hour", record.m_lPageCapacityHour}};
}

constexpr const char* kNewKeyTitle = "(AutoNumber)";

// The frame of a capacity form: its key travels in the page picker and the
// hour field, so the form has no key field and fills its title itself.
void FillCapacityFormFrame(std::string* form, std::string_view scriptUrl, const std::string& listCommand,
                           bool update) {
  FillFormFrame(form, scriptUrl,
                CFormFrame{"Add" + listCommand, "Update" + listCommand, listCommand, "NoKeyField", update ? 0 : -1});
}

// A capacity list: its own list is paged by the frame, the detail view's
// list is not.
CListRequest CapacityListRequest(std::string listTemplate, std::string listCommand, int32_t position,
                                 int32_t embedding) {
  CListRequest request;
  request.listTemplate = std::move(listTemplate);
  request.listCommand = std::move(listCommand);
  request.position = position;
  request.embedded = embedding != kCapacityListOwn;
  return request;
}

}  // namespace

// ---- Weekly capacities ------------------------------------------------------

CPageCapacityCommands::CPageCapacityCommands(CHttpServer& table, const CPageServices& services, CPageCommands& pages)
    : CSiteCommandGroup(table, services, kPageCapacityFrame) {
  const std::vector<ArgSpec> fields = {LongArg("PageId", "-1"),          LongArg("PageCapacitySun", "-1"),
                                       LongArg("PageCapacityMon", "-1"), LongArg("PageCapacityTue", "-1"),
                                       LongArg("PageCapacityWed", "-1"), LongArg("PageCapacityThu", "-1"),
                                       LongArg("PageCapacityFri", "-1"), LongArg("PageCapacitySat", "-1")};
  AddCommand("PageCapacity", &CPageCapacityCommands::PageCapacity, {LongArg("Position", "-1")});
  AddCommand("AddPageCapacity", &CPageCapacityCommands::AddPageCapacity, fields, CommandEffect::kWrites);
  AddCommand("UpdatePageCapacity", &CPageCapacityCommands::UpdatePageCapacity, fields,
             CommandEffect::kWrites);
  AddCommand("DeletePageCapacity", &CPageCapacityCommands::DeletePageCapacity, {LongArg("PageId", "-1")},
             CommandEffect::kWrites);
  AddCommand("ModifyPageCapacity", &CPageCapacityCommands::ModifyPageCapacity, {LongArg("PageId", "-1")});
  pages.AddPagePart([this](CHttpServerContext* pCtxt, int32_t pageId) {
    return GetPageCapacityList(pCtxt, WeeklyRecord(pageId), 1, kCapacityListOfPage);
  });
}

void CPageCapacityCommands::WritePage(CHttpServerContext* pCtxt, int32_t returnCode,
                                      const CPageCapacityRecord& record, bool update, int32_t position) {
  *pCtxt << m_page.Page(
      pCtxt, returnCode, [&] { return GetPageCapacityForm(pCtxt, record, update); },
      [&] { return GetPageCapacityList(pCtxt, record, position, kCapacityListOwn); });
}

void CPageCapacityCommands::PageCapacity(CHttpServerContext* pCtxt, int32_t lPosition) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.ListPosition(pCtxt, lPosition);
  if (GlobalRights(pCtxt) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  WritePage(pCtxt, RC_NONE, CPageCapacityRecord(), false, position);
}

void CPageCapacityCommands::AddPageCapacity(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lSun, int32_t lMon,
                                            int32_t lTue, int32_t lWed, int32_t lThu, int32_t lFri, int32_t lSat) {
  WriteCommand(pCtxt, WeeklyRecord(lPageId, {lSun, lMon, lTue, lWed, lThu, lFri, lSat}), false);
}

void CPageCapacityCommands::UpdatePageCapacity(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lSun,
                                               int32_t lMon, int32_t lTue, int32_t lWed, int32_t lThu, int32_t lFri,
                                               int32_t lSat) {
  WriteCommand(pCtxt, WeeklyRecord(lPageId, {lSun, lMon, lTue, lWed, lThu, lFri, lSat}), true);
}

void CPageCapacityCommands::WriteCommand(CHttpServerContext* pCtxt, CPageCapacityRecord record, bool update) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (!CanManage(GlobalRights(pCtxt))) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  const int32_t code = update ? DbUpdatePageCapacity(pCtxt, record) : DbAddPageCapacity(pCtxt, record);
  if (code != 0) {
    WritePage(pCtxt, code, record, update, position);
    return;
  }
  WritePage(pCtxt, update ? m_def.updatedCode : m_def.addedCode, CPageCapacityRecord(), false,
            position);
}

void CPageCapacityCommands::DeletePageCapacity(CHttpServerContext* pCtxt, int32_t lPageId) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (!CanManage(GlobalRights(pCtxt))) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  const int32_t code = DbDeletePageCapacity(pCtxt, WeeklyRecord(lPageId));
  WritePage(pCtxt, ShownCode(code, m_def.deletedCode), CPageCapacityRecord(), false, position);
}

void CPageCapacityCommands::ModifyPageCapacity(CHttpServerContext* pCtxt, int32_t lPageId) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (GlobalRights(pCtxt) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  CPageCapacityRecord record = WeeklyRecord(lPageId);
  const int32_t code = DbLoadPageCapacity(pCtxt, &record);
  // A capacity that cannot be loaded leaves the empty update form.
  WritePage(pCtxt, code == 0 ? RC_NONE : code, code == 0 ? record : CPageCapacityRecord(), true, position);
}

int32_t CPageCapacityCommands::DbAddPageCapacity(CHttpServerContext* pCtxt, const CPageCapacityRecord& record) {
  if (const int32_t code = CRecordTable(m_contexts, pCtxt, kReferencedPages).CheckExists(record.m_lPageId);
      code != 0) {
    return code;
  }
  CRecordTable table(m_contexts, pCtxt, kWeeklyCapacities);
  const int32_t exists = table.CheckExists(record.m_lPageId);
  if (exists == 0) return RC_PAGE_CAPACITY_EXISTS;
  if (exists != RC_PAGE_CAPACITY_NOT_FOUND) return exists;
  CColumnValues columns = {{"page_id", record.m_lPageId}};
  for (int day = 0; day < 7; ++day) {
    if (record.m_lDays[day] < 0) return RC_PAGE_CAPACITY_SUN_NEGATIVE - day;
    columns.push_back({kDayColumns[day], record.m_lDays[day]});
  }
  return table.Add(std::move(columns));
}

int32_t CPageCapacityCommands::DbUpdatePageCapacity(CHttpServerContext* pCtxt, const CPageCapacityRecord& record) {
  if (const int32_t code = CRecordTable(m_contexts, pCtxt, kReferencedPages).CheckExists(record.m_lPageId);
      code != 0) {
    return code;
  }
  CColumnValues columns;
  for (int day = 0; day < 7; ++day) {
    if (record.m_lDays[day] < 0) return RC_PAGE_CAPACITY_SUN_NEGATIVE - day;
    columns.push_back({kDayColumns[day], record.m_lDays[day]});
  }
  return CRecordTable(m_contexts, pCtxt, kWeeklyCapacities).Update(record.m_lPageId, std::move(columns));
}

int32_t CPageCapacityCommands::DbDeletePageCapacity(CHttpServerContext* pCtxt, const CPageCapacityRecord& record) {
  return CRecordTable(m_contexts, pCtxt, kWeeklyCapacities).Delete(record.m_lPageId);
}

int32_t CPageCapacityCommands::DbLoadPageCapacity(CHttpServerContext* pCtxt, CPageCapacityRecord* record) {
  return CRecordTable(m_contexts, pCtxt, kWeeklyCapacities).Load(record->m_lPageId, [record](CAdoRecordset& rs) {
    for (int day = 0; day < 7; ++day) {
      if (!ReadLong(rs, kDayColumns[day], &record->m_lDays[day])) return false;
    }
    return ReadAuditColumns(rs, record);
  });
}

std::string CPageCapacityCommands::GetPageCapacityForm(CHttpServerContext* pCtxt, const CPageCapacityRecord& record,
                                                       bool update) {
  if (!CanManage(GlobalRights(pCtxt))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/PageCap.htm"));
  FillCapacityFormFrame(&form, m_contexts.ScriptUrl(), "PageCapacity", update);
  CPlaceholderValues values = {
      {"{PageIdTitle}", update ? std::to_string(record.m_lPageId) : kNewKeyTitle},
      {"{PageSelect}", GetPageSelect(pCtxt, record.m_lPageId, 1, 255)}};
  for (int day = 0; day < 7; ++day) values.emplace_back(kDayPlaceholders[day], CountText(record.m_lDays[day]));
  FillPlaceholders(&form, values);
  return form;
}

std::string CPageCapacityCommands::GetPageCapacityList(CHttpServerContext* pCtxt, const CPageCapacityRecord& record,
                                                       int32_t position, int32_t embedding) {
  const int32_t rights = GlobalRights(pCtxt);
  if (rights <= 0) return {};
  CListRequest request = CapacityListRequest(
      m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/PageCap.htm")),
      std::string(m_def.listCommand), position, embedding);
  request.sql =
      "SELECT page_capacities.*, pages.page_name FROM pages INNER JOIN page_capacities ON pages.page_id = "
      "page_capacities.page_id ";
  if (embedding == kCapacityListOfPage) {
    request.sql += "WHERE page_capacities.page_id=? ";
    request.args.push_back(record.m_lPageId);
  }
  request.sql += "ORDER BY pages.page_name ASC";
  const std::string scriptUrl = m_contexts.ScriptUrl();
  return m_lists.BuildList(pCtxt, request, [&](CAdoRecordset& recordset, std::string* row) {
    const std::string pageId = CellText(recordset, "page_id");
    FillRowRights(row, rights, scriptUrl, "PageCapacity", "PageId=" + pageId);
    CPlaceholderValues values = {{"{PageId}", pageId},
                                 {"{PageName}", CellText(recordset, "page_name")},
                                 {"{PageHref}", scriptUrl + "?ModifyPage?PageId=" + pageId},
                                 {"{WriterId}", CellText(recordset, "writer_id")},
                                 {"{WriteDt}", CellText(recordset, "write_dt")},
                                 {"{ChangeDt}", CellText(recordset, "change_dt")}};
    for (int day = 0; day < 7; ++day) values.emplace_back(kDayPlaceholders[day], CellText(recordset, kDayColumns[day]));
    FillPlaceholders(row, values);
  });
}

// ---- Hourly capacities ------------------------------------------------------

CPageCapacityDayCommands::CPageCapacityDayCommands(CHttpServer& table, const CPageServices& services,
                                                   CPageCommands& pages)
    : CSiteCommandGroup(table, services, kPageCapacityDayFrame) {
  const std::vector<ArgSpec> fields = {LongArg("PageId", "-1"), LongArg("PageCapacityHour", "-1"),
                                       LongArg("PageCapacity", "-1")};
  const std::vector<ArgSpec> key = {LongArg("PageId", "-1"), LongArg("PageCapacityHour", "-1")};
  AddCommand("PageCapacityDay", &CPageCapacityDayCommands::PageCapacityDay, {LongArg("Position", "-1")});
  AddCommand("AddPageCapacityDay", &CPageCapacityDayCommands::AddPageCapacityDay, fields,
             CommandEffect::kWrites);
  AddCommand("UpdatePageCapacityDay", &CPageCapacityDayCommands::UpdatePageCapacityDay, fields,
             CommandEffect::kWrites);
  AddCommand("DeletePageCapacityDay", &CPageCapacityDayCommands::DeletePageCapacityDay, key,
             CommandEffect::kWrites);
  AddCommand("ModifyPageCapacityDay", &CPageCapacityDayCommands::ModifyPageCapacityDay, key);
  pages.AddPagePart([this](CHttpServerContext* pCtxt, int32_t pageId) {
    return GetPageCapacityDayList(pCtxt, HourlyRecord(pageId, -1), 1, kCapacityListOfPage);
  });
}

void CPageCapacityDayCommands::WritePage(CHttpServerContext* pCtxt, int32_t returnCode,
                                         const CPageCapacityDayRecord& record, bool update, int32_t position) {
  *pCtxt << m_page.Page(
      pCtxt, returnCode, [&] { return GetPageCapacityDayForm(pCtxt, record, update); },
      [&] { return GetPageCapacityDayList(pCtxt, record, position, kCapacityListOwn); });
}

void CPageCapacityDayCommands::PageCapacityDay(CHttpServerContext* pCtxt, int32_t lPosition) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.ListPosition(pCtxt, lPosition);
  if (GlobalRights(pCtxt) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  WritePage(pCtxt, RC_NONE, CPageCapacityDayRecord(), false, position);
}

void CPageCapacityDayCommands::AddPageCapacityDay(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lHour,
                                                  int32_t lCapacity) {
  WriteCommand(pCtxt, HourlyRecord(lPageId, lHour, lCapacity), false);
}

void CPageCapacityDayCommands::UpdatePageCapacityDay(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lHour,
                                                     int32_t lCapacity) {
  WriteCommand(pCtxt, HourlyRecord(lPageId, lHour, lCapacity), true);
}

void CPageCapacityDayCommands::WriteCommand(CHttpServerContext* pCtxt, CPageCapacityDayRecord record, bool update) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (!CanManage(GlobalRights(pCtxt))) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  const int32_t code = update ? DbUpdatePageCapacityDay(pCtxt, record) : DbAddPageCapacityDay(pCtxt, record);
  if (code != 0) {
    WritePage(pCtxt, code, record, update, position);
    return;
  }
  WritePage(pCtxt, update ? m_def.updatedCode : m_def.addedCode, CPageCapacityDayRecord(), false,
            position);
}

void CPageCapacityDayCommands::DeletePageCapacityDay(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lHour) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (!CanManage(GlobalRights(pCtxt))) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  const int32_t code = DbDeletePageCapacityDay(pCtxt, HourlyRecord(lPageId, lHour));
  WritePage(pCtxt, ShownCode(code, m_def.deletedCode), CPageCapacityDayRecord(), false, position);
}

void CPageCapacityDayCommands::ModifyPageCapacityDay(CHttpServerContext* pCtxt, int32_t lPageId, int32_t lHour) {
  CCommandFrame frame(m_contexts, pCtxt);
  const int32_t position = m_page.StoredPosition(pCtxt);
  if (GlobalRights(pCtxt) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  CPageCapacityDayRecord record = HourlyRecord(lPageId, lHour);
  const int32_t code = DbLoadPageCapacityDay(pCtxt, &record);
  WritePage(pCtxt, code == 0 ? RC_NONE : code, code == 0 ? record : CPageCapacityDayRecord(), true, position);
}

int32_t CPageCapacityDayCommands::CheckValues(CHttpServerContext* pCtxt, const CPageCapacityDayRecord& record) {
  if (const int32_t code = CRecordTable(m_contexts, pCtxt, kReferencedPages).CheckExists(record.m_lPageId);
      code != 0) {
    return code;
  }
  // The hour is refused whole: 256 is not hour 0.
  if (record.m_lPageCapacityHour < 0 || record.m_lPageCapacityHour > 23) return RC_PAGE_CAPACITY_HOUR_INVALID;
  if (record.m_lPageCapacity < 0) return RC_PAGE_CAPACITY_NEGATIVE;
  return 0;
}

int32_t CPageCapacityDayCommands::DbAddPageCapacityDay(CHttpServerContext* pCtxt,
                                                       const CPageCapacityDayRecord& record) {
  if (const int32_t code = CheckValues(pCtxt, record); code != 0) return code;
  CRecordTable table(m_contexts, pCtxt, kHourlyCapacities);
  const int32_t exists = table.CheckExists(HourKey(record));
  if (exists == 0) return RC_PAGE_CAPACITY_DAY_EXISTS;
  if (exists != RC_PAGE_CAPACITY_DAY_NOT_FOUND) return exists;
  CColumnValues columns = HourKey(record);
  columns.push_back({"page_capacity", record.m_lPageCapacity});
  return table.Add(std::move(columns));
}

int32_t CPageCapacityDayCommands::DbUpdatePageCapacityDay(CHttpServerContext* pCtxt,
                                                          const CPageCapacityDayRecord& record) {
  if (const int32_t code = CheckValues(pCtxt, record); code != 0) return code;
  return CRecordTable(m_contexts, pCtxt, kHourlyCapacities)
      .Update(HourKey(record), {{"page_capacity", record.m_lPageCapacity}});
}

int32_t CPageCapacityDayCommands::DbDeletePageCapacityDay(CHttpServerContext* pCtxt,
                                                          const CPageCapacityDayRecord& record) {
  return CRecordTable(m_contexts, pCtxt, kHourlyCapacities).Delete(HourKey(record));
}

int32_t CPageCapacityDayCommands::DbLoadPageCapacityDay(CHttpServerContext* pCtxt, CPageCapacityDayRecord* record) {
  return CRecordTable(m_contexts, pCtxt, kHourlyCapacities).Load(HourKey(*record), [record](CAdoRecordset& rs) {
    return ReadLong(rs, "page_capacity", &record->m_lPageCapacity) && ReadAuditColumns(rs, record);
  });
}

std::string CPageCapacityDayCommands::GetPageCapacityDayForm(CHttpServerContext* pCtxt,
                                                             const CPageCapacityDayRecord& record, bool update) {
  if (!CanManage(GlobalRights(pCtxt))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/PageDay.htm"));
  FillCapacityFormFrame(&form, m_contexts.ScriptUrl(), "PageCapacityDay", update);
  const std::string title =
      update ? std::to_string(record.m_lPageId) + ", " + std::to_string(record.m_lPageCapacityHour) : kNewKeyTitle;
  FillPlaceholders(&form, {{"{PageCapacityDayIdTitle}", title},
                           {"{PageSelect}", GetPageSelect(pCtxt, record.m_lPageId, 1, 255)},
                           {"{PageCapacityHour}", record.m_lPageCapacityHour == kNoCapacityHour
                                                      ? std::string()
                                                      : std::to_string(record.m_lPageCapacityHour)},
                           {"{PageCapacity}", CountText(record.m_lPageCapacity)}});
  return form;
}

std::string CPageCapacityDayCommands::GetPageCapacityDayList(CHttpServerContext* pCtxt,
                                                             const CPageCapacityDayRecord& record, int32_t position,
                                                             int32_t embedding) {
  const int32_t rights = GlobalRights(pCtxt);
  if (rights <= 0) return {};
  CListRequest request = CapacityListRequest(
      m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/PageDay.htm")),
      std::string(m_def.listCommand), position, embedding);
  request.sql =
      "SELECT page_capacities_day.*, pages.page_name FROM pages INNER JOIN page_capacities_day ON pages.page_id = "
      "page_capacities_day.page_id ";
  if (embedding == kCapacityListOfPage) {
    request.sql += "WHERE page_capacities_day.page_id=? ";
    request.args.push_back(record.m_lPageId);
  }
  request.sql += "ORDER BY page_capacities_day.page_id DESC, page_capacities_day.page_capacity_hour ASC";
  const std::string scriptUrl = m_contexts.ScriptUrl();
  return m_lists.BuildList(pCtxt, request, [&](CAdoRecordset& recordset, std::string* row) {
    const std::string pageId = CellText(recordset, "page_id");
    const std::string hour = CellText(recordset, "page_capacity_hour");
    FillRowRights(row, rights, scriptUrl, "PageCapacityDay", "PageId=" + pageId + "&PageCapacityHour=" + hour);
    FillPlaceholders(row, {{"{PageId}", pageId},
                           {"{PageName}", CellText(recordset, "page_name")},
                           {"{PageHref}", scriptUrl + "?ModifyPage?PageId=" + pageId},
                           {"{Hour}", hour},
                           {"{Capacity}", CellText(recordset, "page_capacity")},
                           {"{WriterId}", CellText(recordset, "writer_id")},
                           {"{WriteDt}", CellText(recordset, "write_dt")},
                           {"{ChangeDt}", CellText(recordset, "change_dt")}});
  });
}

}  // namespace velmora
