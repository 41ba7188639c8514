// The full rebuild of the two tables that the service derives its serving
// rules from, made by the administration before it asks the service to
// reload. The rows of each page and campaign follow the rules of
// shared/db/derived_tables.h; the rebuild adds (0, 0) to pages_tree and
// writes every campaign_zones row locked (kCampZoneLocked). pages_tree goes
// first: the sub-zone rule of campaign_zones reads it.
//
// Each rebuild empties and refills its table in one transaction on the
// connection it is given, and commits only when every statement succeeded.
// A database error (logged by the connection) rolls the transaction back, so
// the table keeps its previous rows and the caller never asks the service to
// reload from a half-written table. The service's per-object upkeep
// (service/core/derived_tables_upkeep.h) keeps the same tables in step between
// two rebuilds.
//
// Not thread-safe: the connection belongs to the caller's command.
#ifndef VELMORA_ADMIN_CORE_RELOAD_DERIVED_TABLES_REBUILD_H_
#define VELMORA_ADMIN_CORE_RELOAD_DERIVED_TABLES_REBUILD_H_

#include <functional>

#include "shared/db/ado_connection.h"
#include "shared/db/derived_tables.h"

namespace velmora {

// Called at each step of progress (a page of pages_tree, ten campaigns of
// campaign_zones); the reload command turns each into a "#" on the page.
using RebuildProgress = std::function<void()>;

// Rebuilds pages_tree on the open `connection`: (0, 0) and the rows of every
// page, as AddPageTreeRows walks them, over the masters of one read of
// pages and written many rows to a statement. False after a database
// error, with pages_tree as it was.
bool RebuildPagesTree(CAdoConnection* connection, const RebuildProgress& progress);

// Rebuilds campaign_zones on the open `connection` from campaigns, zones and
// pages_tree: the rows of every campaign, as AddCampaignZones gives them,
// for a thousand campaigns at a time (AddCampaignZonesOfRange). False after
// a database error, with campaign_zones as it was.
bool RebuildCampaignZones(CAdoConnection* connection, const RebuildProgress& progress);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RELOAD_DERIVED_TABLES_REBUILD_H_
