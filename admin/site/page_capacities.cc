/*
 * Serves the admin commands for a page's weekly capacity (one count per weekday, Sunday first) and
 * for its hourly capacities (one count per page and hour 0 to 23). Each group registers list, add,
 * update, delete and modify commands with their rights rules. Bind turns the request arguments
 * into a form record, and the Db workers check the referenced page and the values before writing
 * through CRecordTable. The Get methods fill the form and list templates. Both groups also add
 * their list to the page detail view through pages.AddPart. Numbers that were not given travel as
 * -1 and show as empty fields.
 */
#include "admin/site/page_capacities.h"

#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/frame/record_table.h"
#include "admin/site/page_capacity_list_query.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// The weekly table is keyed by page_id, and a missing row reports RC_PAGE_CAPACITY_NOT_FOUND. The
// add path needs that exact code to tell a free key from a real failure.
const CTableDef kWeeklyCapacities{"page_capacities", "page_id", "page_id", RC_PAGE_CAPACITY_NOT_FOUND, 0};
// The arguments of the commands (command_args.h).
CCommandFields WeeklyFields() {
  // Every day argument defaults to -1 and carries its own code, counting down from the Sunday
  // code: Monday is one below and Saturday six below, the same numbering CheckDays returns.
  return {LongArg("PageId", "-1"),
          NeededNumber(LongArg("PageCapacitySun", "-1"), RC_PAGE_CAPACITY_SUN_NEGATIVE),
          NeededNumber(LongArg("PageCapacityMon", "-1"), RC_PAGE_CAPACITY_SUN_NEGATIVE - 1),
          NeededNumber(LongArg("PageCapacityTue", "-1"), RC_PAGE_CAPACITY_SUN_NEGATIVE - 2),
          NeededNumber(LongArg("PageCapacityWed", "-1"), RC_PAGE_CAPACITY_SUN_NEGATIVE - 3),
          NeededNumber(LongArg("PageCapacityThu", "-1"), RC_PAGE_CAPACITY_SUN_NEGATIVE - 4),
          NeededNumber(LongArg("PageCapacityFri", "-1"), RC_PAGE_CAPACITY_SUN_NEGATIVE - 5),
          NeededNumber(LongArg("PageCapacitySat", "-1"), RC_PAGE_CAPACITY_SUN_NEGATIVE - 6)};
}
CCommandFields HourlyFields() {
  // Page, hour and capacity arguments, each defaulting to -1.
  return {LongArg("PageId", "-1"), NeededNumber(LongArg("PageCapacityHour", "-1"), RC_PAGE_CAPACITY_HOUR_INVALID),
          NeededNumber(LongArg("PageCapacity", "-1"), RC_PAGE_CAPACITY_NEGATIVE)};
}

// The hourly table; its rows are keyed by page and hour together (see kHourlyColumns), and a
// missing row reports RC_PAGE_CAPACITY_DAY_NOT_FOUND.
const CTableDef kHourlyCapacities{"page_capacities_day", "page_id", "page_id", RC_PAGE_CAPACITY_DAY_NOT_FOUND, 0};

// The day columns from Sunday, their form fields and their list cells.
constexpr const char* kDayColumns[7] = {"page_capacity_sun", "page_capacity_mon", "page_capacity_tue",
                                        "page_capacity_wed", "page_capacity_thu", "page_capacity_fri",
                                        "page_capacity_sat"};
// Index i of kDayColumns, kDayFields, kDayPlaceholders and m_lDays is the same day, so reordering
// one array means reordering all four.
constexpr std::string_view kDayFields[7] = {"PageCapacitySun", "PageCapacityMon", "PageCapacityTue",
                                            "PageCapacityWed", "PageCapacityThu", "PageCapacityFri",
                                            "PageCapacitySat"};
constexpr std::string_view kDayPlaceholders[7] = {"{Sun}", "{Mon}", "{Tue}", "{Wed}", "{Thu}", "{Fri}", "{Sat}"};

