/*
 * Manages page positions, which are named slot sizes with a width and a height, through five
 * commands: list, add, update, delete and show. Bind turns the request arguments into a
 * CPagePositionForm, and a command's worker then acts on its position record. Add and update both
 * run CheckFields first. Update also asks CheckWeightsFit whether the new size still fits, and
 * delete is refused while a zones row names the position. An add can create zones for the new row
 * once its key has been read back by name. The form and list builders render the result, and each
 * shows nothing to a caller without the global right it needs.
 */
#include "admin/site/page_positions.h"

#include "admin/advertising/banner_fit.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/frame/record_table.h"
#include "admin/site/zone_creation.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// The table's key and name columns, plus the codes CRecordTable returns for a missing row and for
// a duplicate name.
const CTableDef kPagePositions{"page_positions", "page_position_id", "page_position_name",
                               RC_PAGE_POSITION_NOT_FOUND, RC_PAGE_POSITION_NAME_EXISTS};

// The arguments of the commands (command_args.h).
CCommandFields PagePositionFields() {
  // The id and the sizes default to -1 and the texts to "~" when not given; NeededNumber pairs
  // each size with the code of its negative check.
  return {LongArg("PagePositionId", "-1"),
          TextArg("PagePositionName", "~"),
          NeededNumber(ShortArg("PagePositionWidth", "-1"), RC_PAGE_POSITION_WIDTH_NEGATIVE),
          NeededNumber(ShortArg("PagePositionHeight", "-1"), RC_PAGE_POSITION_HEIGHT_NEGATIVE),
          TextArg("CreateZones", "~")};
}

// A size as the form shows it: empty when not given.
std::string SizeText(int16_t size) { return size < 0 ? std::string() : std::to_string(size); }

}  // namespace

// A size of -1 shows as an empty field through SizeText, and an id of -1 makes the form an add
// form.
CPagePositionRecord EmptyPagePosition() {
  CPagePositionRecord record;
  record.m_lPagePositionId = -1;
  record.m_nPagePositionWidth = -1;
  record.m_nPagePositionHeight = -1;
  return record;
}

// The list and show commands need the global see right, while add, update and delete need the
// global manage right; m_lookups is kept for the show command's load.
CPagePositionCommands::CPagePositionCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups)
    : CSiteCommandGroup(table, services, {TEXT_ID_PAGE_POSITIONS, "PagePosition", kPagePositionListCookie},
                        PagePositionFields()),
      m_lookups(lookups) {
  // Computed once here, then shared as the arguments of both add and update.
  const std::vector<std::string_view> fields = RecordFields();
  AddCommands({
      Command{
          .name = "PagePosition", .args = {"Position"}, .use = CCommandUse::kList, .rights = Rule::Global(CNeed::kSee)},
      Command{.name = "AddPagePosition",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = Rule::Global(CNeed::kManage),
              .worker =
                  [this](const CAdminRequest& request, CPagePositionForm* form) {
                    // The form comes in by pointer, so the key that DbAddPagePosition reads back
                    // after the insert lands in form->position along with the box's state.
                    return DbAddPagePosition(request, &form->position, form->createZones);
                  },
              .successCode = RC_PAGE_POSITION_ADDED},
      Command{.name = "UpdatePagePosition",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CPagePositionCommands::DbUpdatePagePosition, &CPagePositionForm::position),
              .successCode = RC_PAGE_POSITION_UPDATED},
      Command{.name = "DeletePagePosition",
              .args = {"PagePositionId"},
              .use = CCommandUse::kDelete,
              .rights = Rule::Global(CNeed::kManage),
              .worker = Worker(&CPagePositionCommands::DbDeletePagePosition, &CPagePositionForm::position),
              .successCode = RC_PAGE_POSITION_DELETED},
      // A position that cannot be loaded leaves the add form, its box unticked.
      Command{.name = "ModifyPagePosition",
              .args = {"PagePositionId"},
              .use = CCommandUse::kShow,
              .rights = Rule::Global(CNeed::kSee),
              .worker =
                  [this](const CAdminRequest& request, CPagePositionForm* form) {
                    // On a failed load the record is reset to EmptyPagePosition, so the form comes
                    // back as an empty add form, and the code still reaches the message box.
                    const int32_t code = m_lookups.DbLoadPagePosition(request, &form->position);
                    if (code != 0) form->position = EmptyPagePosition();
                    return code;
                  }},
  });
}

// The id and the create zones box are bound for every use; the name and sizes only for uses that
// send the record, otherwise they keep the record's defaults.
CPagePositionForm CPagePositionCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args,
                                              CCommandUse use) {
  CPagePositionForm form;
  form.position.m_lPagePositionId = args.Long("PagePositionId");
  form.createZones = BindCreateZonesBox(args, use);
  if (!SendsRecord(use)) return form;
  form.position.m_strPagePositionName = args.Given("PagePositionName");
  form.position.m_nPagePositionWidth = args.Short("PagePositionWidth");
  form.position.m_nPagePositionHeight = args.Short("PagePositionHeight");
  return form;
}

// ---- Workers ----------------------------------------------------------------

int32_t CPagePositionCommands::CheckFields(const CAdminRequest& request, const CPagePositionRecord& record,
                                           int32_t excludeId) {
  // The checks run in order: blank name, duplicate name, negative width, negative height. A blank
  // name with a width of -5 therefore reports NAME_EMPTY.
  if (IsBlankText(record.m_strPagePositionName)) return RC_PAGE_POSITION_NAME_EMPTY;
  CRecordTable table(request.context, kPagePositions);
  // For an add excludeId is -1; an update passes the row's own id, so keeping its current name is
  // not counted as a duplicate.
  if (const int32_t code = table.CheckName(record.m_strPagePositionName, excludeId); code != 0) return code;
  if (record.m_nPagePositionWidth < 0) return RC_PAGE_POSITION_WIDTH_NEGATIVE;
  if (record.m_nPagePositionHeight < 0) return RC_PAGE_POSITION_HEIGHT_NEGATIVE;
  return 0;
}

