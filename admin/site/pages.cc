/*
 * Implements the page commands. The constructor registers Page, AddPage, UpdatePage, DeletePage
 * and ModifyPage, each with a rights rule and, except the list, a worker, and adds a part that
 * lists the page's zones. Bind turns the request arguments into a CPageForm. The add and update
 * workers first run CheckPage and then write through CRecordTable, while delete relies on the
 * table's dependent-row checks. The master and category pickers feed GetPageForm, and GetPageList
 * pages through the rows the caller may see.
 */
#include "admin/site/pages.h"

#include "admin/core/base/form_fields.h"
#include "admin/core/base/id_list.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/frame/record_table.h"
#include "admin/site/page_list_query.h"
#include "admin/site/zone_creation.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// The pages table under its two unique names, and what a page names.
const CTableDef kPageNames{"pages", "page_id", "page_name", RC_PAGE_NOT_FOUND, RC_PAGE_NAME_EXISTS};
// Same table and key as kPageNames, but the name column is the code name, so CheckName reports -34
// rather than -32 for a taken code name.
const CTableDef kPageCodeNames{"pages", "page_id", "page_code_name", RC_PAGE_NOT_FOUND, RC_PAGE_CODE_NAME_EXISTS};
// Used only through CheckExists, so a master id without a row reads as -35 rather than as page not
// found; the name-exists code is never reached and stays 0.
const CTableDef kMasterPages{"pages", "page_id", "page_name", RC_PAGE_MASTER_MISSING, 0};
const CTableDef kPageCategories{"page_categories", "page_category_id", "page_category_name",
                                RC_PAGE_CATEGORY_MISSING, 0};

// The arguments of the commands (command_args.h).
CCommandFields PageFields() {
  // The "-1" defaults mean no page and no master. The category default "15" has to match
  // kDefaultPageCategoryId, or a bound page and EmptyPage would start in different categories.
  return {LongArg("PageId", "-1"),       TextArg("PageName", "~"),        TextArg("PageCodeName", "~"),
          LongArg("PageMasterId", "-1"), LongArg("PageCategoryId", "15"), TextArg("CreateZones", "~")};
}

}  // namespace

// The names stay empty, so CheckPage refuses this record with -31 until a name is set.
CPageRecord EmptyPage() {
  CPageRecord record;
  record.m_lPageId = -1;
  record.m_lPageMasterId = -1;
  record.m_lPageCategoryId = kDefaultPageCategoryId;
  return record;
}

CPageCommands::CPageCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups,
                             CZoneCommands& zones)
    : CSiteCommandGroup(table, services, {TEXT_ID_PAGES, "Page", kPageListCookie}, PageFields()), m_lookups(lookups) {
  // Add and update take the full argument list; the other commands bind only the ones they name.
  const std::vector<std::string_view> fields = RecordFields();
  // The key that the On rules check rights against. For an add it would be -1, which PageRights
  // treats as all pages.
  const auto pageId = [](const CPageForm& form) { return form.page.m_lPageId; };
  AddCommands({
      Command{.name = "Page",
              .args = {"Position"},
              .use = CCommandUse::kList,
              .rights = Rule::OrBelow(qvObjectTypePage, CNeed::kSee)},
      Command{.name = "AddPage",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = Rule::OnAll(qvObjectTypePage, CNeed::kManage),
              .worker = [this](const CAdminRequest& request,
                               CPageForm* form) { return DbAddPage(request, &form->page, form->createZones); },
              .successCode = RC_PAGE_ADDED},
      // A change needs a manage bit on the page, and a move one on its new
      // master (MayMove).
      Command{.name = "UpdatePage",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = Rule::On(qvObjectTypePage, pageId, CNeed::kManage) &&
                        Rule::Own([this](const CAdminRequest& request, const CPageForm& form) {
                          // Joined with && to the manage bit on the page, so a change must pass
                          // both, and this check runs with the posted master, not the stored one.
                          return MayMove(request, form.page);
                        }),
              .worker = Worker(&CPageCommands::DbUpdatePage, &CPageForm::page),
              .successCode = RC_PAGE_UPDATED},
      Command{.name = "DeletePage",
              .args = {"PageId"},
              .use = CCommandUse::kDelete,
              .rights = Rule::On(qvObjectTypePage, pageId, CNeed::kManage),
              .worker = Worker(&CPageCommands::DbDeletePage, &CPageForm::page),
              .successCode = RC_PAGE_DELETED},
      // A page that cannot be loaded keeps its id: the update form, no parts.
      Command{.name = "ModifyPage",
              .args = {"PageId"},
              .use = CCommandUse::kShow,
              .rights = Rule::On(qvObjectTypePage, pageId, CNeed::kSee),
              .worker = [this](const CAdminRequest& request,
                               CPageForm* form) { return m_lookups.DbLoadPage(request, &form->page); }},
  });
  // Filters the zone list by page: an empty zone record with only the page id set, listed from
  // position 1 in the page's-zones layout.
  AddPart([&zones](const CAdminRequest& request, int32_t pageId) {
    CZoneRecord ofPage = EmptyZone();
    ofPage.m_lPageId = pageId;
    return zones.GetZoneList(request, ofPage, 1, kZoneListOfPage);
  });
}

