// Model loading: one loader per table, run in a fixed order on one shared
// connection, and InitZoneCampaigns, which links a zone to the campaigns
// that serve it with each one's quota for the day and its first pacing
// target.
//
// The order is required: weights resolve banners, orders resolve
// advertisers, pages resolve capacities, campaigns resolve orders, the
// owners' weight lists resolve weights, orders and campaigns, zones resolve
// pages and page positions, links resolve zones, pages and campaigns. A
// pointer whose target is not loaded stays null and is never resolved
// later; weight and link rows naming something not loaded are skipped.
//
// A failed open or read is logged by the recordset, which then reads as
// empty, and the load goes on with the next table; the loader reports it
// (returns 0), so the caller knows the model holds only part of the data.
// Each table and procedure is read once, front to back, a row at a time:
// the lists of every object (the weights of the orders and campaigns, the
// hours of the pages, the campaigns of the zones) come in one read each,
// object after object, rather than a query per object, so the load costs
// about what reading the rows costs the database.
//
// The caller holds the model lock when `model` is the one in service; a
// model that a reload loads aside is the reload's alone and needs none.
//
// The row copies (CopyColumns, WeekFromRow) are the one reading of a row
// into a record: the per-object refresh uses them too, so a record read
// again holds exactly what a load would have given it.
#ifndef VELMORA_SERVICE_CORE_MODEL_LOADER_H_
#define VELMORA_SERVICE_CORE_MODEL_LOADER_H_

#include <chrono>

#include "service/core/ad_model.h"
#include "service/core/capacity_pacing.h"
#include "shared/db/ado_connection.h"

namespace velmora {

class CAdvertisers;
class CBanners;
class CBannerWeights;
class CCampaigns;
class CPageCapacities;
class CPages;
class CZones;

// Rows into records: the column fields only; pointers, lists, totals and
// counters are the caller's. A NULL date reads as a null date (no limit), a
// NULL weekday, client limit or page master as -1. A long text that arrived
// cut is read again whole from the current row, hence the non-const
// recordsets.
void CopyColumns(const CAdvertisers& rs, CAdvertiser& advertiser);
void CopyColumns(CBanners& rs, CBanner& banner);
void CopyColumns(const CBannerWeights& rs, CBannerWeight& weight);
void CopyColumns(CCampaigns& rs, CCampaign& campaign);
void CopyColumns(const CPages& rs, CPage& page);
void CopyColumns(const CZones& rs, CZone& zone);
CCapacityWeek WeekFromRow(const CPageCapacities& rs);

// How a load ended.
enum class CLoadOutcome {
  kLoaded,       // every table was read
  kUnreachable,  // the database could not be reached, or the connection broke
  kTimedOut,     // the load's deadline passed (or the server's statement timeout)
  kCancelled,    // a statement was cancelled on the database, not by the load
  kReadFailed,   // a read failed otherwise (a statement's or its data's error)
};
// "the database cannot be reached", "the load timed out", "the load was
// cancelled on the database", "the data could not be read whole".
const char* LoadOutcomeText(CLoadOutcome outcome);

// The load sequence: a connection from the service's database settings,
// every loader in order on it, then the connection is closed. `period` is
// the pacing interval the zones' interval starts are aligned to. With a
// `timeout` (zero: none) the load ends by a deadline of its own, which also
// bounds each statement on the server: a load that makes no progress (a
// plan gone wrong, a lock held for long) ends, and the caller tries again.
// Every loader runs whatever failed before it (after a deadline, a cancel
// or a lost connection its reads fail at once); the outcome is the first
// deadline, cancel or lost connection, else a failed read. On any outcome
// but kLoaded the model holds only what was read.
CLoadOutcome LoadModelWithin(CAdModel& model, const CIntervalPeriod& period,
                             std::chrono::milliseconds timeout);
// The same without a deadline: 1 when every table was read, else 0.
int LoadModel(CAdModel& model, const CIntervalPeriod& period);

// The loaders, in load order. Each adds what it reads and returns 1, or 0
// when one of its reads failed.
int LoadBanners(CAdModel& model, CAdoConnection& connection);
int LoadBannerTypes(CAdModel& model, CAdoConnection& connection);
int LoadBannerWeights(CAdModel& model, CAdoConnection& connection);
int LoadAdvertisers(CAdModel& model, CAdoConnection& connection);
int LoadOrders(CAdModel& model, CAdoConnection& connection);
// Creates the built-in weekday default, then reads page_capacities.
int LoadPageCapacities(CAdModel& model, CAdoConnection& connection);
// Creates the built-in hourly defaults, then reads page_capacities_day for
// every page of the pages table: only a page with exactly 24 rows gets its
// own arrays (row k counts as hour k).
int LoadPageCapacitiesDay(CAdModel& model, CAdoConnection& connection);
int LoadPageCategories(CAdModel& model, CAdoConnection& connection);
// Reads in descending id order, so for equal names and sizes the maps hold
// the position with the smallest id.
int LoadPagePositions(CAdModel& model, CAdoConnection& connection);
int LoadPages(CAdModel& model, CAdoConnection& connection);
int LoadCampaigns(CAdModel& model, CAdoConnection& connection);
// Lists the weights of every order and campaign with its owner, in the row
// order of get_all_banner_weights (for each object the rows
// get_banner_weights gives); rows naming a weight or owner not held are
// skipped.
int LoadOwnerWeights(CAdModel& model, CAdoConnection& connection);
int LoadZones(CAdModel& model, CAdoConnection& connection);
// Links every zone as InitZoneCampaigns would, from one read of
// get_all_zone_campaigns (for each zone the rows get_zone_campaigns gives).
int InitAllZoneCampaigns(CAdModel& model, CAdoConnection& connection,
                         const CIntervalPeriod& period);

// Appends to the zone's links one per row of get_zone_campaigns naming a
// loaded campaign that runs today (from its first to its last day), in row
// order, each with its day quota and first interval target; then stamps the
// zone with today and the current interval start. The caller frees the
// zone's links first, so a campaign is linked to a zone once.
// `connection` may be null: the read then opens its own connection.
// A per-object refresh and a load read alike: both providers read
// committed rows only. A zone whose page is not loaded has no capacity: its links are
// priced with capacity 0 (the line is logged). Returns 0 for a null
// zone, a failed read or an error (the links appended before it stay),
// else 1.
int InitZoneCampaigns(CAdModel& model, CZone* zone, CAdoConnection* connection,
                      const CIntervalPeriod& period);

// The link of `campaign` on `zone`, priced with the zone's page capacities.
std::unique_ptr<CZoneCampaign> MakeZoneCampaign(const CZone& zone, CCampaign* campaign);

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_MODEL_LOADER_H_
