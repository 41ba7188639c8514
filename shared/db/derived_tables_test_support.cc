#include "shared/db/derived_tables_test_support.h"

#include "shared/db/ado_recordset.h"

namespace velmora::testing {

const std::vector<CDerivedTablesCase>& DerivedTablesCases() {
  static const std::vector<CDerivedTablesCase> cases = {
      {"each page lists itself and its masters; a cycle ends the walk",
       {{1, -1}, {2, 1}, {3, 2},  // a chain
        {4, 99},                  // its master is missing
        {5, 6}, {6, 5},           // each other's master
        {7, 7},                   // its own master
        {10, 11}, {11, 12}, {12, 10}},
       {},
       {},
       {{1, 1},
        {2, 2}, {1, 2},
        {3, 3}, {2, 3}, {1, 3},
        {4, 4}, {99, 4},
        {5, 5}, {6, 5},
        {6, 6}, {5, 6},
        {7, 7},
        {10, 10}, {11, 10}, {12, 10},
        {11, 11}, {12, 11}, {10, 11},
        {12, 12}, {10, 12}, {11, 12}},
       {}},
      {"a sub-zone campaign reaches the zones of its position below whose master flag is on",
       {{1, -1}, {2, 1}, {3, 2}, {4, -1}},
       {{10, 1, 4, 0},    // booked: served although its master flag is off
        {11, 2, 4, -1},   // below, same position, takes its masters' campaigns
        {12, 3, 4, -1},   // two levels below
        {13, 2, 4, 0},    // below, but keeps to its own campaigns
        {14, 2, 5, -1},   // below, another position
        {15, 4, 4, -1},   // same position, another tree
        {16, 1, 4, -1}},  // the campaign's own page, same position
       {{1, 10, -1},      // with sub-zones
        {2, 13, 0},       // without: its zone alone
        {3, 999, -1},     // with sub-zones on a zone that is gone: nowhere
        {4, 998, 0},      // without, on a zone that is gone: as booked
        {5, 13, -1}},     // with sub-zones on a zone whose flag is off
       {{1, 1}, {2, 2}, {1, 2}, {3, 3}, {2, 3}, {1, 3}, {4, 4}},
       {{1, 10}, {1, 11}, {1, 12}, {1, 16}, {2, 13}, {4, 998}, {5, 13}, {5, 11}, {5, 12}}},
      {"sub-zone campaigns of two pages that are each other's master",
       {{5, 6}, {6, 5}},
       {{50, 5, 1, 0}, {60, 6, 1, -1}},
       {{7, 50, -1}, {8, 60, -1}},
       {{5, 5}, {6, 5}, {6, 6}, {5, 6}},
       {{7, 50}, {7, 60}, {8, 60}}},
  };
  return cases;
}

void CDerivedTablesTest::SetUp() {
  CDbTest::SetUp();
  if (HasFatalFailure()) return;
  Connect(&m_connection);
}

void CDerivedTablesTest::TearDown() {
  m_connection.Close();
  CDbTest::TearDown();
}

void CDerivedTablesTest::Exec(const std::string& sql, const CDbParams& args) {
  int32_t affected = 0;
  ASSERT_TRUE(m_connection.Execute(sql, args, &affected))
      << m_connection.GetLastError().description << "\n" << sql;
}

void CDerivedTablesTest::InsertSite(const CDerivedTablesCase& site) {
  ASSERT_TRUE(m_connection.BeginTrans());  // one commit for a site of many rows
  for (const char* table : {"pages", "zones", "campaigns", "pages_tree", "campaign_zones"}) {
    Exec(std::string("DELETE FROM ") + table);
  }
  for (const CSitePage& page : site.pages) {
    const std::string name = "page" + std::to_string(page.id);
    Exec("INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name) "
         "VALUES (?, ?, 1, ?, ?)",
         {page.id, page.masterId == -1 ? CDbValue() : CDbValue(page.masterId), name, name});
  }
  for (const CSiteZone& zone : site.zones) {
    const std::string name = "zone" + std::to_string(zone.id);
    Exec("INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
         "zone_master_zones_active) VALUES (?, ?, ?, ?, ?, ?)",
         {zone.id, zone.pageId, zone.positionId, name, name, zone.masterZonesActive});
  }
  for (const CSiteCampaign& campaign : site.campaigns) {
    Exec("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
         "camp_impr_count) VALUES (?, ?, 1, 50, ?, 0)",
         {campaign.id, campaign.zoneId, campaign.subZonesActive});
  }
  ASSERT_TRUE(m_connection.CommitTrans());
  TakeLogLines();
}

CIdPairs ReadIdPairs(CAdoConnection* connection, const std::string& sql) {
  CIdPairs rows;
  CAdoRecordset rs;
  EXPECT_TRUE(rs.Open(sql, connection, adOpenForwardOnly, adLockReadOnly, adCmdText)) << sql;
  for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) {
    CDbValue first;
    CDbValue second;
    rs.GetFieldValue(0, &first);
    rs.GetFieldValue(1, &second);
    rows.insert({first.AsLong(), second.AsLong()});
  }
  return rows;
}

void CDerivedTablesTest::ExpectDerivedRows(const CDerivedTablesCase& site) {
  const auto Pairs = [this](const std::string& sql) { return ReadIdPairs(&m_connection, sql); };
  EXPECT_EQ(Pairs("SELECT page_master_id, page_id FROM pages_tree WHERE page_id<>0"),
            site.pagesTree);
  EXPECT_EQ(Pairs("SELECT camp_id, zone_id FROM campaign_zones"), site.campaignZones);
  EXPECT_TRUE(Pairs("SELECT camp_id, zone_id FROM campaign_zones WHERE camp_zone_locked<>-1")
                  .empty());
  EXPECT_EQ(TakeLogLines(), std::vector<std::string>{});
}

}  // namespace velmora::testing
