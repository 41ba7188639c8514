// CPermittedIds: the single objects one login may see or change although it
// holds no right on all objects of their type, as permitted-id lists
// (id_list.h): ",4,9,12", or ",-999" when none qualifies.
//
// Callers ask the rights engine for the rights on all objects of the type
// first and, when those are < 1, restrict their queries with the list (the
// list made with PERM_ANY) or derive a rights column per row from it (the
// list made with PERM_MANAGE). A row grants when (mask & perm_binary) > 0.
//
// The advertiser, order, page and zone lists hold only what rows for single
// objects grant: rows for all objects of a type and the global row never
// add ids to them (the banner list also weighs the general rows). Rows whose
// objects no longer exist still put their ids into the advertiser and order
// lists; such ids match nothing.
//
// A failed query is logged by the recordset and the list is ",-999": a
// failure errs towards fewer objects. The ids of a list come in no order a
// caller may rely on; each is listed once.
#ifndef VELMORA_ADMIN_CORE_RIGHTS_PERMITTED_IDS_H_
#define VELMORA_ADMIN_CORE_RIGHTS_PERMITTED_IDS_H_

#include <cstdint>
#include <string>

#include "admin/core/base/id_list.h"
#include "admin/core/rights/object_lookups.h"
#include "admin/core/rights/rights_engine.h"
#include "shared/db/ado_connection.h"

namespace velmora {

class CPermittedIds {
 public:
  // `connection` is the command's and must outlive the object; `loginId`
  // is the login evaluated (already resolved from LOGIN_ID_CURRENT).
  CPermittedIds(CAdoConnection& connection, int32_t loginId)
      : m_connection(connection),
        m_lookups(connection),
        m_rights(connection, loginId),
        m_loginId(loginId) {}

  // The advertisers of the login's advertiser rows.
  std::string GetPermittedAdIds(int32_t mask);
  // The orders of those advertisers and of the login's order rows.
  std::string GetPermittedOrderIds(int32_t mask);
  // The pages of the login's page rows and every page below them.
  std::string GetPermittedPageIds(int32_t mask);
  // The zones on those pages.
  std::string GetPermittedZoneIds(int32_t mask);
  // Banners weighted nowhere whose rights (UnweightedBannerRights) pass the
  // mask, banners weighted on a permitted order, and
  // banners weighted on a campaign of a permitted order whose zone the login
  // may see (any zone, for a login with rights on all pages).
  std::string GetPermittedBannerIds(int32_t mask);

 private:
  // Each step adds to *ids and is false after a failed query.
  bool AddGrantedObjects(uint8_t permType, uint8_t objectType, int32_t mask, CIdSet* ids);
  bool AddPermittedOrders(int32_t mask, CIdSet* ids);
  bool AddPermittedPages(int32_t mask, CIdSet* ids);
  bool AddColumn(const std::string& sql, const CDbParams& args, const char* column, CIdSet* ids);

  CAdoConnection& m_connection;
  CObjectLookups m_lookups;
  CRightsEngine m_rights;
  const int32_t m_loginId;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RIGHTS_PERMITTED_IDS_H_
