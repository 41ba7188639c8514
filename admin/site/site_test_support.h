// The fixture of the site structure tests: the advertising fixture (the
// extension with its logon and advertising commands on a real database of
// the test program's provider, a manager login, sessions and rights) with
// the page position and zone commands added, and rows of the site tables.
// Tests only.
#ifndef VELMORA_ADMIN_SITE_SITE_TEST_SUPPORT_H_
#define VELMORA_ADMIN_SITE_SITE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admin/advertising/advertising_test_support.h"
#include "admin/site/page_capacities.h"
#include "admin/site/page_positions.h"
#include "admin/site/pages.h"
#include "admin/site/zones.h"

namespace velmora::admin_testing {

class SiteTest : public AdvertisingTest {
 protected:
  void SetUp() override {
    AdvertisingTest::SetUp();
    const CPageServices services = m_extension->PageServices();
    CLookups& lookups = m_extension->Lookups();
    m_pagePositions = std::make_unique<CPagePositionCommands>(*m_extension, services, lookups);
    m_zones = std::make_unique<CZoneCommands>(*m_extension, services, lookups, *m_pagePositions, *m_campaigns);
    m_pages = std::make_unique<CPageCommands>(*m_extension, services, lookups, *m_zones);
    m_pageCapacities = std::make_unique<CPageCapacityCommands>(*m_extension, services, *m_pages);
    m_pageCapacitiesDay = std::make_unique<CPageCapacityDayCommands>(*m_extension, services, *m_pages);
  }
  void TearDown() override {
    m_pageCapacitiesDay.reset();
    m_pageCapacities.reset();
    m_pages.reset();
    m_zones.reset();
    m_pagePositions.reset();
    AdvertisingTest::TearDown();
  }

  // A page; `masterId` NULL for a top-level page.
  void AddPageRow(int32_t pageId, const std::string& name, const std::string& codeName,
                  const CDbValue& masterId = CDbValue()) {
    m_root->Execute(
        "INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name, writer_id) "
        "VALUES (?, ?, 15, ?, ?, 0)",
        {pageId, masterId, codeName, name});
  }
  void AddPositionRow(int32_t positionId, const std::string& name, int width = 468, int height = 60) {
    m_root->Execute(
        "INSERT INTO page_positions (page_position_id, page_position_name, page_position_width, "
        "page_position_height, writer_id) VALUES (?, ?, ?, ?, 0)",
        {positionId, name, width, height});
  }
  void AddZoneRow(int32_t zoneId, int32_t pageId, int32_t positionId, const std::string& name,
                  const std::string& codeName, int masterZones = -1) {
    m_root->Execute(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active, writer_id) VALUES (?, ?, ?, ?, ?, ?, 0)",
        {zoneId, pageId, positionId, codeName, name, masterZones});
  }
  static bool Has(const std::string& page, const std::string& piece) {
    return page.find(piece) != std::string::npos;
  }
  int64_t ZoneCount() { return m_root->QueryValue("SELECT COUNT(*) FROM zones").AsInt64(); }

  std::unique_ptr<CPagePositionCommands> m_pagePositions;
  std::unique_ptr<CZoneCommands> m_zones;
  std::unique_ptr<CPageCommands> m_pages;
  std::unique_ptr<CPageCapacityCommands> m_pageCapacities;
  std::unique_ptr<CPageCapacityDayCommands> m_pageCapacitiesDay;
};

}  // namespace velmora::admin_testing

#endif  // VELMORA_ADMIN_SITE_SITE_TEST_SUPPORT_H_
