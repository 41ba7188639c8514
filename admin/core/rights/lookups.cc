#include "admin/core/rights/lookups.h"

#include "admin/core/base/id_list.h"
#include "admin/core/rights/object_lookups.h"
#include "admin/core/rights/zone_select.h"

namespace velmora {
namespace {

// The answer of `ask` on the command's object lookups; `none` without a
// context.
template <class T, class Ask>
T AskLookups(const CRequestContexts& contexts, CHttpServerContext* pCtxt, T none, Ask ask) {
  CRequestContext* context = contexts.Find(pCtxt);
  if (context == nullptr) return none;
  CObjectLookups lookups(*context->m_pConnection);
  return ask(lookups);
}

}  // namespace

int32_t CLookups::GetCampaignOrderId(CHttpServerContext* pCtxt, int32_t campaignId) {
  return AskLookups(m_contexts, pCtxt, kNoObjectId,
                    [&](CObjectLookups& lookups) { return lookups.GetCampaignOrderId(campaignId); });
}

int32_t CLookups::GetCampaignZoneId(CHttpServerContext* pCtxt, int32_t campaignId) {
  return AskLookups(m_contexts, pCtxt, kNoObjectId,
                    [&](CObjectLookups& lookups) { return lookups.GetCampaignZoneId(campaignId); });
}

int32_t CLookups::GetOrderAdId(CHttpServerContext* pCtxt, int32_t orderId) {
  return AskLookups(m_contexts, pCtxt, kNoObjectId,
                    [&](CObjectLookups& lookups) { return lookups.GetOrderAdId(orderId); });
}

int32_t CLookups::GetZonePageId(CHttpServerContext* pCtxt, int32_t zoneId) {
  return AskLookups(m_contexts, pCtxt, kNoObjectId,
                    [&](CObjectLookups& lookups) { return lookups.GetZonePageId(zoneId); });
}

std::string CLookups::GetPageAncestors(CHttpServerContext* pCtxt, int32_t pageId) {
  return AskLookups(m_contexts, pCtxt, FormatIdList({pageId}),
                    [&](CObjectLookups& lookups) { return FormatIdList(lookups.GetPageAncestors(pageId)); });
}

std::string CLookups::GetPageDescendants(CHttpServerContext* pCtxt, int32_t pageId) {
  return AskLookups(m_contexts, pCtxt, std::string(),
                    [&](CObjectLookups& lookups) { return FormatIdList(lookups.GetPageDescendants(pageId)); });
}

bool CLookups::ObjectExists(CHttpServerContext* pCtxt, int32_t objectId, int objectType) {
  return AskLookups(m_contexts, pCtxt, false,
                    [&](CObjectLookups& lookups) { return lookups.ObjectExists(objectId, objectType); });
}

int32_t CLookups::DbLoadZone(CHttpServerContext* pCtxt, CZoneRecord* zone) {
  CRequestContext* context = m_contexts.Find(pCtxt);
  return context == nullptr ? RC_NO_CONTEXT : LoadZoneRecord(*context->m_pConnection, zone);
}

int32_t CLookups::DbLoadPage(CHttpServerContext* pCtxt, CPageRecord* page) {
  CRequestContext* context = m_contexts.Find(pCtxt);
  return context == nullptr ? RC_NO_CONTEXT : LoadPageRecord(*context->m_pConnection, page);
}

int32_t CLookups::DbLoadPagePosition(CHttpServerContext* pCtxt, CPagePositionRecord* position) {
  CRequestContext* context = m_contexts.Find(pCtxt);
  return context == nullptr ? RC_NO_CONTEXT : LoadPagePositionRecord(*context->m_pConnection, position);
}

std::string CLookups::GetZoneSelect(const CAdminRequest& request, int32_t currentZoneId, int32_t listSize,
                                    int32_t maxTextLength, bool withNone, const char* extraAttributes) {
  CZoneSelectRequest select;
  select.currentZoneId = currentZoneId;
  select.listSize = listSize;
  select.maxTextLength = maxTextLength;
  select.withNone = withNone;
  select.extraAttributes = extraAttributes;
  return BuildZoneSelect(request.Connection(), request.context.m_lLoginId, select);
}

}  // namespace velmora
