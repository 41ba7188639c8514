// One table of sites and the pages_tree and campaign_zones rows each must
// give, for the tests of every writer of those tables: the administration's
// rebuild and the service's upkeep run the same cases, so the two cannot
// drift apart.
#ifndef VELMORA_SHARED_DB_DERIVED_TABLES_TEST_SUPPORT_H_
#define VELMORA_SHARED_DB_DERIVED_TABLES_TEST_SUPPORT_H_

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shared/db/ado_connection.h"
#include "shared/db/db_test_support.h"

namespace velmora::testing {

using CIdPairs = std::set<std::pair<int32_t, int32_t>>;

struct CSitePage {
  int32_t id;
  int32_t masterId;  // -1: a top page (NULL)
};
struct CSiteZone {
  int32_t id;
  int32_t pageId;
  int32_t positionId;
  int16_t masterZonesActive;
};
struct CSiteCampaign {
  int32_t id;
  int32_t zoneId;
  int16_t subZonesActive;
};

struct CDerivedTablesCase {
  const char* name;
  std::vector<CSitePage> pages;
  std::vector<CSiteZone> zones;
  std::vector<CSiteCampaign> campaigns;
  CIdPairs pagesTree;      // (page_master_id, page_id), without the rebuild's (0, 0)
  CIdPairs campaignZones;  // (camp_id, zone_id), every row locked
};

const std::vector<CDerivedTablesCase>& DerivedTablesCases();

// The first two columns of every row `sql` gives on `connection`, as ids.
CIdPairs ReadIdPairs(CAdoConnection* connection, const std::string& sql);

// A fresh database with the schema and a connection on it.
class CDerivedTablesTest : public CDbTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<std::string> InitialScripts() const override { return {"schema", "procedures"}; }

  // Empties the site, the campaigns and both derived tables, then writes
  // the case's pages, zones and campaigns.
  void InsertSite(const CDerivedTablesCase& site);
  // Checks both derived tables against the case; nothing may have been
  // logged since InsertSite.
  void ExpectDerivedRows(const CDerivedTablesCase& site);

  CAdoConnection m_connection;

 private:
  void Exec(const std::string& sql, const CDbParams& args = {});
};

}  // namespace velmora::testing

#endif  // VELMORA_SHARED_DB_DERIVED_TABLES_TEST_SUPPORT_H_
