// The full rebuild of the two tables that the service derives its serving
// rules from, made by the administration before it asks the service to
// reload:
//   pages_tree      (page_master_id, page_id): (0, 0); for every page P,
//                   (P, P) and (A, P) for each ancestor A up the
//                   page_master_id chain;
//   campaign_zones  (camp_id, zone_id, camp_zone_locked): the zones that
//                   serve each campaign, every row locked (-1).
// pages_tree goes first: the sub-zone rule of campaign_zones reads it.
//
// Each rebuild empties and refills its table in one transaction on the
// connection it is given, and commits only when every statement succeeded.
// A database error (logged by the connection) rolls the transaction back, so
// the table keeps its previous rows and the caller never asks the service to
// reload from a half-written table. The service's per-object upkeep
// (service/derived_tables_upkeep.h) keeps the same tables in step between
// two rebuilds.
//
// Not thread-safe: the connection belongs to the caller's command.
#ifndef VELMORA_ADMIN_CORE_DERIVED_TABLES_REBUILD_H_
#define VELMORA_ADMIN_CORE_DERIVED_TABLES_REBUILD_H_

#include <functional>

#include "shared/db/ado_connection.h"

namespace velmora {

// Called at each step of progress (a page of pages_tree, ten campaigns of
// campaign_zones); the reload command turns each into a "#" on the page.
using RebuildProgress = std::function<void()>;

// The value every rebuilt campaign_zones row gets in camp_zone_locked.
inline constexpr int16_t kCampZoneLocked = -1;

// Rebuilds pages_tree on the open `connection`. A page that names itself or
// one of its own descendants as master ends its walk up there, so a cycle in
// page_master_id neither repeats a row nor loops. False after a database
// error, with pages_tree as it was.
bool RebuildPagesTree(CAdoConnection* connection, const RebuildProgress& progress);

// Rebuilds campaign_zones on the open `connection` from campaigns, zones and
// pages_tree. A campaign without sub-zones serves its own zone. One with
// sub-zones serves, when its zone exists, its zone and every zone of the same
// page position on the zone's page and the pages below it whose
// zone_master_zones_active is set; when its zone does not exist, nothing.
// False after a database error, with campaign_zones as it was.
bool RebuildCampaignZones(CAdoConnection* connection, const RebuildProgress& progress);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_DERIVED_TABLES_REBUILD_H_
