// CRightsEngine: what one login may do with an object, combined from its
// login_permissions rows over the object tree.
//
// Rows exist for the whole system (the global row: permission type 1,
// object type 0, object -1), for all objects of a type (object -1) and for
// single advertisers, orders and pages; the rights on zones, campaigns and
// banners are never stored but derived from the advertiser, order and page
// rows above them. A rights value is the OR of the perm_binary of the rows
// that reach the object; the engine applies no mask (callers show a list for
// rights > 0 and allow a write for rights & PERM_MANAGE).
//
// Nothing is cached: every answer reads the rows present at that moment, so
// a changed row counts from the next call on. A failed query is logged by
// the recordset and the answer is what was OR-ed before it: a failure errs
// towards fewer rights. LOGIN_ID_NONE owns no rows and gets 0 everywhere,
// without a query.
//
// The permission type callers pass beside the object type decides nothing
// here; CAdminHttpServer keeps it in its signatures for its callers.
#ifndef VELMORA_ADMIN_CORE_RIGHTS_ENGINE_H_
#define VELMORA_ADMIN_CORE_RIGHTS_ENGINE_H_

#include <cstdint>
#include <string>

#include "admin/core/object_lookups.h"
#include "shared/db/ado_connection.h"

namespace velmora {

class CRightsEngine {
 public:
  // `connection` is the command's and must outlive the object; `loginId`
  // is the login evaluated (already resolved from LOGIN_ID_CURRENT).
  CRightsEngine(CAdoConnection& connection, int32_t loginId)
      : m_connection(connection), m_lookups(connection), m_loginId(loginId) {}

  int32_t LoginId() const { return m_loginId; }

  // The perm_binary of the login's one row for (permission type, object,
  // object type); 0 when there is none or it is NULL.
  int32_t GetPermission(int32_t objectId, uint8_t objectType, uint8_t permType);

  // The rights on one object (id >= 0) or on all objects of the type
  // (id < 0): the rows of the object and of everything it belongs to.
  int32_t GetObjectRights(int32_t objectId, uint8_t objectType);
  // Anything on the object or below it: GetObjectRights | GetChildRights.
  int32_t GetRightsOrBelow(int32_t objectId, uint8_t objectType);
  // The rows of the objects below the object, at any depth.
  int32_t GetChildRights(int32_t objectId, uint8_t objectType);
  // The rows of the objects one level below, without the all-orders row.
  int32_t GetDirectChildRights(int32_t objectId, uint8_t objectType);
  // The OR of all the login's rows of one permission type.
  int32_t GetPermTypeRights(uint8_t permType);

 private:
  int32_t AdvertiserRights(int32_t adId);
  int32_t OrderRights(int32_t orderId);
  int32_t PageRights(int32_t pageId);
  int32_t BannerRights(int32_t bannerId);
  // A campaign's rights when its zone lets the login see it, else 0.
  int32_t WeightedCampaignRights(int32_t campaignId);

  int32_t AllAdvertiserChildRights();
  int32_t AdvertiserChildRights(int32_t adId);
  int32_t AllPageRows();
  // The page rows of `pages`, read back from the pages that still exist.
  int32_t PageRowsOf(const CIdList& pages);
  // The rows of `objectType` for each id of `column` in the rows of `sql`.
  int32_t RowsOfEach(const std::string& sql, const CDbParams& args, const char* column,
                     uint8_t objectType, uint8_t permType);

  bool OwnsNoRows() const;

  CAdoConnection& m_connection;
  CObjectLookups m_lookups;
  const int32_t m_loginId;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RIGHTS_ENGINE_H_