// The capacity of day `day` (0 Sunday).
CRecordColumn<CPageCapacityRecord> DayColumn(int day) {
  // Captures day by value, so each of the seven columns keeps its own index. Reading wraps
  // m_lDays[day] in a CDbValue, and writing stores AsLong() back.
  return {kDayColumns[day], [day](const CPageCapacityRecord& record) { return CDbValue(record.m_lDays[day]); },
          [day](const CDbValue& value, CPageCapacityRecord* record) { record->m_lDays[day] = value.AsLong(); }};
}

// page_id is the only key; the seven day columns follow in m_lDays order.
const CRecordColumns<CPageCapacityRecord> kWeeklyColumns{Key(NumberColumn("page_id", &CPageCapacityRecord::m_lPageId)),
                                                         DayColumn(0), DayColumn(1), DayColumn(2), DayColumn(3),
                                                         DayColumn(4), DayColumn(5), DayColumn(6)};

// 0, or the code of the first day whose capacity is negative.
int32_t CheckDays(const CPageCapacityRecord& record) {
  // Example: days {5, 0, -1, 7, ...} stop at Tuesday (day 2) and return the Sunday code minus 2,
  // the same code the Tuesday argument carries.
  for (int day = 0; day < 7; ++day) {
    if (record.m_lDays[day] < 0) return RC_PAGE_CAPACITY_SUN_NEGATIVE - day;
  }
  return 0;
}

// A count as a form shows it: empty when not given.
std::string CountText(int32_t count) { return count < 0 ? std::string() : std::to_string(count); }

// All days default to -1, which CountText shows as empty fields; the detail view's list uses it
// with only the page id set.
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
  // kNoCapacityHour marks a missing hour, so the form can show an empty hour field instead of a
  // number.
  record.m_lPageCapacityHour = hour < 0 ? kNoCapacityHour : hour;
  record.m_lPageCapacity = capacity;
  return record;
}

// The key is the pair page_id and page_capacity_hour, so Key(record) addresses one hour of one
// page.
const CRecordColumns<CPageCapacityDayRecord> kHourlyColumns{
    Key(NumberColumn("page_id", &CPageCapacityDayRecord::m_lPageId)),
    Key(NumberColumn("page_capacity_hour", &CPageCapacityDayRecord::m_lPageCapacityHour)),
    NumberColumn("page_capacity", &CPageCapacityDayRecord::m_lPageCapacity)};

// The key title of an add form, whose key does not exist yet.
constexpr const char* kNewKeyTitle = "(AutoNumber)";

// The frame of a capacity form: its key travels in the page picker and the
// hour field, so the form has no key field and fills its title itself.
void FillCapacityFormFrame(std::string* form, std::string_view scriptUrl, const std::string& listCommand,
                           bool update) {
  // Derives the frame's command names from listCommand: for "PageCapacity" they are
  // AddPageCapacity, UpdatePageCapacity and PageCapacity.
  FillFormFrame(form, scriptUrl,
                CFormFrame{"Add" + listCommand, "Update" + listCommand, listCommand, "NoKeyField", update ? 0 : -1});
}

// A capacity list: its own list is paged by the frame, the detail view's
// list is not. Past its last row the own list keeps its frame and its links
// back, so a list emptied from its end by deletes still leads to its rows.
CListRequest CapacityListRequest(std::string listTemplate, std::string listCommand, int32_t position,
                                 int32_t embedding) {
  CListRequest request;
  request.listTemplate = std::move(listTemplate);
  request.listCommand = std::move(listCommand);
  request.position = position;
  // Only kCapacityListOwn is a list of its own; the page detail view passes kCapacityListOfPage
  // and gets an embedded list.
  request.embedded = embedding != kCapacityListOwn;
  return request;
}

