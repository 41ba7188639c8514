// The service's upkeep of pages_tree and campaign_zones against the shared
// table of sites (shared/db/derived_tables_test_support.h) that the administration's
// rebuild is tested with: told of each object in turn, in any order of the
// kinds, the upkeep ends with the rows the rebuild writes.
#include "service/core/derived_tables_upkeep.h"

#include <gtest/gtest.h>

#include "shared/db/derived_tables_test_support.h"

namespace velmora::testing {
namespace {

enum class CKind { kPages, kZones, kCampaigns };

// What the service's Add procedures write for each object of one kind.
void TellUpkeep(const CDerivedTablesCase& site, CKind kind) {
  switch (kind) {
    case CKind::kPages:
      for (const CSitePage& page : site.pages) {
        WritePageTreeRows(page.id, page.masterId);
        WritePageCampaignZones(page.id);
      }
      return;
    case CKind::kZones:
      for (const CSiteZone& zone : site.zones) {
        WriteZoneCampaignZones(zone.id, zone.pageId, zone.positionId);
      }
      return;
    case CKind::kCampaigns:
      for (const CSiteCampaign& campaign : site.campaigns) {
        WriteCampaignZones(campaign.id, campaign.zoneId, campaign.subZonesActive);
      }
      return;
  }
}

class UpkeepCasesTest : public CDerivedTablesTest {};

TEST_P(UpkeepCasesTest, EachSiteGivesItsRowsWhateverTheOrderOfTheObjects) {
  const struct {
    const char* name;
    std::vector<CKind> order;
  } orders[] = {
      {"pages, zones, campaigns", {CKind::kPages, CKind::kZones, CKind::kCampaigns}},
      {"pages, campaigns, zones", {CKind::kPages, CKind::kCampaigns, CKind::kZones}},
      {"campaigns, zones, pages", {CKind::kCampaigns, CKind::kZones, CKind::kPages}},
  };
  for (const CDerivedTablesCase& site : DerivedTablesCases()) {
    for (const auto& order : orders) {
      SCOPED_TRACE(std::string(site.name) + "; told of " + order.name);
      InsertSite(site);
      for (CKind kind : order.order) TellUpkeep(site, kind);
      ExpectDerivedRows(site);
    }
  }
}

VELMORA_INSTANTIATE_DB_TEST(UpkeepCasesTest);

}  // namespace
}  // namespace velmora::testing
