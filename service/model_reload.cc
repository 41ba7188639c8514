/*
 * Builds a new ad model beside the one in service and swaps it in under the model lock, so banner
 * requests keep using the old model until every table has been read. ReInitAllIntervals chooses
 * between that whole reload (on a new day) and resetting the intervals in place. ReInitAllData
 * flushes pending statistics before calling LoadModelBeside, and each load hands freed memory back
 * to the system.
 */
#include "service/model_reload.h"

#include <malloc.h>

#include "service/model_loader.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// The load and the exchange; the records replaced (or, after a failed
// load, the part read) are freed with `loaded` on the way out.
bool LoadAndSwap(CAdModel& model, const CIntervalPeriod& period,
                 CRecursiveMutex& modelLock) {
  // After a swap `loaded` holds the old records; after a failed load it holds the part read.
  // Either way it is freed on return, outside the lock.
  CAdModel loaded;
  if (LoadModel(loaded, period) == 0) return false;
  model.m_bExchanging = true;
  {
    CLock<CRecursiveMutex> lock(modelLock);
    model.SwapInventory(loaded);
    // The counter restarts with the new inventory.
    model.m_lPlaceholderCounter = 0;
  }
  model.m_bExchanging = false;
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
  model.FreeDefaultBanners();
}

int LoadModelBeside(CAdModel& model, const CIntervalPeriod& period,
                    CRecursiveMutex& modelLock) {
  const bool swapped = LoadAndSwap(model, period, modelLock);
  // The trim runs after a failed load too, because the partial model was freed as well.
  ReleaseFreedMemory();
  return swapped ? 1 : 0;
}

int ReInitAllData(CAdModel& model, IPendingStatistics& statistics, const CIntervalPeriod& period,
                  CRecursiveMutex& modelLock) {
  // A failed save does not stop the reload; its result is not checked.
  statistics.SaveStatPageList();
  statistics.SaveStatImageList();
  statistics.SaveStatClickList();
  if (LoadModelBeside(model, period, modelLock) == 1) return 1;
  WriteLog(LOG_ERROR,
           "[ReInitAllData] The data could not be read whole: the data in service stays\r\n");
  return 0;
}

int ReInitAllIntervals(CAdModel& model, CDateTime& dtToday, IPendingStatistics& statistics,
                       const CIntervalPeriod& period, CRecursiveMutex& modelLock) {
  const CDateTime today = GetToday();
  int result = 1;
  // If the model's day is yesterday, the whole reload runs. If it is still today, only the zone
  // intervals and campaign counts are reset under the lock.
  if (dtToday < today) {
    result = ReInitAllData(model, statistics, period, modelLock);
  } else {
    CLock<CRecursiveMutex> lock(modelLock);
    for (const auto& zone : model.Zones()) ReInitZoneIntervals(zone.get(), period);
    for (const auto& campaign : model.Campaigns()) campaign->m_lViewedInterval = 0;
  }
  // The day advances even when the reload failed, so the next hourly step does not reload by day
  // again.
  dtToday = today;
  return result;
}

}  // namespace velmora