// The load of a Modify command: a capacity that cannot be loaded leaves the
// empty form (its key unset), which still is the update form.
template <class Form>
std::function<int32_t(const CAdminRequest&, Form*)> OrEmpty(std::function<int32_t(const CAdminRequest&, Form*)> load) {
  // On any nonzero load code the capacity is reset to a default record, while the update flag Bind
  // set stays as it is, so the update form is still shown; the code itself is returned unchanged.
  return [load = std::move(load)](const CAdminRequest& request, Form* form) {
    const int32_t code = load(request, form);
    if (code != 0) form->capacity = {};
    return code;
  };
}

}  // namespace

// ---- Weekly capacities ------------------------------------------------------

CPageCapacityCommands::CPageCapacityCommands(CHttpServer& table, const CPageServices& services, CPageCommands& pages)
    : CSiteCommandGroup(table, services, {TEXT_ID_PAGE_CAPACITIES, "PageCapacity", kPageCapacityListCookie, false},
                        WeeklyFields()) {
  const std::vector<std::string_view> fields = RecordFields();
  // List takes only Position, delete and modify take only PageId, and add and update take the full
  // record fields.
  AddCommands({
      Command{.name = "PageCapacity",
              .args = {"Position"},
              .use = CCommandUse::kList,
              .rights = Rule::Global(CNeed::kSee)},
      Command{.name = "AddPageCapacity",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CPageCapacityCommands::DbAddPageCapacity, &CPageCapacityForm::capacity),
              .successCode = RC_PAGE_CAPACITY_ADDED},
      Command{.name = "UpdatePageCapacity",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CPageCapacityCommands::DbUpdatePageCapacity, &CPageCapacityForm::capacity),
              .successCode = RC_PAGE_CAPACITY_UPDATED},
      Command{.name = "DeletePageCapacity",
              .args = {"PageId"},
              .use = CCommandUse::kDelete,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CPageCapacityCommands::DbDeletePageCapacity, &CPageCapacityForm::capacity),
              .successCode = RC_PAGE_CAPACITY_DELETED},
      // A capacity that cannot be loaded leaves the empty update form.
      Command{.name = "ModifyPageCapacity",
              .args = {"PageId"},
              .use = CCommandUse::kShow,
              .rights = Rule::Global(CNeed::kSee),
              .worker = OrEmpty(Worker(&CPageCapacityCommands::DbLoadPageCapacity, &CPageCapacityForm::capacity))},
  });
  // Adds the page's weekly list to the page detail view at position 1, filtered by that page id.
  pages.AddPart([this](const CAdminRequest& request, int32_t pageId) {
    return GetPageCapacityList(request, WeeklyRecord(pageId), 1, kCapacityListOfPage);
  });
}

CPageCapacityForm CPageCapacityCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args,
                                              CCommandUse use) {
  CPageCapacityForm form;
  // A list needs no record, so its form stays default.
  if (use == CCommandUse::kList) return form;
  form.capacity = WeeklyRecord(args.Long("PageId"));
  // Modify counts as an update because it loads an existing row that the form then posts back.
  form.update = use == CCommandUse::kUpdate || use == CCommandUse::kShow;
  // Only uses for which SendsRecord holds read the day fields; the others keep WeeklyRecord's -1
  // days.
  if (SendsRecord(use)) {
    for (int day = 0; day < 7; ++day) form.capacity.m_lDays[day] = args.Long(kDayFields[day]);
  }
  return form;
}

int32_t CPageCapacityCommands::DbAddPageCapacity(const CAdminRequest& request, const CPageCapacityRecord& record) {
  // The referenced page must exist first, and its error code is passed back unchanged.
  if (const int32_t code = CRecordTable(request.context, kReferencedPages).CheckExists(record.m_lPageId); code != 0) {
    return code;
  }
  CRecordTable table(request.context, kWeeklyCapacities);
  // A result of 0 means the row already exists, so the add is refused as a duplicate. Only the
  // not-found code lets it go on; any other code is a failure and is passed through.
  const int32_t exists = table.CheckExists(record.m_lPageId);
  if (exists == 0) return RC_PAGE_CAPACITY_EXISTS;
  if (exists != RC_PAGE_CAPACITY_NOT_FOUND) return exists;
  // Days are checked after the existence checks, so a duplicate page is reported before a negative
  // day.
  if (const int32_t code = CheckDays(record); code != 0) return code;
  return table.Add(kWeeklyColumns.KeyAndValues(record));
}

