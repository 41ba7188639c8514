/*
 * Walks the page tree depth first on its own stack, listing each page once through the shared
 * *listed set.
 */
#include "admin/core/base/page_tree.h"

namespace velmora {

void WalkPageTree(const CTreePages& firstLevel, int firstDepth, const CTreeChildren& children,
                  const CTreeVisit& visit, std::unordered_set<int32_t>* listed) {
  struct CPending {
    CTreePage page;
    int depth;
  };
  std::vector<CPending> pending;  // the next page to list at the back
  const auto pushLevel = [&pending](const CTreePages& pages, int depth) {
    // Levels are pushed in reverse, so the first child sits at the back and is popped and listed
    // first.
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) pending.push_back({*page, depth});
  };
  pushLevel(firstLevel, firstDepth);
  while (!pending.empty()) {
    const CPending next = std::move(pending.back());
    pending.pop_back();
    if (!listed->insert(next.page.id).second) continue;
    visit(next.page, next.depth);
    CTreePages below;
    if (children(next.page.id, &below)) pushLevel(below, next.depth + 1);
  }
}

}  // namespace velmora
