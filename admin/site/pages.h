// The page pages: the workers on table pages, the master-page and category
// pickers of the page form, the form, the paged list and the commands Page,
// AddPage, UpdatePage, DeletePage and ModifyPage.
//
// Pages are the nodes of the site tree: each has a display name and a code
// name (by which web pages ask for banners), both unique, an optional master
// page and a page category. Pages carry rights of their own, inherited down
// the tree: the list opens for any right on pages, an add needs a manage
// bit on all pages, a change or delete one on the page (and a change one on
// its new master too, so nobody hangs a page below a page they may not
// change). A new page can be joined at once with every page position by
// one zone each (CreateZones, zone_creation.h).
//
// The page's detail view (ModifyPage) shows its form, then the parts other
// groups add (its zones, weekly and hourly capacities), then the list.
//
// The list position is kept in the cookie PagePos, and the list command
// leaves LastStep=Page for the AdWizard.
#ifndef VELMORA_ADMIN_SITE_PAGES_H_
#define VELMORA_ADMIN_SITE_PAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "admin/core/rights/shared_records.h"
#include "admin/site/site_frame.h"
#include "admin/site/zones.h"

namespace velmora {

// Return codes of the page workers and commands.
inline constexpr int32_t RC_PAGE_ADDED = 16;
inline constexpr int32_t RC_PAGE_UPDATED = 17;
inline constexpr int32_t RC_PAGE_DELETED = 18;
inline constexpr int32_t RC_PAGE_NAME_EMPTY = -31;
inline constexpr int32_t RC_PAGE_NAME_EXISTS = -32;
inline constexpr int32_t RC_PAGE_CODE_NAME_EMPTY = -33;
inline constexpr int32_t RC_PAGE_CODE_NAME_EXISTS = -34;
inline constexpr int32_t RC_PAGE_MASTER_MISSING = -35;
inline constexpr int32_t RC_PAGE_CATEGORY_MISSING = -36;
// RC_PAGE_NOT_FOUND (-37): shared_records.h.
// The new master is the page itself or a page below it: the master chain
// would close a cycle, which the site's tree walks cannot follow.
inline constexpr int32_t RC_PAGE_MASTER_BELOW_PAGE = -87;
inline constexpr int32_t RC_PAGE_HAS_SUB_PAGES = -91;
inline constexpr int32_t RC_PAGE_HAS_ZONES = -92;

// The category of a page nobody chose one for: "other".
inline constexpr int32_t kDefaultPageCategoryId = 15;

// The record of a new page: no id, no master, the default category, no
// names.
CPageRecord EmptyPage();

// What a page command carries: the page, and whether the add form's
// CreateZones box is ticked.
struct CPageForm {
  CPageRecord page = EmptyPage();
  bool createZones = true;
};

class CPageCommands final : public CSiteCommandGroup<CPageForm> {
 public:
  // Adds the five commands to `table`; the detail view lists the page's
  // zones through `zones`, then the parts added (AddPart: its weekly and
  // hourly capacities). `zones` and `lookups` must outlive the group.
  CPageCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups, CZoneCommands& zones);

  // ---- Workers (record_table.h) -----------------------------------------
  // Add and update check, in order: the empty name (-31), the name of
  // another page (-32), the empty code name (-33), the code name of another
  // page (-34), the master has a row (-35) and, for an update, is neither
  // the page nor below it (-87), the category has a row (-36); then write.
  // A master of -1 is stored as NULL (a top-level page). The add stores the
  // new key in the record and, with `createZones`, joins the new page with
  // every page position (its result is the add's alone). Delete refuses a
  // page that still has sub-pages (-91) or zones (-92), whose requests
  // would still be answered. Update and delete: -37 for a missing row.
  int32_t DbAddPage(const CAdminRequest& request, CPageRecord* record, bool createZones);
  int32_t DbUpdatePage(const CAdminRequest& request, const CPageRecord& record);
  int32_t DbDeletePage(const CAdminRequest& request, const CPageRecord& record);

  // ---- Page parts -------------------------------------------------------
  // "<SELECT NAME=PageMasterId SIZE=size>" as a page tree
  // (BuildPageTreeSelect): every page for a caller with rights on all
  // pages, else the pages it may see and their direct masters; the empty
  // choice (no master) first, `currentMasterId` selected.
  std::string GetPageMasterSelect(const CAdminRequest& request, int32_t currentMasterId, int32_t size,
                                  int32_t maxTextLength);
  // "<SELECT NAME=PageCategoryId SIZE=size>" of every category by name,
  // without an empty choice; "" when there is none.
  std::string GetPageCategorySelect(const CAdminRequest& request, int32_t currentCategoryId, int32_t size,
                                    int32_t maxTextLength);
  // Forms/Page.htm: the add form for a record without id (its CreateZones
  // box as `createZonesOn`), else the update form; "" without a manage bit
  // on the page (on all pages for a new one).
  std::string GetPageForm(const CAdminRequest& request, const CPageRecord& record, bool createZonesOn);
  // Lists/Page.htm from the position, by id: every page for a caller with
  // rights on all pages, else those it may see. Pages whose category has
  // no row are not listed. "" when there is none.
  std::string GetPageList(const CAdminRequest& request, int32_t position);

 private:
  CPageForm Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CPageForm& form) override {
    return GetPageForm(request, form.page, form.createZones);
  }
  std::string List(const CAdminRequest& request, const CPageForm&, int32_t position) override {
    return GetPageList(request, position);
  }
  int32_t KeyOf(const CPageForm& form) const override { return form.page.m_lPageId; }
  const CDateTime* ChangeDtOf(const CPageForm& form) const override { return &form.page.m_dtUpdate; }
  int32_t CheckPage(const CAdminRequest& request, const CPageRecord& record, int32_t excludeId);
  // Whether the caller may hang `record` where it names, over the stored
  // page's place.
  bool MayMove(const CAdminRequest& request, const CPageRecord& record);

  CLookups& m_lookups;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_PAGES_H_
