// The whole reload of the ad model and the order in which the model is
// emptied at stop.
//
// The service reloads when the administration asks for it after changing
// advertising or site data, and when the hourly pacing step finds that a new
// day has begun. The new model is loaded beside the one in service, which
// goes on answering banner requests meanwhile; only when every table was
// read are the two exchanged, under the model lock and in a few steps. A
// load that fails leaves the model in service as it was: an outage of the
// database never empties the site. Every record address changes with a
// reload: nothing may keep a record pointer across one.
#ifndef VELMORA_SERVICE_MODEL_RELOAD_H_
#define VELMORA_SERVICE_MODEL_RELOAD_H_


#include "service/ad_model.h"
#include "service/capacity_pacing.h"
#include "shared/log/date_time.h"
#include "shared/sync/mutex.h"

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

// The stop order: links before the campaigns they point to, zones before
// pages, pages before their capacity arrays, owners of weight lists before
// the weights, weights before banners, then banner types and last the
// default-banner cache.
void FreeModelAtStop(CAdModel& model);

// Hands the memory freed by the allocator back to the system. A model is
// hundreds of thousands of small blocks, and a load reads whole tables
// besides; freed, they stay with the allocator's arenas (one per thread
// that ran a load) unless handed back, and each reload would leave the
// process larger.
void ReleaseFreedMemory();

// Loads a whole model beside `model` without holding `modelLock` and, when
// every table was read, puts it in service: under `modelLock` the two
// exchange what they hold (the default-banner cache, the state word and the
// placeholder counter stay; the counter restarts at 0), with
// m_bExchanging set around it. The replaced records
// are freed after the lock is released and their memory is handed back to
// the system, so reloads do not pile up memory. Returns 1 when the new
// model is in service; 0 when the load failed: `model` is as it was and the
// reason is in the log. One at a time; the caller keeps every other change
// of `model` out meanwhile (the service's reload lock).
int LoadModelBeside(CAdModel& model, const CIntervalPeriod& period,
                    CRecursiveMutex& modelLock);

// Writes the pending statistics (page views, image loads, clicks, in this
// order), so that the campaigns' counts read by the load include them, and
// reloads the model with LoadModelBeside. Returns its result; a failure is
// logged at level 1.
int ReInitAllData(CAdModel& model, IPendingStatistics& statistics, const CIntervalPeriod& period,
                  CRecursiveMutex& modelLock);

// The hourly pacing step. When `dtToday` (the model's day) is before today,
// the whole reload; otherwise, under `modelLock`, every zone's intervals are
// recomputed and every campaign's count for the interval restarts at 0.
// `dtToday` then becomes today. Returns 0 when the day's reload failed,
// else 1.
int ReInitAllIntervals(CAdModel& model, CDateTime& dtToday, IPendingStatistics& statistics,
                       const CIntervalPeriod& period, CRecursiveMutex& modelLock);

}  // namespace velmora

#endif  // VELMORA_SERVICE_MODEL_RELOAD_H_
