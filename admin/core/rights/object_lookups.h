// CObjectLookups: the few facts about the advertising objects and the page
// tree that the rights engine, the id lists and the permission pages need
// and only the database holds: the container of a campaign, order or zone,
// the writer of a banner, the master chain above a page, the pages below
// it, and whether an object exists. Nothing is cached; every call reads the
// rows as they are now.
//
// No lookup reports an error: a missing object and a failed read (logged by
// the recordset) look the same, kNoObjectId for a container, the part of a
// page list built so far, false for ObjectExists. Stored ids are never
// negative, so kNoObjectId passed on into another lookup or a rights query
// simply finds nothing.
//
// page_master_id may form a cycle (pages 8 and 9 each the other's master):
// both walks visit each page once and stop, and neither recurses, so a long
// chain cannot exhaust the stack.
#ifndef VELMORA_ADMIN_CORE_RIGHTS_OBJECT_LOOKUPS_H_
#define VELMORA_ADMIN_CORE_RIGHTS_OBJECT_LOOKUPS_H_

#include <cstdint>

#include "admin/core/base/id_list.h"
#include "shared/db/ado_connection.h"

namespace velmora {

class CObjectLookups {
 public:
  // `connection` is the command's and must outlive the object.
  explicit CObjectLookups(CAdoConnection& connection) : m_connection(connection) {}

  // The campaign's order_id / zone_id, the order's ad_id, the zone's
  // page_id; kNoObjectId when there is no such row or the column is NULL.
  int32_t GetCampaignOrderId(int32_t campaignId);
  int32_t GetCampaignZoneId(int32_t campaignId);
  int32_t GetOrderAdId(int32_t orderId);
  int32_t GetZonePageId(int32_t zoneId);
  // The login that wrote the banner last; kNoObjectId when there is no such
  // banner.
  int32_t GetBannerWriterId(int32_t bannerId);

  // The page itself (always, whether or not it has a row), then its master,
  // the master's master and so on up to a top-level page or an id without
  // a row.
  CIdList GetPageAncestors(int32_t pageId);
  // Every page below the page, depth first: each child (in the order the
  // database returns them) followed at once by its own subtree. The page
  // itself is not included; empty for a leaf.
  CIdList GetPageDescendants(int32_t pageId);

  // The same two walks as sets, each one statement however deep the tree,
  // for callers that need only which pages are reached: the page and its
  // masters, and the pages below the page; only pages that have a row, in
  // no order. A master-page cycle ends the walk. Empty after a failed query.
  CIdList GetExistingPageChain(int32_t pageId);
  CIdList GetExistingPagesBelow(int32_t pageId);

  // Id -1 stands for all objects of a type: true for the types that have
  // rows for all their objects (0, 3, 5, 6), without a query. Any other id
  // is looked up in its type's table; an unknown type is false without a
  // query.
  bool ObjectExists(int32_t objectId, int objectType);

 private:
  // The `column` of the first row of `sql` for `id`; kNoObjectId when none.
  int32_t ReadContainer(const char* sql, const char* column, int32_t id);
  // The children of a page in the order the database returns them.
  CIdList ReadChildPages(int32_t pageId);
  // The page_id column of every row of `sql`.
  CIdList ReadPageIds(const char* sql, int32_t pageId);

  CAdoConnection& m_connection;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RIGHTS_OBJECT_LOOKUPS_H_
