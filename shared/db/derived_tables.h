// The rules of the two tables derived from the site and the campaigns, in
// one place for both writers: the administration's full rebuild before a
// reload (admin/core/derived_tables_rebuild.h) and the service's upkeep of
// single objects between two reloads (service/core/derived_tables_upkeep.h).
//   pages_tree      (page_master_id, page_id): for every page P, (P, P) and
//                   (A, P) for each ancestor A up the page_master_id chain;
//                   the rebuild adds (0, 0).
//   campaign_zones  (camp_id, zone_id, camp_zone_locked): the zones that
//                   serve each campaign.
// The sub-zone rule of campaign_zones reads pages_tree, so a page's rows go
// in before the campaigns that reach its zones.
//
// Every statement runs on the connection given, inside whatever transaction
// the caller holds; a database error is logged by the connection and ends
// the rows of that page or campaign.
#ifndef VELMORA_SHARED_DB_DERIVED_TABLES_H_
#define VELMORA_SHARED_DB_DERIVED_TABLES_H_

#include <cstdint>
#include <functional>

#include "shared/db/ado_connection.h"

namespace velmora {

// The value every derived campaign_zones row gets in camp_zone_locked.
inline constexpr int16_t kCampZoneLocked = -1;

// The pages_tree rows of page `lPageId` with master `lPageMasterId` (-1 for
// a top page): (P, P), (M, P) and (A, P) for each master A further up, read
// from pages. A walk that meets the page itself or a master it has already
// written ends there, so a cycle in page_master_id neither repeats a row nor
// loops (a page that names itself as master gets (P, P) once). False after
// a database error.
bool AddPageTreeRows(CAdoConnection* connection, int32_t lPageId, int32_t lPageMasterId);

// The walk of AddPageTreeRows wherever the masters come from: `masterOf`
// gives the master of a page (-1 when the page has no row or no master;
// false when it could not be read), `write` takes each row in turn. False
// when either failed; the walk ends there.
using CPageMasterReader = std::function<bool(int32_t lPageId, int32_t* lPageMasterId)>;
using CPageTreeRowWriter = std::function<bool(int32_t lPageMasterId, int32_t lPageId)>;
bool WalkPageTree(int32_t lPageId, int32_t lPageMasterId, const CPageMasterReader& masterOf,
                  const CPageTreeRowWriter& write);

// The campaign_zones rows of campaign `lCampId` booked on zone `lZoneId`, in
// place of the campaign's locked rows, each with `nLocked`. Without sub-zones
// (`nSubZonesActive` 0): its own zone. With sub-zones: its zone and every
// zone of the same page position on the zone's page and the pages below it
// whose zone_master_zones_active is set; when the zone does not exist,
// nothing is deleted or written. False after a database error.
bool AddCampaignZones(CAdoConnection* connection, int32_t lCampId, int32_t lZoneId,
                      int16_t nSubZonesActive, int16_t nLocked);

// The rows AddCampaignZones gives every campaign whose id lies from
// `lFirstCampId` to `lLastCampId`, booked on the zone and with the sub-zone
// flag its campaigns row holds, in two statements for all of them; for a
// table that holds no rows of those campaigns yet (nothing is deleted).
// False after a database error.
bool AddCampaignZonesOfRange(CAdoConnection* connection, int32_t lFirstCampId, int32_t lLastCampId,
                             int16_t nLocked);

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_DERIVED_TABLES_H_
