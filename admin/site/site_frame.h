// The frame every page of the site structure (pages, page positions, zones,
// weekly and hourly page capacities) is built in, on the object-page kit of
// the administration (command_group.h):
//
//   CSiteFrameDef      what tells the site objects' pages apart: title,
//                      list command, position cookie, whether the list
//                      leaves LastStep for the AdWizard, success codes.
//   CSiteCommandGroup  the base of a site object's command group: its page
//                      (CObjectPage) and the rights every site command asks,
//                      the page picker of the zone and capacity forms.
//   CSiteSelect        a drop-down of rows, the shape of every site picker.
//
// Rights on the site: pages carry rights of their own (object type 6,
// permission type 4) and a zone those of its page (object type 1); page
// positions and page capacities have none and ask for the caller's global
// right (object -1, object type 0, permission type 1).
//
// A group is built as the advertising groups are, on the services of the
// extension and its CSiteFrameDef; it reads m_page.ListPosition /
// StoredPosition, tests its right, and shows m_page.Page(...) or
// m_page.RefusedPage(...).
#ifndef VELMORA_ADMIN_SITE_SITE_FRAME_H_
#define VELMORA_ADMIN_SITE_SITE_FRAME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "admin/core/base/form_fields.h"
#include "admin/core/frame/command_group.h"
#include "admin/core/frame/record_table.h"
#include "admin/core/rights/lookups.h"

namespace velmora {

struct CSiteFrameDef {
  int32_t titleTextId;             // TEXT_ID_ZONES
  std::string_view listCommand;    // "Zone": the paging links and LastStep
  std::string_view positionCookie; // "ZonePos"
  bool leavesLastStep;             // the list command sets LastStep=<list command>
  int32_t addedCode;               // shown after a successful add, update, delete
  int32_t updatedCode;
  int32_t deletedCode;
};

inline constexpr CSiteFrameDef kPageFrame{TEXT_ID_PAGES, "Page", "PagePos", true, 16, 17, 18};
inline constexpr CSiteFrameDef kZoneFrame{TEXT_ID_ZONES, "Zone", "ZonePos", true, 19, 20, 21};
inline constexpr CSiteFrameDef kPageCapacityFrame{
    TEXT_ID_PAGE_CAPACITIES, "PageCapacity", "PageCapPos", false, 22, 23, 24};
inline constexpr CSiteFrameDef kPageCapacityDayFrame{
    TEXT_ID_PAGE_CAPACITIES_DAY, "PageCapacityDay", "PageDayPos", false, 25, 26, 27};
inline constexpr CSiteFrameDef kPagePositionFrame{
    TEXT_ID_PAGE_POSITIONS, "PagePosition", "PgPos", true, 28, 29, 30};

// A page that a zone or a page capacity names has no row.
inline constexpr int32_t RC_PAGE_MISSING = -38;
// Table pages as the zone and capacity workers look a page up.
inline const CTableDef kReferencedPages{"pages", "page_id", "page_name", RC_PAGE_MISSING, 0};

// A check box's argument: on only for the exact text "on".
inline bool BoxOn(std::string_view argument) { return argument == "on"; }

class CSiteCommandGroup : public CCommandGroup {
 public:
  // "<SELECT NAME=PageId SIZE=size>" of the pages the caller may see (all
  // pages with a right on all of them, else its permitted pages and those
  // below) as a page tree (BuildPageTreeSelect), with the empty choice
  // first and `currentPageId` selected (-1: the empty choice); "" when there
  // is none.
  std::string GetPageSelect(CHttpServerContext* pCtxt, int32_t currentPageId, int32_t size,
                            int32_t maxTextLength);

 protected:
  // `def` must outlive the group (the constants above do).
  CSiteCommandGroup(CHttpServer& table, const CPageServices& services, const CSiteFrameDef& def)
      : CCommandGroup(table, services),
        m_def(def),
        m_page(services, {def.titleTextId, def.listCommand, def.positionCookie, def.leavesLastStep}) {}
  ~CSiteCommandGroup() = default;

  // The caller's global right.
  int32_t GlobalRights(CHttpServerContext* pCtxt);
  // The caller's rights on a page, on all pages for -1.
  int32_t PageRights(CHttpServerContext* pCtxt, int32_t pageId);
  // The caller's rights on pages at any level: all, single ones, or below.
  int32_t PageRightsOrBelow(CHttpServerContext* pCtxt);
  // The caller's rights on a zone: those of its page.
  int32_t ZoneRights(CHttpServerContext* pCtxt, int32_t zoneId);

  // The code the page of a write shows: the object's success code after a
  // worker's 0, else the worker's code.
  static int32_t ShownCode(int32_t workerCode, int32_t successCode) {
    return workerCode == 0 ? successCode : workerCode;
  }

  const CSiteFrameDef& m_def;
  const CObjectPage m_page;
};

// The links of a row of the page and zone lists: with a manage right the
// Modify and Delete links of `objectName` (FillRowRights), else the Read link
// to its Modify page ("{DisplayReadHref}", "{ReadHref}").
void FillSiteRowLinks(std::string* row, int32_t rights, std::string_view scriptUrl, std::string_view objectName,
                      std::string_view idArguments);

// A drop-down of the rows of one query: the value and text columns of each
// row, the current value selected. Every site picker is one.
struct CSiteSelect {
  std::string_view name;        // "PageId": the field
  const char* idColumn;         // "page_id"
  const char* textColumn;       // "page_name"
  bool withNone = true;         // the empty choice (-1) first
};

// The drop-down of `sql` with `args`; "" when it gives no row, fails or
// there is no context. Texts are cut to `maxTextLength` characters.
std::string BuildSiteSelect(CRequestContexts& contexts, CHttpServerContext* pCtxt, const CSiteSelect& select,
                            const std::string& sql, const CDbParams& args, int32_t currentId, int32_t size,
                            int32_t maxTextLength);

// The pages of `sql` (columns page_id, page_master_id, page_name, in the
// order siblings are to be listed) as a drop-down named `name` that shows
// their tree: a page whose master is not among them at the top, each page
// right after its master with one "+" per level below the top. Pages whose
// masters close a cycle among themselves are listed too, at the top, each
// once (page_tree.h). The empty choice (-1) first; "" when `sql` gives no
// row, fails or there is no context. Texts are cut to `maxTextLength`
// characters, prefixes included.
std::string BuildPageTreeSelect(CRequestContexts& contexts, CHttpServerContext* pCtxt, std::string_view name,
                                const std::string& sql, const CDbParams& args, int32_t currentId, int32_t size,
                                int32_t maxTextLength);

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_SITE_FRAME_H_
