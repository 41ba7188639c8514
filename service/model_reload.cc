#include "service/model_reload.h"

#include "service/model_loader.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// The part both orders share, up to the banner weights.
void FreeModelUpToWeights(CAdModel& model) {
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
}

}  // namespace

void FreeModelForReload(CAdModel& model) {
  FreeModelUpToWeights(model);
  model.FreeBannerTypes();
  model.FreeBanners();
}

void FreeModelAtStop(CAdModel& model) {
  FreeModelUpToWeights(model);
  model.FreeBanners();
  model.FreeBannerTypes();
  model.FreeDefaultBanners();
}

int ReInitAllData(CAdModel& model, IPendingStatistics& statistics, const CIntervalPeriod& period) {
  FreeModelForReload(model);
  statistics.SaveStatPageList();
  statistics.SaveStatImageList();
  statistics.SaveStatClickList();
  model.m_lPlaceholderCounter = 0;
  LoadModel(model, period);
  return 1;
}

int ReInitAllIntervals(CAdModel& model, CDateTime& dtToday, IPendingStatistics& statistics,
                       const CIntervalPeriod& period) {
  const CDateTime today = GetToday();
  if (dtToday < today) {
    ReInitAllData(model, statistics, period);
  } else {
    for (auto& zone : model.m_listZones) ReInitZoneIntervals(zone.get(), period);
    for (auto& campaign : model.m_listCampaigns) campaign->m_lViewedInterval = 0;
  }
  dtToday = today;
  return 1;
}

}  // namespace velmora
