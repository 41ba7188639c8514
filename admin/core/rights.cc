// The rights of a login, read from login_permissions. GetPermission is the
// one row lookup every rights question is made of.
//
// GetObjectRights, GetRightsOrBelow and GetDirectChildRights are the
// interface of the rights engine that combines those rows over the object
// tree (advertisers, orders, campaigns, banners, pages, zones). Until it is
// built they all give the login's global right (the row of permission type
// PERM_TYPE_ALL on all objects), so a login with that row sees the whole
// menu and everybody else nothing.
#include "admin/core/admin_http_server.h"

namespace velmora {
namespace {

// The seam the rights engine replaces.
int32_t ProvisionalRights(CAdminHttpServer* server, CHttpServerContext* pCtxt, int32_t loginId) {
  return server->GetPermission(pCtxt, loginId, -1, qvObjectTypeAll, PERM_TYPE_ALL);
}

}  // namespace

int32_t CAdminHttpServer::ResolveLoginId(CHttpServerContext* pCtxt, int32_t loginId) {
  if (loginId != LOGIN_ID_CURRENT) return loginId;
  const CRequestContext* context = FindContext(pCtxt);
  return context == nullptr ? LOGIN_ID_NONE : context->m_lLoginId;
}

int32_t CAdminHttpServer::GetPermission(CHttpServerContext* pCtxt, int32_t loginId, int32_t objectId,
                                        uint8_t objectType, uint8_t permType) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return 0;
  loginId = ResolveLoginId(pCtxt, loginId);
  CAdoConnection* connection = context->m_pConnection.get();
  CAdoRecordset recordset(connection);
  if (!recordset.Open("SELECT * FROM login_permissions WHERE login_id=? AND perm_type_id=? "
                      "AND object_id=? AND object_type_id=?",
                      CDbParams{loginId, int{permType}, objectId, int{objectType}}, connection,
                      adOpenForwardOnly, adLockReadOnly) ||
      recordset.IsEOF()) {
    return 0;
  }
  CDbValue rights;
  if (!recordset.GetFieldValue("perm_binary", &rights)) return 0;
  return rights.AsLong();  // NULL reads as 0
}

int32_t CAdminHttpServer::GetObjectRights(CHttpServerContext* pCtxt, int32_t loginId,
                                          int32_t /*objectId*/, uint8_t /*objectType*/,
                                          uint8_t /*permType*/) {
  return ProvisionalRights(this, pCtxt, loginId);
}

int32_t CAdminHttpServer::GetRightsOrBelow(CHttpServerContext* pCtxt, int32_t loginId,
                                           int32_t /*objectId*/, uint8_t /*objectType*/,
                                           uint8_t /*permType*/) {
  return ProvisionalRights(this, pCtxt, loginId);
}

int32_t CAdminHttpServer::GetDirectChildRights(CHttpServerContext* pCtxt, int32_t loginId,
                                               int32_t /*objectId*/, uint8_t /*objectType*/,
                                               uint8_t /*permType*/) {
  return ProvisionalRights(this, pCtxt, loginId);
}

}  // namespace velmora