int32_t CPageCapacityCommands::DbUpdatePageCapacity(const CAdminRequest& request, const CPageCapacityRecord& record) {
  if (const int32_t code = CRecordTable(request.context, kReferencedPages).CheckExists(record.m_lPageId); code != 0) {
    return code;
  }
  // Update checks the page and the days but not whether the capacity row exists; that outcome is
  // left to CRecordTable::Update.
  if (const int32_t code = CheckDays(record); code != 0) return code;
  return CRecordTable(request.context, kWeeklyCapacities).Update(record.m_lPageId, kWeeklyColumns.Values(record));
}

int32_t CPageCapacityCommands::DbDeletePageCapacity(const CAdminRequest& request, const CPageCapacityRecord& record) {
  // Delete uses only the page id; the page itself is not looked up.
  return CRecordTable(request.context, kWeeklyCapacities).Delete(record.m_lPageId);
}

int32_t CPageCapacityCommands::DbLoadPageCapacity(const CAdminRequest& request, CPageCapacityRecord* record) {
  return CRecordTable(request.context, kWeeklyCapacities).Load(kWeeklyColumns, record);
}

std::string CPageCapacityCommands::GetPageCapacityForm(const CAdminRequest& request, const CPageCapacityRecord& record,
                                                       bool update) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // Only a caller with manage rights gets a form; others get an empty string.
  if (!CanManage(m_rights.GlobalRights(request))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/PageCap.htm"));
  FillCapacityFormFrame(&form, request.ScriptUrl(), "PageCapacity", update);
  // An update form is titled with its page id, and an add form with (AutoNumber).
  CPlaceholderValues values = {{"{PageIdTitle}", update ? std::to_string(record.m_lPageId) : kNewKeyTitle},
                               {"{PageSelect}", GetPageSelect(request, record.m_lPageId, 1, 255)}};
  // CountText turns -1 into an empty field, so a fresh add form shows seven blanks.
  for (int day = 0; day < 7; ++day) values.emplace_back(kDayPlaceholders[day], CountText(record.m_lDays[day]));
  FillPlaceholders(&form, values);
  return form;
}

std::string CPageCapacityCommands::GetPageCapacityList(const CAdminRequest& request, const CPageCapacityRecord& record,
                                                       int32_t position, int32_t embedding) {
  CHttpServerContext* pCtxt = request.pCtxt;
  const int32_t rights = m_rights.GlobalRights(request);
  // Any positive global right shows the list; FillRowRights then sets each row's links according
  // to those rights.
  if (rights <= 0) return {};
  CListRequest list = CapacityListRequest(m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/PageCap.htm")),
                                          std::string(m_page.Def().listCommand), position, embedding);
  BuildPageCapacityListQuery(embedding, record.m_lPageId, &list);
  const std::string scriptUrl = request.ScriptUrl();
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    const std::string pageId = CellText(recordset, "page_id");
    // Row links address a row by PageId=<id>, the only argument delete and modify take.
    FillRowRights(row, rights, scriptUrl, "PageCapacity", "PageId=" + pageId);
    CPlaceholderValues values = {{"{PageId}", pageId},
                                 {"{PageName}", CellText(recordset, "page_name")},
                                 {"{PageHref}", scriptUrl + "?ModifyPage?PageId=" + pageId},
                                 {"{WriterId}", CellText(recordset, "writer_id")},
                                 {"{WriteDt}", CellText(recordset, "write_dt")},
                                 {"{ChangeDt}", CellText(recordset, "change_dt")}};
    // Day cells are shown as the row's text, not through CountText, so a stored value shows
    // exactly as stored.
    for (int day = 0; day < 7; ++day) values.emplace_back(kDayPlaceholders[day], CellText(recordset, kDayColumns[day]));
    FillPlaceholders(row, values);
  });
}

