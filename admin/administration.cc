/*
 * Builds the one administration object: each command group gets the extension as its command
 * table, the extension's page services and, where needed, its lookups and groups built before it.
 */
#include "admin/administration.h"

namespace velmora {

// Members are built in their declared order, not this list's, so a group handed to another must be
// declared above it; for example, m_advertisers goes to m_orders and m_orders to m_campaigns.
CAdministration::CAdministration()
    : m_advertisers(m_extension, m_extension.PageServices()),
      m_bannerTypes(m_extension, m_extension.PageServices()),
      m_orders(m_extension, m_extension.PageServices(), m_extension.Lookups(), m_advertisers),
      m_campaigns(m_extension, m_extension.PageServices(), m_extension.Lookups(), m_orders),
      m_banners(m_extension, m_extension.PageServices()),
      m_bannerWeights(m_extension, m_extension.PageServices(), m_extension.Lookups(), m_orders, m_campaigns,
                      m_banners),
      m_dailyStats(m_extension.PageServices(), m_orders, m_campaigns, m_banners),
      m_pagePositions(m_extension, m_extension.PageServices(), m_extension.Lookups()),
      m_zones(m_extension, m_extension.PageServices(), m_extension.Lookups(), m_pagePositions, m_campaigns),
      m_pages(m_extension, m_extension.PageServices(), m_extension.Lookups(), m_zones),
      m_pageCapacities(m_extension, m_extension.PageServices(), m_pages),
      m_pageCapacitiesDay(m_extension, m_extension.PageServices(), m_pages),
      m_statistics(m_extension, m_extension.PageServices(), m_extension.Lookups()) {}

}  // namespace velmora
