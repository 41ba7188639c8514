// Upkeep of the derived tables on the SQLite database: campaign_zones
// (which zones each campaign serves) and pages_tree (every page with each
// of its ancestors, itself included). On PostgreSQL the administration
// maintains both, so the per-object refresh calls the writers here only for
// SQLite; ReadPagesBelow reads pages_tree on either.
//
// Every statement runs on a connection of its own, opened from the
// service's database settings; reads go through the table classes on
// theirs and are copied out before anything is written. A failed statement
// is logged by the connection and otherwise ignored: the model refresh that
// follows does not depend on it. Every campaign_zones row written here is
// marked as locked by the service (camp_zone_locked -1).
//
// None of it touches the ad model.
#ifndef VELMORA_SERVICE_DERIVED_TABLES_UPKEEP_H_
#define VELMORA_SERVICE_DERIVED_TABLES_UPKEEP_H_

#include <cstdint>
#include <vector>

namespace velmora {

// The pages below `lPageMasterId` in pages_tree, that page included.
std::vector<int32_t> ReadPagesBelow(int32_t lPageMasterId);

// campaign_zones for one campaign: its own zone or, with sub-zones
// (`nCampSubZonesActive` != 0), its zone and the zones of the same page
// position on every page below the zone's page.
void WriteCampaignZones(int32_t lCampId, int32_t lZoneId, int16_t nCampSubZonesActive);
void DeleteCampaignZoneRows(int32_t lCampId);

// pages_tree for a new page: (page, page), (master, page) and (m, page) for
// every master m further up, read from pages. `lPageMasterId` -1 is a top
// page. A cycle in page_master_id ends the walk.
void WritePageTreeRows(int32_t lPageId, int32_t lPageMasterId);
// campaign_zones for the zones of the page and the pages below it: the
// campaigns with sub-zones on the zones of its masters, and those booked on
// the zones themselves. Needs the page's pages_tree rows.
void WritePageCampaignZones(int32_t lPageId);
// A page moved to `lNewMasterId`: the pages_tree and campaign_zones rows of
// the page and of every page below it are written again.
void RebuildMovedPageRows(int32_t lPageId, int32_t lNewMasterId);
// The campaign_zones rows of the zones of the page and the pages below it.
void DeletePageCampaignZoneRows(int32_t lPageId);
// The pages_tree rows of the page and of every page below it.
void DeletePageTreeRows(int32_t lPageId);

// campaign_zones for one zone on page `lPageId` at `lPagePositionId`: the
// campaigns with sub-zones on the zones of the same position on the page's
// masters, and those booked on the zone itself.
void WriteZoneCampaignZones(int32_t lZoneId, int32_t lPageId, int32_t lPagePositionId);
// The rows of the campaigns booked on the zone and the rows naming the zone.
void DeleteZoneCampaignZoneRows(int32_t lZoneId);

}  // namespace velmora

#endif  // VELMORA_SERVICE_DERIVED_TABLES_UPKEEP_H_
