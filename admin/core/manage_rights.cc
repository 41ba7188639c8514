/*
 * Both checks ask the server about the current login on every object (-1) of a type: the first ORs
 * the advertiser and page rights and tests them against PERM_MANAGE, the second hands back the
 * global permission unchanged.
 */
#include "admin/core/manage_rights.h"

namespace velmora {

bool CanManageAdvertisersOrPages(CAdminHttpServer* server, CHttpServerContext* pCtxt) {
  const int32_t advertisers = server->GetRightsOrBelow(pCtxt, LOGIN_ID_CURRENT, -1,
                                                       qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  const int32_t pages =
      server->GetRightsOrBelow(pCtxt, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES);
  return ((advertisers | pages) & PERM_MANAGE) != 0;
}

int32_t GlobalRights(CAdminHttpServer* server, CHttpServerContext* pCtxt) {
  return server->GetPermission(pCtxt, LOGIN_ID_CURRENT, -1, qvObjectTypeAll, PERM_TYPE_ALL);
}

}  // namespace velmora
