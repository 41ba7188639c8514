/*
 * Forwards each rights question of the administration's commands to a CRightsEngine or
 * CPermittedIds that is built for that one call on the request's connection, after turning
 * LOGIN_ID_CURRENT into the caller's login from the request context. Because every member builds a
 * fresh engine, nothing is cached between calls. So GlobalRights, AnyRights and the other combined
 * questions read the login's rows anew for each part they combine. Those combined members only ask
 * for LOGIN_ID_CURRENT, so they always answer for the command's caller.
 */
#include "admin/core/rights/rights.h"

#include "admin/core/rights/permitted_ids.h"
#include "admin/core/rights/rights_engine.h"

namespace velmora {
namespace {

// The caller's login for LOGIN_ID_CURRENT; any other id as it is.
int32_t ResolveLoginId(const CRequestContext& context, int32_t loginId) {
  // Only the exact LOGIN_ID_CURRENT value is replaced. LOGIN_ID_NONE and any real id pass through
  // unchanged, and the engine then answers LOGIN_ID_NONE with 0 without a query.
  return loginId == LOGIN_ID_CURRENT ? context.m_lLoginId : loginId;
}

// The answer of `ask` on the command's rights engine.
template <class Ask>
int32_t AskEngine(const CAdminRequest& request, int32_t loginId, Ask ask) {
  // The engine lives for this one answer only, so its cached rows die with it. A row written by an
  // earlier step of the same command is therefore already seen here.
  CRightsEngine engine(request.Connection(), ResolveLoginId(request.context, loginId));
  return ask(engine);
}

// The list `list` of the command's permitted ids.
template <class List>
std::string AskPermittedIds(const CAdminRequest& request, int32_t loginId, List list) {
  // A new CPermittedIds is built for each list on the same connection, with its own engine and
  // lookups, so two lists share no cached rows.
  CPermittedIds ids(request.Connection(), ResolveLoginId(request.context, loginId));
  return list(ids);
}

}  // namespace

// ---- Rights engine ----------------------------------------------------------

int32_t CRights::GetPermission(const CAdminRequest& request, int32_t loginId, int32_t objectId, uint8_t objectType,
                               uint8_t permType) {
  return AskEngine(request, loginId,
                   [&](CRightsEngine& engine) { return engine.GetPermission(objectId, objectType, permType); });
}

// Example: objectId 42 with qvObjectTypeZone yields the rights of zone 42's page, whatever
// permType the caller passed.
int32_t CRights::GetObjectRights(const CAdminRequest& request, int32_t loginId, int32_t objectId, uint8_t objectType,
                                 uint8_t /*permType*/) {
  return AskEngine(request, loginId,
                   [&](CRightsEngine& engine) { return engine.GetObjectRights(objectId, objectType); });
}

int32_t CRights::GetRightsOrBelow(const CAdminRequest& request, int32_t loginId, int32_t objectId, uint8_t objectType,
                                  uint8_t /*permType*/) {
  return AskEngine(request, loginId,
                   [&](CRightsEngine& engine) { return engine.GetRightsOrBelow(objectId, objectType); });
}

int32_t CRights::GetChildRights(const CAdminRequest& request, int32_t loginId, int32_t objectId, uint8_t objectType,
                                uint8_t /*permType*/) {
  return AskEngine(request, loginId,
                   [&](CRightsEngine& engine) { return engine.GetChildRights(objectId, objectType); });
}

int32_t CRights::GetDirectChildRights(const CAdminRequest& request, int32_t loginId, int32_t objectId,
                                      uint8_t objectType, uint8_t /*permType*/) {
  return AskEngine(request, loginId,
                   [&](CRightsEngine& engine) { return engine.GetDirectChildRights(objectId, objectType); });
}

int32_t CRights::GetPermTypeRights(const CAdminRequest& request, int32_t loginId, uint8_t permType) {
  return AskEngine(request, loginId, [&](CRightsEngine& engine) { return engine.GetPermTypeRights(permType); });
}

int32_t CRights::GlobalRights(const CAdminRequest& request) {
  // Object -1, qvObjectTypeAll and PERM_TYPE_ALL form the key of the global row. The answer is
  // that row's perm_binary alone, or 0 when the caller has no such row.
  return GetPermission(request, LOGIN_ID_CURRENT, -1, qvObjectTypeAll, PERM_TYPE_ALL);
}

int32_t CRights::AnyRights(const CAdminRequest& request) {
  // Each term ORs every row of one permission type, not rights combined over the tree. A caller
  // whose only row is on one order still gets a nonzero orders term. Example: a global row of 1
  // and an advertiser row of 2 give 3.
  return GlobalRights(request) | GetPermTypeRights(request, LOGIN_ID_CURRENT, PERM_TYPE_ADVERTISERS) |
         GetPermTypeRights(request, LOGIN_ID_CURRENT, PERM_TYPE_ORDERS) |
         GetPermTypeRights(request, LOGIN_ID_CURRENT, PERM_TYPE_PAGES);
}

bool CRights::CanManageAdvertisersOrPages(const CAdminRequest& request) {
  // At -1 on advertisers, this covers the global and all-advertisers rows plus the rows of every
  // existing advertiser and of orders whose advertiser exists. On pages, it covers the global and
  // all-pages rows plus every existing page's row. Only the PERM_MANAGE bits of their OR decide
  // the result.
  const int32_t advertisers =
      GetRightsOrBelow(request, LOGIN_ID_CURRENT, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  const int32_t pages = GetRightsOrBelow(request, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES);
  return ((advertisers | pages) & PERM_MANAGE) != 0;
}

bool CRights::SeesAnyPage(const CAdminRequest& request) {
  // The test is > 0, not != 0, so an OR of perm_binary values that comes out negative counts as no
  // right here.
  return GetRightsOrBelow(request, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES) > 0;
}

bool CRights::SeesAnyAdvertiser(const CAdminRequest& request) {
  return GetRightsOrBelow(request, LOGIN_ID_CURRENT, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS) > 0;
}

// ---- Permitted-id lists -----------------------------------------------------

std::string CRights::GetPermittedAdIds(const CAdminRequest& request, int32_t loginId, int32_t mask) {
  // loginId is resolved before CPermittedIds sees it, so the list is that of the login asked for,
  // which need not be the caller.
  return AskPermittedIds(request, loginId, [&](CPermittedIds& ids) { return ids.GetPermittedAdIds(mask); });
}

std::string CRights::GetPermittedOrderIds(const CAdminRequest& request, int32_t loginId, int32_t mask) {
  return AskPermittedIds(request, loginId, [&](CPermittedIds& ids) { return ids.GetPermittedOrderIds(mask); });
}

std::string CRights::GetPermittedPageIds(const CAdminRequest& request, int32_t loginId, int32_t mask) {
  return AskPermittedIds(request, loginId, [&](CPermittedIds& ids) { return ids.GetPermittedPageIds(mask); });
}

std::string CRights::GetPermittedZoneIds(const CAdminRequest& request, int32_t loginId, int32_t mask) {
  return AskPermittedIds(request, loginId, [&](CPermittedIds& ids) { return ids.GetPermittedZoneIds(mask); });
}

std::string CRights::GetPermittedBannerIds(const CAdminRequest& request, int32_t loginId, int32_t mask) {
  return AskPermittedIds(request, loginId, [&](CPermittedIds& ids) { return ids.GetPermittedBannerIds(mask); });
}

}  // namespace velmora
