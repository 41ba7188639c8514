#include "admin/core/rights/rights.h"

#include "admin/core/rights/permitted_ids.h"
#include "admin/core/rights/rights_engine.h"

namespace velmora {
namespace {

// The caller's login for LOGIN_ID_CURRENT; any other id as it is.
int32_t ResolveLoginId(const CRequestContext& context, int32_t loginId) {
  return loginId == LOGIN_ID_CURRENT ? context.m_lLoginId : loginId;
}

// The answer of `ask` on the command's rights engine; 0 without a context.
template <class Ask>
int32_t AskEngine(const CRequestContexts& contexts, CHttpServerContext* pCtxt, int32_t loginId, Ask ask) {
  CRequestContext* context = contexts.Find(pCtxt);
  if (context == nullptr) return 0;
  CRightsEngine engine(*context->m_pConnection, ResolveLoginId(*context, loginId));
  return ask(engine);
}

// The list `list` of the command's permitted ids; ",-999" without a context.
template <class List>
std::string AskPermittedIds(const CRequestContexts& contexts, CHttpServerContext* pCtxt, int32_t loginId,
                            List list) {
  CRequestContext* context = contexts.Find(pCtxt);
  if (context == nullptr) return std::string(kNoPermittedIds);
  CPermittedIds ids(*context->m_pConnection, ResolveLoginId(*context, loginId));
  return list(ids);
}

}  // namespace

// ---- Rights engine ----------------------------------------------------------

int32_t CRights::GetPermission(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId, uint8_t objectType,
                               uint8_t permType) {
  return AskEngine(m_contexts, pCtxt, loginId,
                   [&](CRightsEngine& engine) { return engine.GetPermission(objectId, objectType, permType); });
}

int32_t CRights::GetObjectRights(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId,
                                 uint8_t objectType, uint8_t /*permType*/) {
  return AskEngine(m_contexts, pCtxt, loginId,
                   [&](CRightsEngine& engine) { return engine.GetObjectRights(objectId, objectType); });
}

int32_t CRights::GetRightsOrBelow(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId,
                                  uint8_t objectType, uint8_t /*permType*/) {
  return AskEngine(m_contexts, pCtxt, loginId,
                   [&](CRightsEngine& engine) { return engine.GetRightsOrBelow(objectId, objectType); });
}

int32_t CRights::GetChildRights(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId, uint8_t objectType,
                                uint8_t /*permType*/) {
  return AskEngine(m_contexts, pCtxt, loginId,
                   [&](CRightsEngine& engine) { return engine.GetChildRights(objectId, objectType); });
}

int32_t CRights::GetDirectChildRights(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId,
                                      uint8_t objectType, uint8_t /*permType*/) {
  return AskEngine(m_contexts, pCtxt, loginId,
                   [&](CRightsEngine& engine) { return engine.GetDirectChildRights(objectId, objectType); });
}

int32_t CRights::GetPermTypeRights(CHttpServerContext* pCtxt, int32_t loginId, uint8_t permType) {
  return AskEngine(m_contexts, pCtxt, loginId,
                   [&](CRightsEngine& engine) { return engine.GetPermTypeRights(permType); });
}

int32_t CRights::GlobalRights(CHttpServerContext* pCtxt) {
  return GetPermission(pCtxt, LOGIN_ID_CURRENT, -1, qvObjectTypeAll, PERM_TYPE_ALL);
}

bool CRights::CanManageAdvertisersOrPages(CHttpServerContext* pCtxt) {
  const int32_t advertisers =
      GetRightsOrBelow(pCtxt, LOGIN_ID_CURRENT, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  const int32_t pages = GetRightsOrBelow(pCtxt, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES);
  return ((advertisers | pages) & PERM_MANAGE) != 0;
}

// ---- Permitted-id lists -----------------------------------------------------

std::string CRights::GetPermittedAdIds(CHttpServerContext* pCtxt, int32_t loginId, int32_t mask) {
  return AskPermittedIds(m_contexts, pCtxt, loginId,
                         [&](CPermittedIds& ids) { return ids.GetPermittedAdIds(mask); });
}

std::string CRights::GetPermittedOrderIds(CHttpServerContext* pCtxt, int32_t loginId, int32_t mask) {
  return AskPermittedIds(m_contexts, pCtxt, loginId,
                         [&](CPermittedIds& ids) { return ids.GetPermittedOrderIds(mask); });
}

std::string CRights::GetPermittedPageIds(CHttpServerContext* pCtxt, int32_t loginId, int32_t mask) {
  return AskPermittedIds(m_contexts, pCtxt, loginId,
                         [&](CPermittedIds& ids) { return ids.GetPermittedPageIds(mask); });
}

std::string CRights::GetPermittedZoneIds(CHttpServerContext* pCtxt, int32_t loginId, int32_t mask) {
  return AskPermittedIds(m_contexts, pCtxt, loginId,
                         [&](CPermittedIds& ids) { return ids.GetPermittedZoneIds(mask); });
}

std::string CRights::GetPermittedBannerIds(CHttpServerContext* pCtxt, int32_t loginId, int32_t mask) {
  return AskPermittedIds(m_contexts, pCtxt, loginId,
                         [&](CPermittedIds& ids) { return ids.GetPermittedBannerIds(mask); });
}

}  // namespace velmora
