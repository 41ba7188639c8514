// The rights that the site-wide commands ask for. The reload of the
// service's data and the AdWizard touch the whole inventory, so the caller
// must be able to manage (PERM_MANAGE) advertisers or pages, on the objects
// or below; the user and permission pages ask for the global right.
#ifndef VELMORA_ADMIN_CORE_MANAGE_RIGHTS_H_
#define VELMORA_ADMIN_CORE_MANAGE_RIGHTS_H_

#include "admin/core/admin_http_server.h"

namespace velmora {

// True when the caller's rights on advertisers (object type 5, permission
// type 2) or on pages (object type 6, permission type 4), on them or below,
// hold a bit of PERM_MANAGE. False without a request context.
bool CanManageAdvertisersOrPages(CAdminHttpServer* server, CHttpServerContext* pCtxt);

// The caller's global right (on every object, permission type ALL): the
// only right that counts on the user and permission pages.
int32_t GlobalRights(CAdminHttpServer* server, CHttpServerContext* pCtxt);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_MANAGE_RIGHTS_H_