int32_t CPagePositionCommands::DbAddPagePosition(const CAdminRequest& request, CPagePositionRecord* record,
                                                 bool createZones) {
  if (const int32_t code = CheckFields(request, *record, -1); code != 0) return code;
  CRecordTable table(request.context, kPagePositions);
  // When the insert fails, its code is returned as it stands and no zones are created.
  if (const int32_t code = table.Add(PagePositionColumns().Values(*record)); code != 0) return code;
  // The name is the new row's alone (checked above, unique in the table),
  // so it finds the key the database gave it.
  if (table.FindKeyOfName(record->m_strPagePositionName, &record->m_lPagePositionId) && createZones) {
    // Zones are made only when the key was found and the box was ticked; when the key is not
    // found, the add still returns 0.
    CreateZonesForPagePosition(request.context, *record);
  }
  return 0;
}

int32_t CPagePositionCommands::DbUpdatePagePosition(const CAdminRequest& request, const CPagePositionRecord& record) {
  if (const int32_t code = CheckFields(request, record, record.m_lPagePositionId); code != 0) return code;
  // The fit check runs only after the fields pass, and it is asked with the new width and height
  // before anything is written.
  if (const int32_t code =
          CheckWeightsFit(request.context,
                          PagePositionSizeFitQuestion(record.m_lPagePositionId, record.m_nPagePositionWidth,
                                                      record.m_nPagePositionHeight),
                          RC_PAGE_POSITION_DOES_NOT_FIT);
      code != 0) {
    return code;
  }
  return CRecordTable(request.context, kPagePositions)
      .Update(record.m_lPagePositionId, PagePositionColumns().Values(record));
}

int32_t CPagePositionCommands::DbDeletePagePosition(const CAdminRequest& request, const CPagePositionRecord& record) {
  // zones.page_position_id is passed as a dependent column; rows there make Delete return
  // RC_PAGE_POSITION_IN_USE instead of removing the position.
  return CRecordTable(request.context, kPagePositions)
      .Delete(record.m_lPagePositionId, {{"zones", "page_position_id", RC_PAGE_POSITION_IN_USE}});
}

// True only when CheckExists returns 0; any other code, including a missing row, gives false.
bool CPagePositionCommands::PagePositionExists(const CAdminRequest& request, int32_t pagePositionId) {
  return CRecordTable(request.context, kPagePositions).CheckExists(pagePositionId) == 0;
}

// ---- Page parts -------------------------------------------------------------

std::string CPagePositionCommands::GetPagePositionSelect(const CAdminRequest& request, int32_t currentId, int32_t size,
                                                         int32_t maxTextLength) {
  // The options are ordered by name with no bound values; currentId chooses the selected option.
  return BuildSiteSelect(request.Connection(), {"PagePositionId", "page_position_id", "page_position_name"},
                         "SELECT page_position_id, page_position_name FROM page_positions "
                         "ORDER BY page_position_name ASC",
                         {}, currentId, size, maxTextLength);
}

std::string CPagePositionCommands::GetPagePositionForm(const CAdminRequest& request, const CPagePositionRecord& record,
                                                       bool createZones) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // A caller without a global manage right gets an empty string, so the page shows no form.
  if (!CanManage(m_rights.GlobalRights(request))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/PagePos.htm"));
  // The row decides the mode, not the sign of the id: a position deleted
  // meanwhile comes back as an add form.
  const bool stored = record.m_lPagePositionId >= 0 && PagePositionExists(request, record.m_lPagePositionId);
  FillFormFrame(&form, request.ScriptUrl(),
                CFormFrame{"AddPagePosition", "UpdatePagePosition", "PagePosition", "PagePositionId",
                           stored ? record.m_lPagePositionId : -1});
  // The create zones box is visible only on the add form, and it stays ticked only when the record
  // is not stored and the box was sent ticked.
  FillPlaceholders(&form, {{"{DisplayCreateZones}", stored ? "none" : "inline"},
                           {"{CreateZones}", CheckedText(!stored && createZones)},
                           {"{PagePositionName}", HtmlEscape(record.m_strPagePositionName)},
                           {"{PagePositionWidth}", SizeText(record.m_nPagePositionWidth)},
                           {"{PagePositionHeight}", SizeText(record.m_nPagePositionHeight)}});
  return form;
}

std::string CPagePositionCommands::GetPagePositionList(const CAdminRequest& request, int32_t position) {
  CHttpServerContext* pCtxt = request.pCtxt;
  const int32_t rights = m_rights.GlobalRights(request);
  // A caller with no positive global right gets no list at all.
  if (rights <= 0) return {};
  CListRequest list;
  list.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/PagePos.htm"));
  list.sql = "SELECT * FROM page_positions ORDER BY page_position_name ASC";
  list.listCommand = m_page.Def().listCommand;
  // Past the last row the list keeps its frame and its links back: the menu
  // opens the list at the position its cookie kept, which deletes may have
  // left behind the end.
  list.position = position;
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    const std::string id = CellText(recordset, "page_position_id");
    // Each row's links carry PagePositionId=<id>, and FillRowRights receives the caller's global
    // rights along with them.
    FillRowRights(row, rights, request.ScriptUrl(), "PagePosition", "PagePositionId=" + id);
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
