/*
 * The lookups answer with fresh queries on the connection given at construction: one row for a
 * container, a step-by-step walk along page_master_id for the page tree, or a test for a row's
 * presence. ReadContainer, ReadChildPages and ReadPageIds do all the reading. The two walks in
 * code use a CIdSet of pages already met, which is what ends them on a cycle. The two
 * recursive-SQL walks instead rely on the database to stop.
 */
#include "admin/core/rights/object_lookups.h"

#include <vector>

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/row_reading.h"

namespace velmora {

int32_t CObjectLookups::ReadContainer(const char* sql, const char* column, int32_t id) {
  CAdoRecordset recordset(&m_connection);
  // A failed open and an id with no row both end here. The id is the statement's only bound
  // parameter.
  if (!OpenRows(&recordset, m_connection, sql, CDbParams{id}) || recordset.IsEOF()) {
    return kNoObjectId;
  }
  CDbValue value;
  // A NULL column is reported exactly like a missing row, not as 0.
  if (!recordset.GetFieldValue(column, &value) || value.IsNull()) return kNoObjectId;
  return value.AsLong();
}

int32_t CObjectLookups::GetCampaignOrderId(int32_t campaignId) {
  return ReadContainer("SELECT * FROM campaigns WHERE camp_id=?", "order_id", campaignId);
}

int32_t CObjectLookups::GetCampaignZoneId(int32_t campaignId) {
  return ReadContainer("SELECT * FROM campaigns WHERE camp_id=?", "zone_id", campaignId);
}

int32_t CObjectLookups::GetOrderAdId(int32_t orderId) {
  return ReadContainer("SELECT * FROM orders WHERE order_id=?", "ad_id", orderId);
}

int32_t CObjectLookups::GetZonePageId(int32_t zoneId) {
  return ReadContainer("SELECT * FROM zones WHERE zone_id=?", "page_id", zoneId);
}

int32_t CObjectLookups::GetBannerWriterId(int32_t bannerId) {
  return ReadContainer("SELECT writer_id FROM banners WHERE banner_id=?", "writer_id", bannerId);
}

CIdList CObjectLookups::GetPageAncestors(int32_t pageId) {
  CIdSet chain;
  chain.Add(pageId);
  // For page 13 of the test inventory the loop adds 12, then 7, then 1, and stops when page 1
  // yields no further master, giving 13,12,7,1.
  for (int32_t page = pageId;;) {
    CAdoRecordset recordset(&m_connection);
    if (!OpenRows(&recordset, m_connection, "SELECT page_master_id FROM pages WHERE page_id=?",
                  CDbParams{page}) ||
        recordset.IsEOF()) {
      // The starting page was added before the loop, so an id without a row, or an unreadable
      // database, still yields that page alone.
      break;
    }
    CDbValue master;
    if (!recordset.GetFieldValue("page_master_id", &master) || master.IsNull()) break;
    page = master.AsLong();
    // A master already in the chain closes a cycle: each of its pages is
    // listed once.
    if (chain.Contains(page)) break;
    chain.Add(page);
  }
  return chain.Ids();
}

CIdList CObjectLookups::ReadChildPages(int32_t pageId) {
  CIdList children;
  CAdoRecordset recordset(&m_connection);
  if (!OpenRows(&recordset, m_connection, "SELECT page_id FROM pages WHERE page_master_id=?",
                CDbParams{pageId})) {
    return children;
  }
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t child = 0;
    // A row whose page_id cannot be read stops the list there, keeping the children read before
    // it.
    if (!ReadLong(recordset, "page_id", &child)) break;
    children.push_back(child);
  }
  return children;
}

