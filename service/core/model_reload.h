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
#ifndef VELMORA_SERVICE_CORE_MODEL_RELOAD_H_
#define VELMORA_SERVICE_CORE_MODEL_RELOAD_H_


#include <chrono>

#include "service/core/ad_model.h"
#include "service/core/capacity_pacing.h"
#include "service/core/model_exchange.h"
#include "service/core/model_load_stamp.h"
#include "service/core/model_loader.h"
#include "service/core/placeholder_counter.h"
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

// The model in service and what putting a new one in service touches: the
// model lock, the flag banner requests wait on meanwhile, the counter that
// restarts with every new model, and the stamp of its load.
struct CServedModel {
  CAdModel& model;
  CRecursiveMutex& lock;
  CModelExchange& exchange;
  CPlaceholderCounter& placeholders;
  CModelLoadStamp& stamp;
};

// The stop order: links before the campaigns they point to, zones before
// pages, pages before their capacity arrays, owners of weight lists before
// the weights, weights before banners, and last the banner types.
void FreeModelAtStop(CAdModel& model);

// Hands the memory freed by the allocator back to the system. A model is
// hundreds of thousands of small blocks, and a load reads whole tables
// besides; freed, they stay with the allocator's arenas (one per thread
// that ran a load) unless handed back, and each reload would leave the
// process larger.
void ReleaseFreedMemory();

// How long a load may take (zero: no deadline) and, after it, how it ended.
struct CLoadRun {
  std::chrono::milliseconds timeout{0};
  CLoadOutcome outcome = CLoadOutcome::kLoaded;
};

// Loads a whole model beside `served.model` without holding its lock and,
// when every table was read, puts it in service: under the lock the two
// exchange what they hold and the placeholder counter restarts at 0, with
// the exchange flag raised around it; the stamp then says when and how long
// the load took. The replaced records
// are freed after the lock is released and their memory is handed back to
// the system, so reloads do not pile up memory. Returns 1 when the new
// model is in service; 0 when the load failed: `model` is as it was and the
// reason is in the log. One at a time; the caller keeps every other change
// of the model out meanwhile (the service's reload lock). `run` (when
// given) bounds the load and says how it ended.
int LoadModelBeside(CServedModel& served, const CIntervalPeriod& period, CLoadRun* run = nullptr);

// Writes the pending statistics (page views, image loads, clicks, in this
// order), so that the campaigns' counts read by the load include them, and
// reloads the model with LoadModelBeside. Returns its result; a failure is
// logged at level 1 with what ended the load.
int ReInitAllData(CServedModel& served, IPendingStatistics& statistics,
                  const CIntervalPeriod& period, CLoadRun* run = nullptr);

// The hourly pacing step. When `dtToday` (the model's day) is before today,
// the whole reload; otherwise, under the model lock, every zone's intervals are
// recomputed and every campaign's count for the interval restarts at 0.
// `dtToday` then becomes today. Returns 0 when the day's reload failed,
// else 1.
int ReInitAllIntervals(CServedModel& served, CDateTime& dtToday, IPendingStatistics& statistics,
                       const CIntervalPeriod& period, CLoadRun* run = nullptr);

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_MODEL_RELOAD_H_
