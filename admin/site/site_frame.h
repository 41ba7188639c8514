// What every page of the site structure (pages, page positions, zones,
// weekly and hourly page capacities) shares, on the command-group kit of the
// administration (object_commands.h):
//
//   CSiteCommandGroup  the base of a site object's command group: the rights
//                      every site command asks, the page picker of the zone
//                      and capacity forms.
//   CSiteSelect        a drop-down of rows, the shape of every site picker.
//
// Rights on the site: pages carry rights of their own (object type 6,
// permission type 4) and a zone those of its page (object type 1); page
// positions and page capacities have none and ask for the caller's global
// right (object -1, object type 0, permission type 1).
#ifndef VELMORA_ADMIN_SITE_SITE_FRAME_H_
#define VELMORA_ADMIN_SITE_SITE_FRAME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "admin/core/base/form_fields.h"
#include "admin/core/frame/object_commands.h"
#include "admin/core/frame/record_table.h"
#include "admin/core/rights/lookups.h"

namespace velmora {

// A page that a zone or a page capacity names has no row.
inline constexpr int32_t RC_PAGE_MISSING = -38;
// Table pages as the zone and capacity workers look a page up.
inline const CTableDef kReferencedPages{"pages", "page_id", "page_name", RC_PAGE_MISSING, 0};

// A check box's argument: on only for the exact text "on".
inline bool BoxOn(std::string_view argument) { return argument == "on"; }

// The CreateZones box of the page and page position commands: an add's box
// as posted; an update makes no zones, and a stored object's form (show)
// has no box; the add form of the other commands starts with it ticked.
inline bool BindCreateZonesBox(const CCommandArgs& args, CCommandUse use) {
  if (use == CCommandUse::kAdd) return BoxOn(args.Text("CreateZones"));
  return use != CCommandUse::kUpdate && use != CCommandUse::kShow;
}

// "<SELECT NAME=PageId SIZE=size>" of the pages the caller may see (all
// pages with a right on all of them, else its permitted pages and those
// below) as a page tree (BuildPageTreeSelect), with the empty choice first
// and `currentPageId` selected (-1: the empty choice); "" when there is none.
std::string BuildPageSelect(CRights& rights, const CAdminRequest& request, int32_t currentPageId, int32_t size,
                            int32_t maxTextLength);

template <class R>
class CSiteCommandGroup : public CObjectCommands<R> {
 public:
  std::string GetPageSelect(const CAdminRequest& request, int32_t currentPageId, int32_t size, int32_t maxTextLength) {
    return BuildPageSelect(this->m_rights, request, currentPageId, size, maxTextLength);
  }

 protected:
  using CObjectCommands<R>::CObjectCommands;
  ~CSiteCommandGroup() = default;

  // The caller's rights on a page, on all pages for -1.
  int32_t PageRights(const CAdminRequest& request, int32_t pageId) {
    return this->m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, pageId, qvObjectTypePage, PERM_TYPE_PAGES);
  }
  // The caller's rights on a zone: those of its page.
  int32_t ZoneRights(const CAdminRequest& request, int32_t zoneId) {
    return this->m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, zoneId, qvObjectTypeZone, 0);
  }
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

// The drop-down of `sql` with `args` on the command's connection; "" when
// it gives no row or fails. Texts are cut to `maxTextLength` characters.
std::string BuildSiteSelect(CAdoConnection& connection, const CSiteSelect& select, const std::string& sql,
                            const CDbParams& args, int32_t currentId, int32_t size, int32_t maxTextLength);

// The pages of `sql` (columns page_id, page_master_id, page_name, in the
// order siblings are to be listed) as a drop-down named `name` that shows
// their tree: a page whose master is not among them at the top, each page
// right after its master with one "+" per level below the top. Pages whose
// masters close a cycle among themselves are listed too, at the top, each
// once (page_tree.h). The empty choice (-1) first; "" when `sql` gives no
// row or fails. Texts are cut to `maxTextLength` characters, prefixes
// included.
std::string BuildPageTreeSelect(CAdoConnection& connection, std::string_view name, const std::string& sql,
                                const CDbParams& args, int32_t currentId, int32_t size, int32_t maxTextLength);

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_SITE_FRAME_H_