CIdList CObjectLookups::GetPageDescendants(int32_t pageId) {
  CIdSet below;
  // Pages still to visit, the next on top; children go on in reverse so the
  // first child comes off first and its subtree is done before its sibling.
  std::vector<int32_t> pending;
  const auto pushChildren = [&](int32_t page) {
    const CIdList children = ReadChildPages(page);
    // Children [a,b,c] are pushed as c,b,a, so a is popped next and its own children are pushed
    // above b and c.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  };
  // Tracing page 8, where 8 and 9 are each other's master: 9 is pushed and then popped and listed.
  // Its child 8 is then pushed, popped and skipped as the starting page, so the result is 9 alone.
  pushChildren(pageId);
  while (!pending.empty()) {
    const int32_t page = pending.back();
    pending.pop_back();
    // The page itself or one already listed: a cycle, which ends here.
    if (page == pageId || below.Contains(page)) continue;
    below.Add(page);
    pushChildren(page);
  }
  return below.Ids();
}

// UNION, not UNION ALL: a page met again adds no row, so a cycle ends the
// recursion on both providers.
CIdList CObjectLookups::GetExistingPageChain(int32_t pageId) {
  // The anchor keeps the page only if it has a row, and each step joins to the master's own row,
  // so a master id without a row ends the chain.
  return ReadPageIds(
      "WITH RECURSIVE chain(page_id) AS ("
      "SELECT page_id FROM pages WHERE page_id=? "
      "UNION SELECT masters.page_id FROM chain "
      "INNER JOIN pages AS page ON page.page_id=chain.page_id "
      "INNER JOIN pages AS masters ON masters.page_id=page.page_master_id) "
      "SELECT page_id FROM chain",
      pageId);
}

CIdList CObjectLookups::GetExistingPagesBelow(int32_t pageId) {
  // The anchor is the page's direct children, and each round adds the children of the pages
  // already found. The result holds only ids that have rows.
  CIdList below = ReadPageIds(
      "WITH RECURSIVE below(page_id) AS ("
      "SELECT page_id FROM pages WHERE page_master_id=? "
      "UNION SELECT pages.page_id FROM pages "
      "INNER JOIN below ON pages.page_master_id=below.page_id) "
      "SELECT page_id FROM below",
      pageId);
  // Inside a cycle the walk comes back to the page, which is not below itself.
  std::erase(below, pageId);
  return below;
}

CIdList CObjectLookups::ReadPageIds(const char* sql, int32_t pageId) {
  CIdList pages;
  CAdoRecordset recordset(&m_connection);
  if (!OpenRows(&recordset, m_connection, sql, CDbParams{pageId})) return pages;
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t page = 0;
    // Unlike ReadChildPages, an unreadable row discards everything read so far and returns an
    // empty list.
    if (!ReadLong(recordset, "page_id", &page)) return {};
    pages.push_back(page);
  }
  return pages;
}

bool CObjectLookups::ObjectExists(int32_t objectId, int objectType) {
  // The -1 case is decided by the type alone, with no query, so it holds even for an empty table
  // or an unreachable database.
  if (objectId == -1) {
    return objectType == qvObjectTypeAll || objectType == qvObjectTypeOrder ||
           objectType == qvObjectTypeAdvertiser || objectType == qvObjectTypePage;
  }
  const char* sql = nullptr;
  switch (objectType) {
    case qvObjectTypeZone:
      sql = "SELECT * FROM zones WHERE zone_id=?";
      break;
    case qvObjectTypeCampaign:
      sql = "SELECT * FROM campaigns WHERE camp_id=?";
      break;
    case qvObjectTypeOrder:
      sql = "SELECT * FROM orders WHERE order_id=?";
      break;
    case qvObjectTypeBanner:
      sql = "SELECT * FROM banners WHERE banner_id=?";
      break;
    case qvObjectTypeAdvertiser:
      sql = "SELECT * FROM advertisers WHERE ad_id=?";
      break;
    case qvObjectTypePage:
      sql = "SELECT * FROM pages WHERE page_id=?";
      break;
    default:
      // Any type without a case here, including the all-objects type with a real id, is false
      // without a query.
      return false;
  }
  CAdoRecordset recordset(&m_connection);
  // The presence of any row decides; a failed open counts as absent.
  return OpenRows(&recordset, m_connection, sql, CDbParams{objectId}) && !recordset.IsEOF();
}

}  // namespace velmora
