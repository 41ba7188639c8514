// Upkeep of the derived tables on the SQLite database: campaign_zones
// (which zones each campaign serves) and pages_tree (every page with each
// of its ancestors, itself included), kept in step with one object at a
// time between two reloads. The rows of each page and campaign follow the
// same rules as the administration's rebuild (shared/db/derived_tables.h),
// so a reload leaves what the upkeep wrote as it was. On PostgreSQL the
// administration maintains both, so the per-object refresh calls the writers
// here only for SQLite; ReadPagesBelow reads pages_tree on either.
//
// Reads go through the table classes on connections of their own and are
// copied out before anything is written; each operation then writes on a
// connection of its own, opened from the service's database settings. A
// failed statement is logged by the connection and otherwise ignored: the
// model refresh that follows does not depend on it. Every campaign_zones row
// written here is locked (kCampZoneLocked).
//
// None of it touches the ad model.
#ifndef VELMORA_SERVICE_CORE_DERIVED_TABLES_UPKEEP_H_
#define VELMORA_SERVICE_CORE_DERIVED_TABLES_UPKEEP_H_

#include <cstdint>
#include <vector>

namespace velmora {

// The pages below `lPageMasterId` in pages_tree, that page included.
std::vector<int32_t> ReadPagesBelow(int32_t lPageMasterId);

// campaign_zones for one campaign (AddCampaignZones): its own zone or, with
// sub-zones (`nCampSubZonesActive` != 0), its zone and the zones of the same
// page position on the zone's page and every page below it whose
// zone_master_zones_active is set.
void WriteCampaignZones(int32_t lCampId, int32_t lZoneId, int16_t nCampSubZonesActive);
void DeleteCampaignZoneRows(int32_t lCampId);

// pages_tree for a new page (AddPageTreeRows): (page, page), (master, page)
// and (m, page) for every master m further up, read from pages.
// `lPageMasterId` -1 is a top page. A cycle in page_master_id ends the walk.
void WritePageTreeRows(int32_t lPageId, int32_t lPageMasterId);
// campaign_zones for the zones of the page and the pages below it: the rows
// of the campaigns with sub-zones on the zones of its masters, and of those
// booked on the zones themselves, are written again. Needs the page's
// pages_tree rows.
void WritePageCampaignZones(int32_t lPageId);
// A page moved to `lNewMasterId`: the pages_tree and campaign_zones rows of
// the page and of every page below it are written again.
void RebuildMovedPageRows(int32_t lPageId, int32_t lNewMasterId);
// The campaign_zones rows of the zones of the page and the pages below it.
void DeletePageCampaignZoneRows(int32_t lPageId);
// The pages_tree rows of the page and of every page below it.
void DeletePageTreeRows(int32_t lPageId);

// campaign_zones for one zone on page `lPageId` at `lPagePositionId`: the
// rows of the campaigns with sub-zones on the zones of the same position on
// the page's masters, and of those booked on the zone itself, are written
// again.
void WriteZoneCampaignZones(int32_t lZoneId, int32_t lPageId, int32_t lPagePositionId);
// The rows of the campaigns booked on the zone and the rows naming the zone.
void DeleteZoneCampaignZoneRows(int32_t lZoneId);

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_DERIVED_TABLES_UPKEEP_H_
