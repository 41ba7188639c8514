// The campaign list's statements, apart from the rendering of its rows
// (CCampaignCommands::GetCampaignList): one shape for each place the list
// is shown, and within it for what the caller's rights reach.
//
//   embedded in        rows                                 rights column
//   (own list)         every campaign the caller may see,   14/16 by order
//                      paged on the keys and joined to the
//                      rest; counted apart when unfiltered
//   a zone             the zone's campaigns                 14/16 by order
//   an order           the order's campaigns                the caller's on
//                                                           the order
//
// A caller without rights on all orders sees only the campaigns of its own
// orders, and without rights on all pages only those in its zones.
#ifndef VELMORA_ADMIN_ADVERTISING_CAMPAIGN_LIST_QUERY_H_
#define VELMORA_ADMIN_ADVERTISING_CAMPAIGN_LIST_QUERY_H_

#include <cstdint>

#include "admin/core/frame/list_builder.h"
#include "admin/core/request/side_query.h"
#include "admin/core/rights/rights.h"

namespace velmora {

// How many campaigns the whole list shows; false after a database failure.
bool CountCampaignsWithTheirObjects(CAdoConnection& connection, int32_t* count);

// Fills `query` (its statements, their values, and the whole list's count)
// with the list embedded in an object of `embeddingType`: qvObjectTypeAll
// the own list, qvObjectTypeZone or qvObjectTypeOrder the campaigns of the
// zone or order `objectId`. `orderRights` are the caller's rights on all
// orders. `wholeListCount`, when not null, holds the count made beside the
// page; a count that failed there is made again here on `connection`.
// False when no list is shown: the caller has no right on the zone or
// order, or the count cannot be read.
bool BuildCampaignListQuery(CRights& rights, const CAdminRequest& adminRequest, CAdoConnection& connection,
                            int32_t orderRights, uint8_t embeddingType, int32_t objectId,
                            CSideQuery<int32_t>* wholeListCount, CListRequest* query);

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_CAMPAIGN_LIST_QUERY_H_
