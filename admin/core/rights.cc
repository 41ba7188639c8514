// The rights of a login as the administration's commands ask for them: the
// members of CAdminHttpServer that find the command's connection and the
// login (LOGIN_ID_CURRENT is the caller) and hand the question to the rights
// engine (rights_engine.h) or the permitted-id lists (permitted_ids.h).
// Without a request context every answer is "no rights": 0, or ",-999".
#include "admin/core/admin_http_server.h"
#include "admin/core/permitted_ids.h"
#include "admin/core/rights_engine.h"

namespace velmora {

// Only LOGIN_ID_CURRENT is resolved, to the login stored in this server context's request context.
// Any other id is returned as given without looking at the context. A current-login request with
// no context found becomes LOGIN_ID_NONE.
int32_t CAdminHttpServer::ResolveLoginId(CHttpServerContext* pCtxt, int32_t loginId) {
  if (loginId != LOGIN_ID_CURRENT) return loginId;
  const CRequestContext* context = FindContext(pCtxt);
  return context == nullptr ? LOGIN_ID_NONE : context->m_lLoginId;
}

// ---- Rights engine ----------------------------------------------------------

int32_t CAdminHttpServer::GetPermission(CHttpServerContext* pCtxt, int32_t loginId,
                                        int32_t objectId, uint8_t objectType, uint8_t permType) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return 0;
  // The engine is built on the command's own connection for this single question and dropped when
  // the statement ends, so nothing it reads is kept between calls. The permission type is passed
  // through here, unlike in the three members after this one.
  return CRightsEngine(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetPermission(objectId, objectType, permType);
}

// The permission type is ignored here and in the two members that follow, which also leave it
// unnamed. The engine is asked about the object and its type alone.
int32_t CAdminHttpServer::GetObjectRights(CHttpServerContext* pCtxt, int32_t loginId,
                                          int32_t objectId, uint8_t objectType,
                                          uint8_t /*permType*/) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return 0;
  return CRightsEngine(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetObjectRights(objectId, objectType);
}

// The steps match GetObjectRights, find the context, resolve the login and ask a one-call engine;
// only the engine method differs.
int32_t CAdminHttpServer::GetRightsOrBelow(CHttpServerContext* pCtxt, int32_t loginId,
                                           int32_t objectId, uint8_t objectType,
                                           uint8_t /*permType*/) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return 0;
  return CRightsEngine(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetRightsOrBelow(objectId, objectType);
}

int32_t CAdminHttpServer::GetChildRights(CHttpServerContext* pCtxt, int32_t loginId,
                                         int32_t objectId, uint8_t objectType,
                                         uint8_t /*permType*/) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return 0;
  return CRightsEngine(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetChildRights(objectId, objectType);
}

int32_t CAdminHttpServer::GetDirectChildRights(CHttpServerContext* pCtxt, int32_t loginId,
                                               int32_t objectId, uint8_t objectType,
                                               uint8_t /*permType*/) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return 0;
  return CRightsEngine(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetDirectChildRights(objectId, objectType);
}

// No object is involved: the engine is asked about the login's rights for the permission type as a
// whole.
int32_t CAdminHttpServer::GetPermTypeRights(CHttpServerContext* pCtxt, int32_t loginId,
                                            uint8_t permType) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return 0;
  return CRightsEngine(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetPermTypeRights(permType);
}

// ---- Permitted-id lists -----------------------------------------------------

std::string CAdminHttpServer::GetPermittedAdIds(CHttpServerContext* pCtxt, int32_t loginId,
                                                int32_t mask) {
  // The permitted-id lists follow the same pattern on CPermittedIds, with the mask handed through
  // unchanged. A missing context returns kNoPermittedIds, the same string CPermittedIds returns
  // when one of its reads fails, so a caller cannot tell the two apart.
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return std::string(kNoPermittedIds);
  return CPermittedIds(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetPermittedAdIds(mask);
}

std::string CAdminHttpServer::GetPermittedOrderIds(CHttpServerContext* pCtxt, int32_t loginId,
                                                   int32_t mask) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return std::string(kNoPermittedIds);
  return CPermittedIds(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetPermittedOrderIds(mask);
}

std::string CAdminHttpServer::GetPermittedPageIds(CHttpServerContext* pCtxt, int32_t loginId,
                                                  int32_t mask) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return std::string(kNoPermittedIds);
  return CPermittedIds(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetPermittedPageIds(mask);
}

std::string CAdminHttpServer::GetPermittedZoneIds(CHttpServerContext* pCtxt, int32_t loginId,
                                                  int32_t mask) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return std::string(kNoPermittedIds);
  return CPermittedIds(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetPermittedZoneIds(mask);
}

// Like the other lists, a new CPermittedIds is built per call on the command's connection with the
// resolved login.
std::string CAdminHttpServer::GetPermittedBannerIds(CHttpServerContext* pCtxt, int32_t loginId,
                                                    int32_t mask) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return std::string(kNoPermittedIds);
  return CPermittedIds(*context->m_pConnection, ResolveLoginId(pCtxt, loginId))
      .GetPermittedBannerIds(mask);
}

}  // namespace velmora
