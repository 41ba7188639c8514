// Automatic zone creation on a real database of each provider: the zones of
// a new page (called as the page add calls it) and of a new page position
// (through AddPagePosition with CreateZones), their names and code names,
// and the zones skipped because their code name or name is taken.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "admin/site/site_test_support.h"
#include "admin/site/zone_creation.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

// page_id, page_position_id, zone_name, zone_code_name, in the order made.
using CZoneRow = std::tuple<int32_t, int32_t, std::string, std::string>;

class ZoneCreationTest : public SiteTest {
 protected:
  // Every zone but the one the test wrote itself, by id. (Rows a test
  // writes take ids the database will not give: 900 and above.)
  std::vector<CZoneRow> ZonesMade(int32_t testZoneId) {
    std::vector<CZoneRow> rows;
    CAdoConnection connection;
    CAdoRecordset recordset(&connection);
    EXPECT_TRUE(connection.SetProvider(m_root->Provider()) && connection.Open(m_root->ConnectionString()));
    EXPECT_TRUE(recordset.Open("SELECT * FROM zones WHERE zone_id<>? ORDER BY zone_id", {testZoneId}, &connection,
                               adOpenForwardOnly, adLockReadOnly));
    for (; recordset.IsOpen() && !recordset.IsEOF(); recordset.MoveNext()) {
      CDbValue page, position, name, code, master, writer;
      recordset.GetFieldValue("page_id", &page);
      recordset.GetFieldValue("page_position_id", &position);
      recordset.GetFieldValue("zone_name", &name);
      recordset.GetFieldValue("zone_code_name", &code);
      recordset.GetFieldValue("zone_master_zones_active", &master);
      recordset.GetFieldValue("writer_id", &writer);
      EXPECT_EQ(master.AsLong(), -1) << name.AsText();
      EXPECT_EQ(writer.AsLong(), m_managerId) << name.AsText();
      rows.emplace_back(page.AsLong(), position.AsLong(), name.AsText(), code.AsText());
    }
    return rows;
  }
};

TEST_P(ZoneCreationTest, NewPageGetsAZoneForEachPositionExceptTakenCodeNames) {
  AddPageRow(1, "Home", "Home");
  // "top-banner" has the code form of "Top Banner", and a zone of another
  // page already has the code name the position "Right" would give.
  AddPositionRow(1, "Top Banner");
  AddPositionRow(2, "Right", 120, 600);
  AddPositionRow(3, "Žluté OKNO", 300, 250);
  AddPositionRow(4, "top-banner");
  AddPageRow(2, "Other", "other");
  AddZoneRow(901, 2, 2, "Other - Right", "Home_right");

  CPageRecord page;
  page.m_lPageId = 1;
  page.m_strPageName = "Home";
  page.m_strPageCodeName = "Home";
  auto command = Begin(m_manager);
  EXPECT_EQ(CreateZonesForPage(command->scope.Context(), page), 0);
  command.reset();

  // The page code name as stored; the position's code form lower-cased.
  const std::vector<CZoneRow> expected = {{1, 1, "Home - Top Banner", "Home_top_banner"},
                                          {1, 3, "Home - Žluté OKNO", "Home_zlute_okno"}};
  EXPECT_EQ(ZonesMade(901), expected);
  const std::string log = LogText();
  for (const char* skipped : {"[CreateZonesForPage, lPageId = 1, lPagePositionId = 2] Zone \"Home - Right\" "
                              "(Home_right) not created",
                              "[CreateZonesForPage, lPageId = 1, lPagePositionId = 4] Zone \"Home - top-banner\" "
                              "(Home_top_banner) not created"}) {
    EXPECT_NE(log.find(skipped), std::string::npos) << log;
  }
}

TEST_P(ZoneCreationTest, NewPositionGetsAZoneOnEachPageThroughItsAddCommand) {
  AddPageRow(1, "Bob's corner", "bobs");
  AddPageRow(2, "News", "news");
  AddPageRow(3, "Sports", "sports");
  AddZoneRow(901, 3, 99, "Sports - Old", "sports_sky_scraper");

  EXPECT_EQ(Box(Get("AddPagePosition?PagePositionName=Sky%20Scraper&PagePositionWidth=120&PagePositionHeight=600"
                    "&CreateZones=on",
                    m_manager)
                    ->body),
            Expected(RC_PAGE_POSITION_ADDED));
  const int32_t positionId =
      m_root->QueryValue("SELECT page_position_id FROM page_positions WHERE page_position_name='Sky Scraper'")
          .AsLong();
  const std::vector<CZoneRow> expected = {{1, positionId, "Bob's corner - Sky Scraper", "bobs_sky_scraper"},
                                          {2, positionId, "News - Sky Scraper", "news_sky_scraper"}};
  EXPECT_EQ(ZonesMade(901), expected);
  EXPECT_NE(LogText().find("[CreateZonesForPagePosition, lPageId = 3, lPagePositionId = " +
                           std::to_string(positionId) + "] Zone \"Sports - Sky Scraper\""),
            std::string::npos);

  // Only an add with the box ticked ("on" exactly) makes zones.
  for (const char* query :
       {"AddPagePosition?PagePositionName=Box&PagePositionWidth=300&PagePositionHeight=250&CreateZones=ON",
        "AddPagePosition?PagePositionName=Wide&PagePositionWidth=728&PagePositionHeight=90",
        "UpdatePagePosition?PagePositionId=@&PagePositionName=Sky%20Scraper%202&PagePositionWidth=120"
        "&PagePositionHeight=600&CreateZones=on"}) {
    std::string text = query;
    if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, std::to_string(positionId));
    const std::string box = Box(Get(text, m_manager)->body);
    EXPECT_TRUE(box == Expected(RC_PAGE_POSITION_ADDED) || box == Expected(RC_PAGE_POSITION_UPDATED)) << text;
    EXPECT_EQ(ZoneCount(), 3) << text;
  }
}

TEST_P(ZoneCreationTest, NothingToJoinMakesNoZone) {
  CPageRecord page;
  page.m_lPageId = 1;
  page.m_strPageName = "Home";
  page.m_strPageCodeName = "home";
  AddPageRow(1, "Home", "home");
  auto command = Begin(m_manager);
  EXPECT_EQ(CreateZonesForPage(command->scope.Context(), page), 0);
  command.reset();
  EXPECT_EQ(ZoneCount(), 0);
  // Nor does a new position on a site without pages.
  m_root->Execute("DELETE FROM pages", {});
  AddPositionRow(1, "Top");
  CPagePositionRecord position;
  position.m_lPagePositionId = 1;
  position.m_strPagePositionName = "Top";
  command = Begin(m_manager);
  EXPECT_EQ(CreateZonesForPagePosition(command->scope.Context(), position), 0);
  command.reset();
  EXPECT_EQ(ZoneCount(), 0);
}

VELMORA_INSTANTIATE_DB_TEST(ZoneCreationTest);

}  // namespace
}  // namespace velmora::admin_testing
