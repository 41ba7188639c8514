// What the ad model promises in its comments (ad_model.h), as checks. Each
// is asserted where the promise is established, so a debug build stops at
// the first change that breaks one; assert() compiles the calls out of the
// release build, which pays nothing for them. None is for the banner path.
#ifndef VELMORA_SERVICE_CORE_MODEL_INVARIANTS_H_
#define VELMORA_SERVICE_CORE_MODEL_INVARIANTS_H_

#include <vector>

#include "service/core/ad_model.h"

namespace velmora {

// An owner's weight list and type totals: every listed weight has a banner,
// and each total is the sum of the listed weights of its type, added in
// list order and held to the 32-bit range (SaturatingAdd); a type no listed
// weight has totals 0 or is absent.
bool WeightTotalsAreSums(const std::vector<CBannerWeight*>& list, const CTypeWeights& totals);

// Entry h of `runningSums` is hourly[0] + ... + hourly[h], held to the
// 32-bit range.
bool IsRunningSumOf(const CCapacityHours& hourly, const CCapacityHours& runningSums);

// The zone's links each name a campaign the model holds, none twice.
bool ZoneLinksAreHeld(const CAdModel& model, const CZone& zone);

// The zone's page is the page the model holds under its page id, or null
// (a page entered after the zone is not linked to it), and the zone is on
// that page's zone list exactly once.
bool ZoneIsOnItsPage(const CAdModel& model, const CZone& zone);

// All of the model at once, as a load leaves it: every record pointer is
// null or points at the record held under its id, every listed weight is
// held and names its owner, the totals are the sums above, each zone is on
// its page's list and links held campaigns, each page's zone list holds
// only its own zones, and each page reads the capacity arrays it resolves
// to. Linear in the size of the model.
bool ModelIsWhole(const CAdModel& model);

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_MODEL_INVARIANTS_H_
