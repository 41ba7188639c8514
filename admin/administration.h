// CAdministration: the whole web administration in one object, the
// extension with the framework's own commands and the command group of
// every administration folder built on its services and table. The library webhost loads holds one
// (admin_module.cc); the benchmarks make their own.
//
// A new group is one more member here, declared after the extension (its
// commands go into the extension's table) and so destroyed before it.
#ifndef VELMORA_ADMIN_ADMINISTRATION_H_
#define VELMORA_ADMIN_ADMINISTRATION_H_

#include "admin/advertising/advertisers.h"
#include "admin/advertising/banner_types.h"
#include "admin/advertising/banner_weights.h"
#include "admin/advertising/banners.h"
#include "admin/advertising/campaigns.h"
#include "admin/advertising/daily_stats.h"
#include "admin/advertising/orders.h"
#include "admin/core/extension/admin_extension.h"
#include "admin/site/page_capacities.h"
#include "admin/site/page_positions.h"
#include "admin/site/pages.h"
#include "admin/site/zones.h"
#include "admin/stats/stat_commands.h"

namespace velmora {

class CAdministration {
 public:
  CAdministration();
  CAdministration(const CAdministration&) = delete;
  CAdministration& operator=(const CAdministration&) = delete;

  CAdminExtension& Extension() { return m_extension; }

 private:
  CAdminExtension m_extension;
  CAdvertiserCommands m_advertisers;
  CBannerTypeCommands m_bannerTypes;
  COrderCommands m_orders;
  CCampaignCommands m_campaigns;
  CBannerCommands m_banners;
  // The weights before the daily statistics: the object pages show their
  // parts in the order they were added.
  CBannerWeightCommands m_bannerWeights;
  CDailyStatList m_dailyStats;
  CPagePositionCommands m_pagePositions;
  CZoneCommands m_zones;
  CPageCommands m_pages;
  CPageCapacityCommands m_pageCapacities;
  CPageCapacityDayCommands m_pageCapacitiesDay;
  CStatCommands m_statistics;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADMINISTRATION_H_
