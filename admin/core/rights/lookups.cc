/*
 * Each CLookups member answers on the connection of the command's request and keeps nothing
 * between calls, so every answer reads the database as it is now. The container, page-walk and
 * existence questions go to a CObjectLookups built for that one call; the two page walks come back
 * as comma-led text through FormatIdList. The three record loaders and the zone picker skip
 * CObjectLookups and call their free functions directly on the same connection. The picker alone
 * also reads the request's context, for the caller's login.
 */
#include "admin/core/rights/lookups.h"

#include "admin/core/base/id_list.h"
#include "admin/core/rights/object_lookups.h"
#include "admin/core/rights/zone_select.h"

namespace velmora {
namespace {

// The answer of `ask` on the object lookups of the command's connection.
template <class Ask>
auto AskLookups(const CAdminRequest& request, Ask ask) {
  // A new CObjectLookups is made for each call and dies with it, so the connection reference it
  // holds never outlives the request it came from.
  CObjectLookups lookups(request.Connection());
  return ask(lookups);
}

}  // namespace

int32_t CLookups::GetCampaignOrderId(const CAdminRequest& request, int32_t campaignId) {
  return AskLookups(request, [&](CObjectLookups& lookups) { return lookups.GetCampaignOrderId(campaignId); });
}

int32_t CLookups::GetCampaignZoneId(const CAdminRequest& request, int32_t campaignId) {
  return AskLookups(request, [&](CObjectLookups& lookups) { return lookups.GetCampaignZoneId(campaignId); });
}

int32_t CLookups::GetOrderAdId(const CAdminRequest& request, int32_t orderId) {
  return AskLookups(request, [&](CObjectLookups& lookups) { return lookups.GetOrderAdId(orderId); });
}

int32_t CLookups::GetZonePageId(const CAdminRequest& request, int32_t zoneId) {
  return AskLookups(request, [&](CObjectLookups& lookups) { return lookups.GetZonePageId(zoneId); });
}

std::string CLookups::GetPageAncestors(const CAdminRequest& request, int32_t pageId) {
  // By the test inventory, ancestors of page 7 format as ",7,1" and the empty descendant list of
  // page 13 formats as "".
  return AskLookups(request, [&](CObjectLookups& lookups) { return FormatIdList(lookups.GetPageAncestors(pageId)); });
}

std::string CLookups::GetPageDescendants(const CAdminRequest& request, int32_t pageId) {
  return AskLookups(request, [&](CObjectLookups& lookups) { return FormatIdList(lookups.GetPageDescendants(pageId)); });
}

bool CLookups::ObjectExists(const CAdminRequest& request, int32_t objectId, int objectType) {
  return AskLookups(request, [&](CObjectLookups& lookups) { return lookups.ObjectExists(objectId, objectType); });
}

int32_t CLookups::DbLoadZone(const CAdminRequest& request, CZoneRecord* zone) {
  // The loaders bypass CObjectLookups and return the loader's own code unchanged.
  return LoadZoneRecord(request.Connection(), zone);
}

int32_t CLookups::DbLoadPage(const CAdminRequest& request, CPageRecord* page) {
  return LoadPageRecord(request.Connection(), page);
}

int32_t CLookups::DbLoadPagePosition(const CAdminRequest& request, CPagePositionRecord* position) {
  return LoadPagePositionRecord(request.Connection(), position);
}

std::string CLookups::GetZoneSelect(const CAdminRequest& request, int32_t currentZoneId, int32_t listSize,
                                    int32_t maxTextLength, bool withNone, const char* extraAttributes) {
  // The five picker settings travel in one request struct.
  CZoneSelectRequest select;
  select.currentZoneId = currentZoneId;
  select.listSize = listSize;
  select.maxTextLength = maxTextLength;
  select.withNone = withNone;
  select.extraAttributes = extraAttributes;
  // The login is taken from the request's context, not from an argument, so the list is built for
  // the login the command runs as.
  return BuildZoneSelect(request.Connection(), request.context.m_lLoginId, select);
}

}  // namespace velmora