// The page starts as EmptyPage through CPageForm's initialiser, so commands that send no record
// keep the default master and category, with only the id and the box taken from the arguments.
CPageForm CPageCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args, CCommandUse use) {
  CPageForm form;
  form.page.m_lPageId = args.Long("PageId");
  form.createZones = BindCreateZonesBox(args, use);
  if (!SendsRecord(use)) return form;
  form.page.m_strPageName = args.Given("PageName");
  form.page.m_strPageCodeName = args.Given("PageCodeName");
  form.page.m_lPageMasterId = args.Long("PageMasterId");
  form.page.m_lPageCategoryId = args.Long("PageCategoryId");
  return form;
}

// A move takes the page's rights from its new master, so it needs a manage
// bit there: below another page on that page, to the top (master -1, where
// only the rows of all pages reach it) on all pages. A page that stays where
// it is asks nothing of its master.
bool CPageCommands::MayMove(const CAdminRequest& request, const CPageRecord& record) {
  // The stored row is loaded separately because the posted record already carries the new master.
  CPageRecord stored = EmptyPage();
  stored.m_lPageId = record.m_lPageId;
  // When the row loads and the master is unchanged, no master right is asked for. Example: page 5
  // under master 2 updated with master 2 passes here, while the same page moved to master 3 falls
  // through and needs a manage bit on page 3.
  if (m_lookups.DbLoadPage(request, &stored) == 0 && stored.m_lPageMasterId == record.m_lPageMasterId) return true;
  // A failed load also lands here, so the posted master is still checked. Master -1 asks for
  // rights on all pages.
  return CanManage(PageRights(request, record.m_lPageMasterId));
}

// ---- Workers ----------------------------------------------------------------

int32_t CPageCommands::CheckPage(const CAdminRequest& request, const CPageRecord& record, int32_t excludeId) {
  if (IsBlankText(record.m_strPageName)) return RC_PAGE_NAME_EMPTY;
  // excludeId lets the page keep its own name on update; an add passes -1, so every existing name
  // counts as taken.
  if (const int32_t code = CRecordTable(request.context, kPageNames).CheckName(record.m_strPageName, excludeId);
      code != 0) {
    return code;
  }
  if (IsBlankText(record.m_strPageCodeName)) return RC_PAGE_CODE_NAME_EMPTY;
  if (const int32_t code = CRecordTable(request.context, kPageCodeNames).CheckName(record.m_strPageCodeName, excludeId);
      code != 0) {
    return code;
  }
  // A master of -1 means a top-level page, so there is neither an existence check nor a cycle
  // check.
  if (record.m_lPageMasterId != -1) {
    if (const int32_t code = CRecordTable(request.context, kMasterPages).CheckExists(record.m_lPageMasterId);
        code != 0) {
      return code;
    }
    // The new master's chain up to the top must not pass the page itself.
    if (excludeId >= 0) {
      // Example: with A(1) over B(2) over C(3), moving A under C finds 1 among C's ancestors and
      // answers -87.
      const CIdList above = ParseIdList(m_lookups.GetPageAncestors(request, record.m_lPageMasterId));
      for (const int32_t page : above) {
        if (page == excludeId) return RC_PAGE_MASTER_BELOW_PAGE;
      }
    }
  }
  // The category is checked last; its result, 0 when the row exists, is the check's result.
  return CRecordTable(request.context, kPageCategories).CheckExists(record.m_lPageCategoryId);
}

int32_t CPageCommands::DbAddPage(const CAdminRequest& request, CPageRecord* record, bool createZones) {
  if (const int32_t code = CheckPage(request, *record, -1); code != 0) return code;
  CRecordTable table(request.context, kPageNames);
  if (const int32_t code = table.Add(PageColumns().Values(*record)); code != 0) return code;
  // The name is the new row's alone (checked above, unique in the table),
  // so it finds the key the database gave it.
  if (table.FindKeyOfName(record->m_strPageName, &record->m_lPageId) && createZones) {
    CreateZonesForPage(request.context, *record);
  }
  return 0;
}

int32_t CPageCommands::DbUpdatePage(const CAdminRequest& request, const CPageRecord& record) {
  // Passing the page's own id keeps its current name and code name from counting as taken.
  if (const int32_t code = CheckPage(request, record, record.m_lPageId); code != 0) return code;
  return CRecordTable(request.context, kPageNames).Update(record.m_lPageId, PageColumns().Values(record));
}

int32_t CPageCommands::DbDeletePage(const CAdminRequest& request, const CPageRecord& record) {
  // Each pair names a table and column that may still point at the page, so sub-pages give -91 and
  // zones give -92 before anything is deleted.
  return CRecordTable(request.context, kPageNames)
      .Delete(record.m_lPageId,
              {{"pages", "page_master_id", RC_PAGE_HAS_SUB_PAGES}, {"zones", "page_id", RC_PAGE_HAS_ZONES}});
}

