// CRights: the rights of a login as the administration's commands ask for
// them, on the running command's connection. The context asked is the
// command's own, handed with the request by the command runner
// (admin_request.h); LOGIN_ID_CURRENT stands for its caller.
//
// The questions themselves are answered by the rights engine
// (rights_engine.h) and the permitted-id lists (permitted_ids.h); only the
// low byte of the object and permission types counts.
#ifndef VELMORA_ADMIN_CORE_RIGHTS_RIGHTS_H_
#define VELMORA_ADMIN_CORE_RIGHTS_RIGHTS_H_

#include <cstdint>
#include <string>

#include "admin/core/request/admin_request.h"

namespace velmora {

class CRights {
 public:
  CRights() = default;
  CRights(const CRights&) = delete;
  CRights& operator=(const CRights&) = delete;

  // The perm_binary of the one login_permissions row of (login, permission
  // type, object, object type); 0 when there is none or it is NULL.
  int32_t GetPermission(const CAdminRequest& request, int32_t loginId, int32_t objectId, uint8_t objectType,
                        uint8_t permType);
  // Rights on an object (id -1: on all objects of the type), on it or below
  // it, on the objects below it at any depth, and on the objects one level
  // below it, combined over the object tree by the rights engine. The
  // permission type decides nothing there.
  int32_t GetObjectRights(const CAdminRequest& request, int32_t loginId, int32_t objectId, uint8_t objectType,
                          uint8_t permType);
  int32_t GetRightsOrBelow(const CAdminRequest& request, int32_t loginId, int32_t objectId, uint8_t objectType,
                           uint8_t permType);
  int32_t GetChildRights(const CAdminRequest& request, int32_t loginId, int32_t objectId, uint8_t objectType,
                         uint8_t permType);
  int32_t GetDirectChildRights(const CAdminRequest& request, int32_t loginId, int32_t objectId, uint8_t objectType,
                               uint8_t permType);
  // The OR of all the login's rows of one permission type.
  int32_t GetPermTypeRights(const CAdminRequest& request, int32_t loginId, uint8_t permType);

  // The caller's global right (on every object, permission type ALL): the
  // only right that counts for users, permissions, banner types, page
  // positions and page capacities.
  int32_t GlobalRights(const CAdminRequest& request);
  // The OR of the caller's global right and its rights of the advertiser,
  // order and page permission types: 0 for a caller who holds no right at
  // all, and so may see nothing.
  int32_t AnyRights(const CAdminRequest& request);
  // True when the caller's rights on advertisers (object type 5) or on pages
  // (object type 6), on them or below, hold a bit of PERM_MANAGE: the right
  // of the site-wide commands, the reload and the AdWizard.
  bool CanManageAdvertisersOrPages(const CAdminRequest& request);
  // True when the caller holds any right on pages (on all, on one or below
  // one, or the global right). Without one it sees no zone, and so none of
  // the campaigns, weights on campaigns and statistics by zone that a right
  // on their advertiser alone does not show.
  bool SeesAnyPage(const CAdminRequest& request);
  // The same on advertisers and orders: without one it sees no order, and
  // so no zone's statistics by the orders that ran there.
  bool SeesAnyAdvertiser(const CAdminRequest& request);

  // ",id,id..." of the single objects whose granting rows pass `mask`
  // (PERM_ANY to see, PERM_MANAGE to change); ",-999" when none or after a
  // database error. BindIdList (id_list.h) makes the list an IN list of
  // bound values.
  std::string GetPermittedAdIds(const CAdminRequest& request, int32_t loginId, int32_t mask);
  std::string GetPermittedOrderIds(const CAdminRequest& request, int32_t loginId, int32_t mask);
  std::string GetPermittedPageIds(const CAdminRequest& request, int32_t loginId, int32_t mask);
  std::string GetPermittedZoneIds(const CAdminRequest& request, int32_t loginId, int32_t mask);
  std::string GetPermittedBannerIds(const CAdminRequest& request, int32_t loginId, int32_t mask);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RIGHTS_RIGHTS_H_
