// The size rule of weights on campaigns. The service shows in a zone only
// banners whose type has the size of the zone's page position: a banner
// weighted on a campaign of a zone of another size is never shown, and a
// campaign none of whose weighted banners fits takes its zone's traffic and
// answers it with the default banner. So every write that could pair a
// campaign's zone with a weighted banner of another size asks here first,
// with the values it would write, and is refused with its own code when a
// weight would not fit:
//   - a weight written on a campaign (its banner and the campaign's zone);
//   - a campaign moved to another zone (every banner weighted on it);
//   - a banner given another type (every campaign it is weighted on);
//   - a banner type given another size (every weight on a campaign of a
//     banner of the type);
//   - a zone moved to another page position (every weight on a campaign
//     of the zone);
//   - a page position given another size (every weight on a campaign of a
//     zone at the position).
// A campaign, zone, page position, banner or banner type without its row
// tells no size and passes. The order's weights name no zone and are not
// asked about. A write that leaves the zone, type, position or size as
// stored asks nothing, so an object that already misfits can still be
// edited otherwise.
#ifndef VELMORA_ADMIN_ADVERTISING_BANNER_FIT_H_
#define VELMORA_ADMIN_ADVERTISING_BANNER_FIT_H_

#include <cstdint>
#include <string>

#include "admin/core/request/request_contexts.h"

namespace velmora {

// A statement about the sizes of weights on campaigns and its arguments,
// bound in the order they stand: for a write, one that names the weights it
// would leave that would not fit (banner, campaign and the zone it would
// have).
struct CFitQuestion {
  std::string sql;
  CDbParams args;
};

// Banner `bannerId` weighted on campaign `campId`.
CFitQuestion WeightFitQuestion(int32_t campId, int32_t bannerId);
// Campaign `campId` moved to zone `zoneId`.
CFitQuestion CampaignZoneFitQuestion(int32_t campId, int32_t zoneId);
// Banner `bannerId` given the type `bannerTypeId`.
CFitQuestion BannerTypeFitQuestion(int32_t bannerId, int32_t bannerTypeId);
// Banner type `bannerTypeId` given the size `width` x `height`.
CFitQuestion BannerTypeSizeFitQuestion(int32_t bannerTypeId, int16_t width, int16_t height);
// Zone `zoneId` moved to the page position `pagePositionId`.
CFitQuestion ZonePositionFitQuestion(int32_t zoneId, int32_t pagePositionId);
// Page position `pagePositionId` given the size `width` x `height`.
CFitQuestion PagePositionSizeFitQuestion(int32_t pagePositionId, int16_t width, int16_t height);

// The ids of the banners that would not fit campaign `campId` (a
// statement of one column): the weight form's banner list leaves them out.
CFitQuestion MisfitBannersOf(int32_t campId);

// 0 when every weight `question` asks about fits, on the command's
// connection; `misfitCode` when one does not, with the first few named in
// the context's refusal detail ("Does not fit: banner "Echo" on campaign 5
// in zone "Top"."), so that the operator need not hunt through the lists;
// or the database failure: a write is never let through on a question left
// unanswered.
int32_t CheckWeightsFit(CRequestContext& context, const CFitQuestion& question, int32_t misfitCode);

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_BANNER_FIT_H_