// ---- Page parts -------------------------------------------------------------

std::string CPageCommands::GetPageMasterSelect(const CAdminRequest& request, int32_t currentMasterId, int32_t size,
                                               int32_t maxTextLength) {
  // Every page, for a caller with a right on all pages.
  std::string sql = "SELECT page_id, page_master_id, page_name FROM pages ORDER BY page_name ASC";
  CDbParams args;
  // No right on all pages: the choice narrows to the pages the caller may see plus each one's
  // direct master, so the tree can show them under their masters.
  if (PageRights(request, -1) <= 0) {
    // The pages the caller may see and the direct master of each.
    const CIdList visible = ParseIdList(m_rights.GetPermittedPageIds(request, LOGIN_ID_CURRENT, PERM_ANY));
    // The same id list is bound twice, because each IN clause needs its own placeholders in args.
    const std::string pages = BindIdList(visible, &args);
    const std::string masters = BindIdList(visible, &args);
    sql = "SELECT page_id, page_master_id, page_name FROM pages WHERE page_id IN (" + pages +
          ") OR page_id IN (SELECT page_master_id FROM pages WHERE page_id IN (" + masters +
          ")) ORDER BY page_name ASC";
  }
  return BuildPageTreeSelect(request.Connection(), "PageMasterId", sql, args, currentMasterId, size, maxTextLength);
}

std::string CPageCommands::GetPageCategorySelect(const CAdminRequest& request, int32_t currentCategoryId, int32_t size,
                                                 int32_t maxTextLength) {
  return BuildSiteSelect(request.Connection(), {"PageCategoryId", "page_category_id", "page_category_name", false},
                         "SELECT page_category_id, page_category_name FROM page_categories "
                         "ORDER BY page_category_name ASC",
                         {}, currentCategoryId, size, maxTextLength);
}

std::string CPageCommands::GetPageForm(const CAdminRequest& request, const CPageRecord& record, bool createZonesOn) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // A new page has id -1, so the same call asks for a manage bit on all pages for an add.
  if (!CanManage(PageRights(request, record.m_lPageId))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Page.htm"));
  const bool add = record.m_lPageId < 0;
  FillFormFrame(&form, request.ScriptUrl(), CFormFrame{"AddPage", "UpdatePage", "Page", "PageId", record.m_lPageId});
  std::string masters = GetPageMasterSelect(request, record.m_lPageMasterId, 1, 255);
  std::string categories = GetPageCategorySelect(request, record.m_lPageCategoryId, 1, 255);
  // The add form has one more row, the CreateZones box, which is why it spans 4 rather than 3. The
  // box is ticked only on the add form and only when asked.
  FillPlaceholders(&form, {{"{RowSpan}", add ? "4" : "3"},
                           {"{DisplayCreateZones}", add ? "inline" : "none"},
                           {"{CreateZones}", CheckedText(add && createZonesOn)},
                           {"{PageName}", HtmlEscape(record.m_strPageName)},
                           {"{PageCodeName}", HtmlEscape(record.m_strPageCodeName)},
                           {"{PageMasterSelect}", std::move(masters)},
                           {"{PageCategorySelect}", std::move(categories)}});
  return form;
}

std::string CPageCommands::GetPageList(const CAdminRequest& request, int32_t position) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // Read once and combined with each row's own bits below, so a right on all pages opens the links
  // of every row.
  const int32_t allPages = PageRights(request, -1);
  CListRequest list;
  BuildPageListQuery(m_rights, request, allPages, &list);
  list.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/Page.htm"));
  list.listCommand = m_page.Def().listCommand;
  list.position = position;
  const std::string scriptUrl = request.ScriptUrl();
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    int32_t ownRights = 0;
    ReadLong(recordset, "perm_binary", &ownRights);
    const std::string pageId = CellText(recordset, "page_id");
    // The links follow the OR of the global bits and the row's own perm_binary, so either one can
    // enable them.
    FillSiteRowLinks(row, allPages | ownRights, scriptUrl, "Page", "PageId=" + pageId);
    FillPlaceholders(row, {{"{PageId}", pageId},
                           {"{PageName}", CellText(recordset, "page_name")},
                           {"{PageCodeName}", CellText(recordset, "page_code_name")},
                           {"{PageMasterName}", CellText(recordset, "page_master_name")},
                           {"{PageHref}", scriptUrl + "?ModifyPage?PageId=" + CellText(recordset, "page_master_id")},
                           {"{PageCategoryName}", CellText(recordset, "page_category_name")},
                           {"{WriterId}", CellText(recordset, "writer_id")},
                           {"{WriteDt}", CellText(recordset, "write_dt")},
                           {"{ChangeDt}", CellText(recordset, "change_dt")}});
  });
}

}  // namespace velmora
