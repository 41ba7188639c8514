// The banner weight list's statements, apart from the rendering of its rows
// (CBannerWeightCommands::GetBannerWeightList): one shape for each list
// mode, and within a mode for what the caller's rights reach.
//
//   mode               rows                                    rights column
//   kOwn               every weight the caller may see, paged  14/16 by order
//                      on the keys and joined to the rest
//   kOrder, kCampaign  the weights on one order or campaign    the caller's
//                                                              on that object
//   kBannerOrders,     one banner's weights on orders or on    14/16 by order
//   kBannerCampaigns   campaigns
//
// A caller without rights on all orders sees only the weights of its own
// orders, and without rights on all pages only the campaigns in its zones.
#ifndef VELMORA_ADMIN_ADVERTISING_WEIGHT_LIST_QUERY_H_
#define VELMORA_ADMIN_ADVERTISING_WEIGHT_LIST_QUERY_H_

#include <cstdint>

#include "admin/core/frame/list_builder.h"
#include "admin/core/request/side_query.h"
#include "admin/core/rights/rights.h"

namespace velmora {

// What a weight list shows (GetBannerWeightList).
enum class CWeightListMode {
  kOwn,              // every weight the caller may see, paged
  kOrder,            // the weights on one order
  kCampaign,         // the weights on one campaign
  kBannerOrders,     // the weights of one banner on orders
  kBannerCampaigns,  // the weights of one banner on campaigns
};

// How many weights the own list of a caller who sees every weight shows,
// and how many of them name a banner that is there.
struct CListedWeights {
  int32_t listed = 0;
  int32_t named = 0;
};

// The counts of the own list; false after a database failure.
bool CountListedWeights(CAdoConnection& connection, CListedWeights* counts);

struct CWeightListQuery {
  CListRequest request;  // the statements and their values, and a count made already
  const char* object = "Order / Campaign";  // the title of the object column
  int32_t baseRights = 0;  // the rights every row has besides its perm_binary column
};

// The statements of the list of `mode` for the object `objectId` (the order,
// the campaign or the banner; unused by kOwn). `wholeListCounts`, when not
// null, holds the own list's counts made beside the page; a count that
// failed there is made again here on `connection`. False when the counts
// cannot be read.
bool BuildWeightListQuery(CRights& rights, const CAdminRequest& adminRequest, CAdoConnection& connection,
                          CWeightListMode mode, int32_t objectId, CSideQuery<CListedWeights>* wholeListCounts,
                          CWeightListQuery* query);

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_WEIGHT_LIST_QUERY_H_