// ---- Hourly capacities ------------------------------------------------------

CPageCapacityDayCommands::CPageCapacityDayCommands(CHttpServer& table, const CPageServices& services,
                                                   CPageCommands& pages)
    : CSiteCommandGroup(table, services,
                        {TEXT_ID_PAGE_CAPACITIES_DAY, "PageCapacityDay", kPageCapacityDayListCookie, false},
                        HourlyFields()) {
  const std::vector<std::string_view> fields = RecordFields();
  // Delete and modify take the two-part key, because a page holds one row per hour.
  const std::vector<std::string_view> key = {"PageId", "PageCapacityHour"};
  AddCommands({
      Command{.name = "PageCapacityDay",
              .args = {"Position"},
              .use = CCommandUse::kList,
              .rights = Rule::Global(CNeed::kSee)},
      Command{.name = "AddPageCapacityDay",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CPageCapacityDayCommands::DbAddPageCapacityDay, &CPageCapacityDayForm::capacity),
              .successCode = RC_PAGE_CAPACITY_DAY_ADDED},
      Command{.name = "UpdatePageCapacityDay",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CPageCapacityDayCommands::DbUpdatePageCapacityDay, &CPageCapacityDayForm::capacity),
              .successCode = RC_PAGE_CAPACITY_DAY_UPDATED},
      Command{.name = "DeletePageCapacityDay",
              .args = key,
              .use = CCommandUse::kDelete,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CPageCapacityDayCommands::DbDeletePageCapacityDay, &CPageCapacityDayForm::capacity),
              .successCode = RC_PAGE_CAPACITY_DAY_DELETED},
      // A capacity that cannot be loaded leaves the empty update form.
      Command{.name = "ModifyPageCapacityDay",
              .args = key,
              .use = CCommandUse::kShow,
              .rights = Rule::Global(CNeed::kSee),
              .worker =
                  OrEmpty(Worker(&CPageCapacityDayCommands::DbLoadPageCapacityDay, &CPageCapacityDayForm::capacity))},
  });
  pages.AddPart([this](const CAdminRequest& request, int32_t pageId) {
    // Hour -1 becomes kNoCapacityHour, so only the page id filters the detail view's list.
    return GetPageCapacityDayList(request, HourlyRecord(pageId, -1), 1, kCapacityListOfPage);
  });
}

CPageCapacityDayForm CPageCapacityDayCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args,
                                                    CCommandUse use) {
  CPageCapacityDayForm form;
  if (use == CCommandUse::kList) return form;
  // PageCapacity is read only when the use sends a record; otherwise it stays -1.
  form.capacity = HourlyRecord(args.Long("PageId"), args.Long("PageCapacityHour"),
                               SendsRecord(use) ? args.Long("PageCapacity") : -1);
  form.update = use == CCommandUse::kUpdate || use == CCommandUse::kShow;
  return form;
}

// Shared by add and update. The checks run in order (page exists, hour within 0 to 23, capacity
// not negative) and return the first failing code. Example: hour 24 with capacity -5 gives
// RC_PAGE_CAPACITY_HOUR_INVALID.
int32_t CPageCapacityDayCommands::CheckValues(const CAdminRequest& request, const CPageCapacityDayRecord& record) {
  if (const int32_t code = CRecordTable(request.context, kReferencedPages).CheckExists(record.m_lPageId); code != 0) {
    return code;
  }
  // The hour is refused whole: 256 is not hour 0.
  if (record.m_lPageCapacityHour < 0 || record.m_lPageCapacityHour > 23) return RC_PAGE_CAPACITY_HOUR_INVALID;
  if (record.m_lPageCapacity < 0) return RC_PAGE_CAPACITY_NEGATIVE;
  return 0;
}

