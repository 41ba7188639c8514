// Zone lookup: a banner request names its place on a page in one of four
// ways; GetZone turns each into the zone of the ad model that GetBanner then
// serves. Text keys are compared exactly (case-sensitive); page and position
// ids of 0 or below are looked up like any other number.
//
// A miss logs one error line into `misses` and returns null; GetBanner answers a null zone
// from the default-banner cache. The place comes from an anonymous request:
// the same line is written at most once a minute (request_line_log.h), and
// a name goes into it cut and escaped (log_text.h). The caller holds the model lock (the maps
// change only under it); the lookups allocate at most a short key text.
#ifndef VELMORA_SERVICE_SELECTION_ZONE_LOOKUP_H_
#define VELMORA_SERVICE_SELECTION_ZONE_LOOKUP_H_

#include <cstdint>
#include <string>

#include "service/core/ad_model.h"
#include "service/core/request_line_log.h"

namespace velmora {

// By zone_code_name.
CZone* GetZone(const CAdModel& model, CRequestLineLog& misses,
               const std::string& lpszZoneCodeName);

// By page_id and page_position_id.
CZone* GetZone(const CAdModel& model, CRequestLineLog& misses, int32_t lPageId,
               int32_t lPagePositionId);

// By page_code_name and page_position_id.
CZone* GetZone(const CAdModel& model, CRequestLineLog& misses, const std::string& lpszPageCodeName,
               int32_t lPagePositionId);

// By a page name and a banner size. The name is matched against the pages'
// page_code_name; no such page gives the zone named "other". The size picks
// the page position of that width and height, position 1 when none has it.
// Logs nothing itself: the lookup it ends in logs its own miss.
CZone* GetZone(const CAdModel& model, CRequestLineLog& misses,
               const std::string& lpszPageCategoryName, int32_t lWidth, int32_t lHeight);

}  // namespace velmora

#endif  // VELMORA_SERVICE_SELECTION_ZONE_LOOKUP_H_
