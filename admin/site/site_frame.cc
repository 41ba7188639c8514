/*
 * Builds the HTML drop-downs and row links of the site forms. BuildPageSelect picks the page query
 * by the caller's rights and hands it to BuildPageTreeSelect. That function reads the rows once,
 * groups each page under its master in memory, and walks the tree from the top pages. It then
 * walks again from any page the first walk did not reach, so pages caught in a cycle of masters
 * are still listed. BuildSiteSelect makes a flat list from one query, and FillSiteRowLinks chooses
 * between manage links and a read link.
 */
#include "admin/site/site_frame.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "admin/core/base/id_list.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/page_tree.h"
#include "admin/core/base/row_reading.h"

namespace velmora {

std::string BuildPageSelect(CRights& rights, const CAdminRequest& request, int32_t currentPageId, int32_t size,
                            int32_t maxTextLength) {
  std::string sql = "SELECT page_id, page_master_id, page_name FROM pages ORDER BY page_name ASC";
  CDbParams args;
  // A result of zero or below means no right on all pages (-1), so the query is limited to the
  // permitted page ids, which are bound as parameters.
  if (rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES) <= 0) {
    const std::string permitted = rights.GetPermittedPageIds(request, LOGIN_ID_CURRENT, PERM_ANY);
    sql = "SELECT page_id, page_master_id, page_name FROM pages WHERE page_id IN (" +
          BindIdList(permitted, &args) + ") ORDER BY page_name ASC";
  }
  return BuildPageTreeSelect(request.Connection(), "PageId", sql, args, currentPageId, size, maxTextLength);
}

void FillSiteRowLinks(std::string* row, int32_t rights, std::string_view scriptUrl, std::string_view objectName,
                      std::string_view idArguments) {
  const bool manage = CanManage(rights);
  FillRowRights(row, rights, scriptUrl, objectName, idArguments);
  // A manage right hides the read link; otherwise it points to the Modify command, e.g. objectName
  // "Page" and idArguments "PageId=903" give scriptUrl + "?ModifyPage?PageId=903".
  FillPlaceholders(row, {{"{DisplayReadHref}", manage ? "none" : "block"},
                         {"{ReadHref}", manage ? std::string(kHiddenLink)
                                               : std::string(scriptUrl) + "?Modify" + std::string(objectName) +
                                                     "?" + std::string(idArguments)}});
}

std::string BuildSiteSelect(CAdoConnection& connection, const CSiteSelect& select, const std::string& sql,
                            const CDbParams& args, int32_t currentId, int32_t size, int32_t maxTextLength) {
  CAdoRecordset recordset(&connection);
  // A failed or empty query gives "", with no empty choice either.
  if (!OpenRows(&recordset, connection, sql, args) || recordset.IsEOF()) return {};
  CSelectList list(select.name, size, {}, SelectTextLimit(maxTextLength));
  if (select.withNone) list.AddNoneOption(currentId == -1);
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t id = 0;
    CDbValue text;
    // A row that cannot be read ends the list, and the options added so far are kept.
    if (!ReadLong(recordset, select.idColumn, &id) || !recordset.GetFieldValue(select.textColumn, &text)) break;
    list.AddOption(id, text.AsText(), id == currentId);
  }
  return list.Finish();
}

std::string BuildPageTreeSelect(CAdoConnection& connection, std::string_view name, const std::string& sql,
                                const CDbParams& args, int32_t currentId, int32_t size, int32_t maxTextLength) {
  CAdoRecordset recordset(&connection);
  if (!OpenRows(&recordset, connection, sql, args) || recordset.IsEOF()) return {};
  // The whole set is read once; the tree is built from it in memory.
  CTreePages pages;
  std::unordered_map<int32_t, int32_t> masterOf;  // page -> master, -1 for none
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    CTreePage page;
    CDbValue master, text;
    if (!ReadLong(recordset, "page_id", &page.id) || !recordset.GetFieldValue("page_master_id", &master) ||
        !recordset.GetFieldValue("page_name", &text)) {
      break;
    }
    page.name = text.AsText();
    // A NULL master becomes -1, the same value as "no master".
    masterOf[page.id] = master.IsNull() ? -1 : master.AsLong();
    pages.push_back(std::move(page));
  }
  std::unordered_map<int32_t, CTreePages> childrenOf;
  CTreePages top;
  for (const CTreePage& page : pages) {
    const int32_t master = masterOf[page.id];
    // A page that names itself as master, or whose master is not in the set, goes to the top. For
    // example, if Home is not permitted, News (master 901) is listed at the top.
    if (master != page.id && masterOf.count(master) != 0) {
      childrenOf[master].push_back(page);
    } else {
      top.push_back(page);
    }
  }
  const size_t maxChars = SelectTextLimit(maxTextLength);
  CSelectList list(name, size, {}, maxChars);
  list.AddNoneOption(currentId == -1);
  std::unordered_set<int32_t> listed;
  const CTreeChildren children = [&childrenOf](int32_t pageId, CTreePages* below) {
    const auto found = childrenOf.find(pageId);
    if (found != childrenOf.end()) *below = found->second;
    return true;
  };
  const CTreeVisit visit = [&](const CTreePage& page, int depth) {
    // The depth prefix is capped at the text limit: depth 2 gives "++Sport".
    list.AddOption(page.id, std::string(std::min(static_cast<size_t>(depth), maxChars), '+') + page.name,
                   page.id == currentId);
  };
  WalkPageTree(top, 0, children, visit, &listed);
  // What no walk from the top reached hangs in a cycle of masters.
  for (const CTreePage& page : pages) {
    // For 905 and 906 as each other's master, the first unlisted page in query order starts a
    // walk: "Loop A", "+Loop B", "++Loop child".
    if (listed.count(page.id) == 0) WalkPageTree({page}, 0, children, visit, &listed);
  }
  return list.Finish();
}

}  // namespace velmora
