#include "admin/administration.h"

namespace velmora {

CAdministration::CAdministration()
    : m_extension{&CAdminExtension::AddLogonCommands, &CAdminExtension::AddUserCommands,
                  &CAdminExtension::AddPermissionCommands},
      m_advertisers(m_extension),
      m_bannerTypes(m_extension),
      m_orders(m_extension, m_advertisers),
      m_campaigns(m_extension, m_orders),
      m_banners(m_extension),
      m_bannerWeights(m_extension, m_orders, m_campaigns, m_banners),
      m_dailyStats(m_extension, m_orders, m_campaigns, m_banners),
      m_pagePositions(m_extension),
      m_zones(m_extension, m_pagePositions, m_campaigns),
      m_pages(m_extension, m_zones),
      m_pageCapacities(m_extension, m_pages),
      m_pageCapacitiesDay(m_extension, m_pages),
      m_statistics(m_extension) {}

}  // namespace velmora
