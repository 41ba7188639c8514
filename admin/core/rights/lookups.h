// CLookups: the facts about objects that the commands look up on the
// running command's connection: the container of a campaign, order or zone,
// the pages above and below a page, whether an object exists, the zone,
// page and page position loaders, and the caller's zone picker. Each works
// on the context the command's request carries.
#ifndef VELMORA_ADMIN_CORE_RIGHTS_LOOKUPS_H_
#define VELMORA_ADMIN_CORE_RIGHTS_LOOKUPS_H_

#include <cstdint>
#include <string>

#include "admin/core/request/admin_request.h"
#include "admin/core/rights/shared_records.h"

namespace velmora {

class CLookups {
 public:
  CLookups() = default;
  CLookups(const CLookups&) = delete;
  CLookups& operator=(const CLookups&) = delete;

  // The container of a campaign, order or zone (object_lookups.h).
  int32_t GetCampaignOrderId(const CAdminRequest& request, int32_t campaignId);
  int32_t GetCampaignZoneId(const CAdminRequest& request, int32_t campaignId);
  int32_t GetOrderAdId(const CAdminRequest& request, int32_t orderId);
  int32_t GetZonePageId(const CAdminRequest& request, int32_t zoneId);
  // ",page,master,master's master...", and ",id,id..." of every page below
  // the page ("" for none).
  std::string GetPageAncestors(const CAdminRequest& request, int32_t pageId);
  std::string GetPageDescendants(const CAdminRequest& request, int32_t pageId);
  // Id -1 exists for object types 0, 3, 5 and 6; other ids by their row.
  bool ObjectExists(const CAdminRequest& request, int32_t objectId, int objectType);

  // Fill the record from the row of its id: 0, the type's not-found code,
  // or a database failure code (shared_records.h).
  int32_t DbLoadZone(const CAdminRequest& request, CZoneRecord* zone);
  int32_t DbLoadPage(const CAdminRequest& request, CPageRecord* page);
  int32_t DbLoadPagePosition(const CAdminRequest& request, CPagePositionRecord* position);

  // The caller's zones as "<SELECT NAME=ZoneId ...>" (zone_select.h), on the
  // command's context; "" when it may see none. `extraAttributes` (or null)
  // is markup of the caller's own.
  std::string GetZoneSelect(const CAdminRequest& request, int32_t currentZoneId, int32_t listSize,
                            int32_t maxTextLength, bool withNone, const char* extraAttributes);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RIGHTS_LOOKUPS_H_
