/*
 * Reloads the served model. LoadAndSwap reads a whole model into a local CAdModel under a
 * deadline. Only when that load succeeds does it exchange contents with the served model, under
 * the exchange mark and the model lock, restart the placeholder counter and stamp the load.
 * ReInitAllData flushes pending statistics before that load, and ReInitAllIntervals chooses
 * between it and an in-place hourly recompute.
 */
#include "service/core/model_reload.h"

#include <malloc.h>

#include <chrono>

#include "service/core/model_loader.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// The load and the exchange; the records replaced (or, after a failed
// load, the part read) are freed with `loaded` on the way out.
bool LoadAndSwap(CServedModel& served, const CIntervalPeriod& period, CLoadRun& run) {
  // Taken before the load, so the stamp's duration covers both reading and exchange.
  const auto start = std::chrono::steady_clock::now();
  CAdModel loaded;
  run.outcome = LoadModelWithin(loaded, period, run.timeout);
  // On failure, served is untouched; whatever was read is freed with loaded.
  if (run.outcome != CLoadOutcome::kLoaded) return false;
  {
    // The mark is raised before the lock is taken and dropped after the lock is released.
    CModelExchange::CMark exchanging(served.exchange);
    CLock<CRecursiveMutex> lock(served.lock);
    served.model.SwapInventory(loaded);
    served.placeholders.Restart();
  }
  // Set after the lock is released.
  served.stamp.Set({GetNow(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)});
  return true;
}

}  // namespace

void ReleaseFreedMemory() { malloc_trim(0); }

void FreeModelAtStop(CAdModel& model) {
  model.FreeAllZoneCampaigns();
  model.FreeZones();
  model.FreeCampaigns();
  model.FreePages();
  model.FreePagePositions();
  model.FreePageCategories();
  model.FreeCapacityDay();
  model.FreeCapacityWeek();
  model.FreeOrders();
  model.FreeAdvertisers();
  model.FreeBannerWeights();
  model.FreeBanners();
  model.FreeBannerTypes();
}

int LoadModelBeside(CServedModel& served, const CIntervalPeriod& period, CLoadRun* run) {
  CLoadRun unbounded;
  // Without run, the load has no deadline and its outcome is dropped.
  const bool swapped = LoadAndSwap(served, period, run != nullptr ? *run : unbounded);
  // Runs after loaded, which by then holds the replaced records, has been freed.
  ReleaseFreedMemory();
  return swapped ? 1 : 0;
}

int ReInitAllData(CServedModel& served, IPendingStatistics& statistics,
                  const CIntervalPeriod& period, CLoadRun* run) {
  statistics.SaveStatPageList();
  statistics.SaveStatImageList();
  statistics.SaveStatClickList();
  CLoadRun unbounded;
  // A local run stands in so the outcome can be logged even when the caller passed none.
  CLoadRun& load = run != nullptr ? *run : unbounded;
  if (LoadModelBeside(served, period, &load) == 1) return 1;
  WriteLog(LOG_ERROR,
           "[ReInitAllData] The data could not be read whole (%s): the data in service stays\r\n",
           LoadOutcomeText(load.outcome));
  return 0;
}

int ReInitAllIntervals(CServedModel& served, CDateTime& dtToday, IPendingStatistics& statistics,
                       const CIntervalPeriod& period, CLoadRun* run) {
  const CDateTime today = GetToday();
  int result = 1;
  if (dtToday < today) {
    result = ReInitAllData(served, statistics, period, run);
  } else {
    CLock<CRecursiveMutex> lock(served.lock);
    // On the same day, records are updated in place, so their addresses stay valid.
    for (const auto& zone : served.model.Zones()) ReInitZoneIntervals(zone.get(), period);
    for (const auto& campaign : served.model.Campaigns()) campaign->m_lViewedInterval = 0;
  }
  dtToday = today;
  return result;
}

}  // namespace velmora
