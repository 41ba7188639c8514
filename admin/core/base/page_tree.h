// The walk of the page tree that the page pickers list pages in: depth
// first, each page right after its master, its children in the order the
// caller gives them.
//
// page_master_id is written by operators, so the rows need not form a tree:
// a page may have been made the master of one of its own masters, or a
// level may be read after a change made meanwhile. The walk lists each page
// once, which ends any cycle, and keeps its own stack, so a deep tree cannot
// exhaust the thread's.
#ifndef VELMORA_ADMIN_CORE_BASE_PAGE_TREE_H_
#define VELMORA_ADMIN_CORE_BASE_PAGE_TREE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmora {

// A page as a picker shows it.
struct CTreePage {
  int32_t id = 0;
  std::string name;
};
using CTreePages = std::vector<CTreePage>;

// The pages directly below `pageId`, in the order to list them; false when
// they cannot be read (that level is then left out).
using CTreeChildren = std::function<bool(int32_t pageId, CTreePages* children)>;
// Called once per page listed, with its depth: `firstDepth` for the pages
// of `firstLevel`, one more for each level below.
using CTreeVisit = std::function<void(const CTreePage& page, int depth)>;

// Lists `firstLevel` and everything below it. Pages already in *listed are
// skipped (with what lies below them); every page listed is added to it.
void WalkPageTree(const CTreePages& firstLevel, int firstDepth, const CTreeChildren& children,
                  const CTreeVisit& visit, std::unordered_set<int32_t>* listed);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_PAGE_TREE_H_