int32_t CPageCapacityDayCommands::DbAddPageCapacityDay(const CAdminRequest& request,
                                                       const CPageCapacityDayRecord& record) {
  if (const int32_t code = CheckValues(request, record); code != 0) return code;
  CRecordTable table(request.context, kHourlyCapacities);
  // The key is page and hour, so one page can hold up to 24 rows; a second row for the same hour
  // is refused, and any code other than not-found is passed through.
  const int32_t exists = table.CheckExists(kHourlyColumns.Key(record));
  if (exists == 0) return RC_PAGE_CAPACITY_DAY_EXISTS;
  if (exists != RC_PAGE_CAPACITY_DAY_NOT_FOUND) return exists;
  return table.Add(kHourlyColumns.KeyAndValues(record));
}

int32_t CPageCapacityDayCommands::DbUpdatePageCapacityDay(const CAdminRequest& request,
                                                          const CPageCapacityDayRecord& record) {
  if (const int32_t code = CheckValues(request, record); code != 0) return code;
  // Updates the one row named by page and hour, with the values already checked by CheckValues.
  return CRecordTable(request.context, kHourlyCapacities)
      .Update(kHourlyColumns.Key(record), kHourlyColumns.Values(record));
}

int32_t CPageCapacityDayCommands::DbDeletePageCapacityDay(const CAdminRequest& request,
                                                          const CPageCapacityDayRecord& record) {
  return CRecordTable(request.context, kHourlyCapacities).Delete(kHourlyColumns.Key(record));
}

int32_t CPageCapacityDayCommands::DbLoadPageCapacityDay(const CAdminRequest& request, CPageCapacityDayRecord* record) {
  return CRecordTable(request.context, kHourlyCapacities).Load(kHourlyColumns, record);
}

std::string CPageCapacityDayCommands::GetPageCapacityDayForm(const CAdminRequest& request,
                                                             const CPageCapacityDayRecord& record, bool update) {
  CHttpServerContext* pCtxt = request.pCtxt;
  if (!CanManage(m_rights.GlobalRights(request))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/PageDay.htm"));
  FillCapacityFormFrame(&form, request.ScriptUrl(), "PageCapacityDay", update);
  // An update title joins both key parts: page 3, hour 14 gives "3, 14".
  const std::string title =
      update ? std::to_string(record.m_lPageId) + ", " + std::to_string(record.m_lPageCapacityHour) : kNewKeyTitle;
  FillPlaceholders(&form, {{"{PageCapacityDayIdTitle}", title},
                           {"{PageSelect}", GetPageSelect(request, record.m_lPageId, 1, 255)},
                           {"{PageCapacityHour}", record.m_lPageCapacityHour == kNoCapacityHour
                                                      ? std::string()
                                                      : std::to_string(record.m_lPageCapacityHour)},
                           {"{PageCapacity}", CountText(record.m_lPageCapacity)}});
  return form;
}

std::string CPageCapacityDayCommands::GetPageCapacityDayList(const CAdminRequest& request,
                                                             const CPageCapacityDayRecord& record, int32_t position,
                                                             int32_t embedding) {
  CHttpServerContext* pCtxt = request.pCtxt;
  const int32_t rights = m_rights.GlobalRights(request);
  if (rights <= 0) return {};
  CListRequest list = CapacityListRequest(m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/PageDay.htm")),
                                          std::string(m_page.Def().listCommand), position, embedding);
  BuildPageCapacityDayListQuery(embedding, record.m_lPageId, &list);
  const std::string scriptUrl = request.ScriptUrl();
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    const std::string pageId = CellText(recordset, "page_id");
    const std::string hour = CellText(recordset, "page_capacity_hour");
    // Row links carry both key parts, e.g. PageId=3&PageCapacityHour=14, which are the arguments
    // of delete and modify.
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
