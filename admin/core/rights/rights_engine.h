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
// The engine reads the login's rows once, with its first question, and
// answers the rest from them; an engine lives for one command's rights
// questions, so a changed row counts from the next command on (the
// extension's members make a new engine for every call). Objects are still
// read afresh: a row counts only while its object exists. Walks over many
// objects ask the database only for the objects the login has rows for, so
// a login without such rows costs no walk at all.
//
// A failed query is logged by the recordset and the answer is what was OR-ed
// before it: a failure errs towards fewer rights (a failed read of the rows
// leaves none). LOGIN_ID_NONE owns no rows and gets 0 everywhere, without a
// query.
//
// The permission type callers pass beside the object type decides nothing
// here; CRights keeps it in its signatures for its callers.
#ifndef VELMORA_ADMIN_CORE_RIGHTS_RIGHTS_ENGINE_H_
#define VELMORA_ADMIN_CORE_RIGHTS_RIGHTS_ENGINE_H_

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "admin/core/rights/object_lookups.h"
#include "shared/db/ado_connection.h"

namespace velmora {

// The rights on a banner weighted nowhere, which belongs to no advertiser
// yet: whoever holds anything on or below advertisers (`rightsOrBelow`)
// sees it, but only a manager of all advertisers and the login that wrote
// it last may change it; anyone else may read it.
int32_t UnweightedBannerRights(int32_t rightsOrBelow, bool managesAllAdvertisers, bool wroteIt);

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
  // The page rows of `pages`, which exist (the lookups read them back).
  int32_t PageRowsOf(const CIdList& pages);
  // The rows of `objectType` for each id of `column` in the rows of `sql`;
  // without a query when the login has no such rows for single objects.
  int32_t RowsOfEach(const std::string& sql, const CDbParams& args, const char* column,
                     uint8_t objectType, uint8_t permType);
  // The rows of `objectType` for those of `ids` that `sql` reads back: `sql`
  // ends with its id column, and " IN (...)" of the ids is appended.
  int32_t RowsOfExisting(const std::string& sql, const CIdList& ids, const char* column,
                         uint8_t objectType, uint8_t permType);

  // The login's rows for single objects of one type.
  CIdList ObjectsWithRows(uint8_t objectType, uint8_t permType);
  // perm_binary (NULL read as 0) by permission type, object type and object.
  using RowKey = std::tuple<uint8_t, uint8_t, int32_t>;
  const std::map<RowKey, int32_t>& Rows();
  bool OwnsNoRows() const;

  CAdoConnection& m_connection;
  CObjectLookups m_lookups;
  const int32_t m_loginId;
  bool m_rowsRead = false;
  std::map<RowKey, int32_t> m_rows;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RIGHTS_RIGHTS_ENGINE_H_
