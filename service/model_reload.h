// The whole reload of the ad model and the two orders in which the model is
// emptied: for a reload (the default-banner cache stays) and at stop
// (everything goes, the cache last).
//
// The service reloads when the administration asks for it after changing
// advertising or site data, and when the hourly pacing step finds that a new
// day has begun. The caller holds the model lock for the whole run, so
// banner requests meanwhile answer from the default-banner cache and the
// counting procedures skip the campaign counters. Every record address
// changes: nothing may keep a record pointer across a reload.
#ifndef VELMORA_SERVICE_MODEL_RELOAD_H_
#define VELMORA_SERVICE_MODEL_RELOAD_H_

#include "service/ad_model.h"
#include "service/capacity_pacing.h"
#include "shared/log/date_time.h"

namespace velmora {

// The flush of the three pending-statistics lists to the database. Each call
// takes its list's own lock; none needs the model lock.
class IPendingStatistics {
 public:
  virtual ~IPendingStatistics() = default;
  virtual int SaveStatPageList() = 0;
  virtual int SaveStatImageList() = 0;
  virtual int SaveStatClickList() = 0;
};

// Empties the model in reference order: links before the campaigns they
// point to, zones before pages, pages before their capacity arrays, owners
// of weight lists before the weights, weights before banners. The
// default-banner cache is kept.
void FreeModelForReload(CAdModel& model);

// The stop order: as the reload, then banners, banner types and last the
// default-banner cache.
void FreeModelAtStop(CAdModel& model);

// Frees the model, writes the pending statistics (page views, image loads,
// clicks, in this order), restarts the placeholder counter at 0 and loads
// the model again on a new connection. A load that fails part-way leaves
// what was read until the next reload. Returns 1.
int ReInitAllData(CAdModel& model, IPendingStatistics& statistics, const CIntervalPeriod& period);

// The hourly pacing step. When `dtToday` (the model's day) is before today,
// the whole reload; otherwise every zone's intervals are recomputed and every
// campaign's count for the interval restarts at 0. `dtToday` then becomes
// today. Returns 1.
int ReInitAllIntervals(CAdModel& model, CDateTime& dtToday, IPendingStatistics& statistics,
                       const CIntervalPeriod& period);

}  // namespace velmora

#endif  // VELMORA_SERVICE_MODEL_RELOAD_H_
