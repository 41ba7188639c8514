// Per-object refresh: bring one advertiser, banner, banner weight, campaign,
// page, page capacity set or zone of the in-memory ad model in line with
// its database row without a whole reload. One function per procedure of
// the service interface (RpcAddAdvertiser ... RpcDeleteZone, without the
// "Rpc"); each returns what that procedure answers:
//   Add..., Update...  0 when the object was read and entered or
//                      overwritten, else E_FAIL (no row; an Add of
//                      an id already held; an Update of an id not held);
//   Delete...          always 0, also for an id the model does not hold.
//
// Reads go through the table classes on connections of their own, opened
// from the service's database settings (SetDbSettings), and see committed
// rows only. A failed read is logged by the recordset and reads as "no row".
//
// Records keep their address: an Update overwrites in place, so pointers
// other records hold stay valid. A Delete frees the record and first clears
// every reference to it (orders to a deleted advertiser, weights to a
// deleted banner, zone links to a deleted campaign, zones to a deleted
// page), so no pointer outlives its target. A zone or page whose code name
// or page and position change is found under its new key; when a key is
// given up, a remaining record with the same key takes the entry again.
//
// Derived tables: on the SQLite database (CRefreshContext::nDbKind
// DB_KIND_SQLITE) the campaign, page and zone procedures also keep
// campaign_zones (which zones each campaign serves) and pages_tree (every
// page with each of its ancestors) in step (derived_tables_upkeep.h), each
// statement on a connection of its own; their failures are logged and
// otherwise ignored. On
// PostgreSQL the administration maintains both tables and nothing is
// written here.
//
// Thread safety: none of its own. The caller (the RPC procedure) holds the
// reload lock and the model lock g_csModel for the whole call and writes
// the trace line; it reaches the model in service through
// CServiceModule::Model(), which requires g_csModel.
#ifndef VELMORA_SERVICE_CORE_OBJECT_REFRESH_H_
#define VELMORA_SERVICE_CORE_OBJECT_REFRESH_H_

#include <cstdint>

#include "service/core/ad_model.h"
#include "service/core/capacity_pacing.h"
#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"
#include "shared/status/status_codes.h"

namespace velmora {

// What the campaign, page, capacity and zone procedures need besides the
// model: they rebuild zone links and may keep the derived tables.
struct CRefreshContext {
  int nDbKind = DB_KIND_OTHER;  // the service's m_nDbKind
  CIntervalPeriod period;       // the ReInitIntervals period; rebuilt links align to it
};

int32_t AddAdvertiser(CAdModel& model, int32_t lAdvertiserId);
int32_t UpdateAdvertiser(CAdModel& model, int32_t lAdvertiserId);
int32_t DeleteAdvertiser(CAdModel& model, int32_t lAdvertiserId);

// An Update that changes the banner's type moves the weights that list it
// from the old type's total to the new one in their owners' totals.
int32_t AddBanner(CAdModel& model, int32_t lBannerId);
int32_t UpdateBanner(CAdModel& model, int32_t lBannerId);
// The banner's weights stay, without a banner, and leave their owners'
// weight lists and totals (a weight without a banner is listed nowhere).
int32_t DeleteBanner(CAdModel& model, int32_t lBannerId);

// lObjectTypeId: qvObjectTypeCampaign or qvObjectTypeOrder. The owner's
// weight list and per-type totals follow when the owner is loaded and the
// weight's banner is (a weight without a banner has no type).
int32_t AddBannerWeight(CAdModel& model, int32_t lObjectId, int32_t lObjectTypeId,
                        int32_t lBannerId);
int32_t UpdateBannerWeight(CAdModel& model, int32_t lObjectId, int32_t lObjectTypeId,
                           int32_t lBannerId);
int32_t DeleteBannerWeight(CAdModel& model, int32_t lObjectId, int32_t lObjectTypeId,
                           int32_t lBannerId);

// Add enters the campaign with counters 0 and no weights; Add and Update
// then rebuild the links of every zone campaign_zones names for it (and,
// for Update, of every zone that linked it before, so a zone it left stops
// serving it). Update keeps the counters and weights.
int32_t AddCampaign(CAdModel& model, int32_t lCampId, const CRefreshContext& context);
int32_t UpdateCampaign(CAdModel& model, int32_t lCampId, const CRefreshContext& context);
// Also removes every zone link to the campaign; its weights stay in the
// model's weight list.
int32_t DeleteCampaign(CAdModel& model, int32_t lCampId, const CRefreshContext& context);
// Removes the first link of the zone to the campaign; the database is not
// touched.
int32_t DeleteCampaignZone(CAdModel& model, int32_t lCampId, int32_t lZoneId);

// A page's capacity pointers come from its own arrays, else page 0's, else
// the built-in defaults. Update rebuilds, when the master page changed, the
// links of the zones on the pages below the new master (below the page
// itself when it became a top page).
int32_t AddPage(CAdModel& model, int32_t lPageId, const CRefreshContext& context);
int32_t UpdatePage(CAdModel& model, int32_t lPageId, const CRefreshContext& context);
// The page's zones stay, without a page.
int32_t DeletePage(CAdModel& model, int32_t lPageId, const CRefreshContext& context);

// Weekday capacities (page_capacities) and hourly ones (page_capacities_day,
// which count only with exactly 24 rows). Page 0 holds the site-wide rows:
// every page without rows of its own uses them. After each change every
// page points at the arrays it now resolves to, and the zones of every page
// whose capacities changed get their links rebuilt. Update overwrites the
// arrays in place.
int32_t AddPageCapacities(CAdModel& model, int32_t lPageId, const CRefreshContext& context);
int32_t UpdatePageCapacity(CAdModel& model, int32_t lPageId, const CRefreshContext& context);
int32_t DeletePageCapacity(CAdModel& model, int32_t lPageId, const CRefreshContext& context);
int32_t AddPageCapacitiesDay(CAdModel& model, int32_t lPageId, const CRefreshContext& context);
int32_t UpdatePageCapacityDay(CAdModel& model, int32_t lPageId, const CRefreshContext& context);
int32_t DeletePageCapacityDay(CAdModel& model, int32_t lPageId, const CRefreshContext& context);

// Add links the new zone; Update rebuilds its links when its page, its page
// position or its master flag (zone_master_zones_active) changed.
int32_t AddZone(CAdModel& model, int32_t lZoneId, const CRefreshContext& context);
int32_t UpdateZone(CAdModel& model, int32_t lZoneId, const CRefreshContext& context);
int32_t DeleteZone(CAdModel& model, int32_t lZoneId, const CRefreshContext& context);

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_OBJECT_REFRESH_H_
