// CLookups: the facts about objects that the commands look up on the
// running command's connection: the container of a campaign, order or zone,
// the pages above and below a page, whether an object exists, the zone,
// page and page position loaders, and the caller's zone picker.
//
// Without a request context: -999 for a container, the page alone for its
// ancestors, "" for its descendants and the picker, false for an existence,
// RC_NO_CONTEXT for a loader.
#ifndef VELMORA_ADMIN_CORE_RIGHTS_LOOKUPS_H_
#define VELMORA_ADMIN_CORE_RIGHTS_LOOKUPS_H_

#include <cstdint>
#include <string>

#include "admin/core/request/admin_request.h"
#include "admin/core/request/request_contexts.h"
#include "admin/core/rights/shared_records.h"

namespace velmora {

class CLookups {
 public:
  // `contexts` must outlive the object.
  explicit CLookups(CRequestContexts& contexts) : m_contexts(contexts) {}
  CLookups(const CLookups&) = delete;
  CLookups& operator=(const CLookups&) = delete;

  // The container of a campaign, order or zone (object_lookups.h).
  int32_t GetCampaignOrderId(CHttpServerContext* pCtxt, int32_t campaignId);
  int32_t GetCampaignZoneId(CHttpServerContext* pCtxt, int32_t campaignId);
  int32_t GetOrderAdId(CHttpServerContext* pCtxt, int32_t orderId);
  int32_t GetZonePageId(CHttpServerContext* pCtxt, int32_t zoneId);
  // ",page,master,master's master...", and ",id,id..." of every page below
  // the page ("" for none).
  std::string GetPageAncestors(CHttpServerContext* pCtxt, int32_t pageId);
  std::string GetPageDescendants(CHttpServerContext* pCtxt, int32_t pageId);
  // Id -1 exists for object types 0, 3, 5 and 6; other ids by their row.
  bool ObjectExists(CHttpServerContext* pCtxt, int32_t objectId, int objectType);

  // Fill the record from the row of its id: 0, the type's not-found code,
  // RC_NO_CONTEXT, or a database failure code (shared_records.h).
  int32_t DbLoadZone(CHttpServerContext* pCtxt, CZoneRecord* zone);
  int32_t DbLoadPage(CHttpServerContext* pCtxt, CPageRecord* page);
  int32_t DbLoadPagePosition(CHttpServerContext* pCtxt, CPagePositionRecord* position);

  // The caller's zones as "<SELECT NAME=ZoneId ...>" (zone_select.h), on the
  // command's context; "" when it may see none. `extraAttributes` (or null)
  // is markup of the caller's own.
  std::string GetZoneSelect(const CAdminRequest& request, int32_t currentZoneId, int32_t listSize,
                            int32_t maxTextLength, bool withNone, const char* extraAttributes);

 private:
  CRequestContexts& m_contexts;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RIGHTS_LOOKUPS_H_
