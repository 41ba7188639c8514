// The zone pages through the extension's dispatch on a real database of
// each provider: the workers' checks in their order, the zone list (own and
// inside a page's detail view), the detail view with the zone's campaigns,
// and the rights of the zone's page.
#include <gtest/gtest.h>

#include <string>

#include "admin/site/site_test_support.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

class ZonesTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    AddPageRow(1, "Home", "home");
    AddPageRow(2, "News", "news");
    AddPositionRow(1, "Top");
    AddPositionRow(2, "Side", 120, 600);
    // Ids the database will not give to the zones the commands add.
    AddZoneRow(901, 1, 1, "Home - Top", "home_top");
    AddZoneRow(902, 2, 1, "News - Top", "news_top", 0);
  }
  CDbValue Column(const char* column, const std::string& name) {
    return m_root->QueryValue(std::string("SELECT ") + column + " FROM zones WHERE zone_name=?", {name});
  }
  static bool Has(const std::string& page, const std::string& piece) {
    return page.find(piece) != std::string::npos;
  }
  // The good arguments with those of `bad` ("&Name=value...") in place of
  // theirs: a command takes each argument once.
  static std::string WithArguments(const std::string& bad) {
    std::string query;
    for (const std::string pair : {"ZoneName=Fresh", "ZoneCodeName=fresh", "PageId=1", "PagePositionId=2"}) {
      const std::string name = pair.substr(0, pair.find('=') + 1);
      if (bad.find("&" + name) == std::string::npos) query += "&" + pair;
    }
    return query.substr(1) + bad;
  }
  static constexpr const char* kForm = "<form class=\"record zone\"";
};

TEST_P(ZonesTest, WorkersCheckInOrderEachCodeReachedByOneBadArgument) {
  const struct {
    const char* bad;  // wins over the good argument of its name
    int32_t code;
  } cases[] = {
      {"&ZoneName=~&ZoneCodeName=~&PageId=4711", RC_ZONE_NAME_EMPTY},
      {"&ZoneName=home%20-%20TOP&ZoneCodeName=", RC_ZONE_NAME_EXISTS},
      {"&ZoneCodeName=~&PageId=4711", RC_ZONE_CODE_NAME_EMPTY},
      {"&ZoneCodeName=NEWS_top&PageId=4711", RC_ZONE_CODE_NAME_EXISTS},
      {"&PageId=4711&PagePositionId=4711", RC_ZONE_PAGE_MISSING},
      {"&PagePositionId=4711", RC_ZONE_PAGE_POSITION_MISSING},
      {"", RC_ZONE_ADDED},
  };
  for (const auto& c : cases) {
    // The update first: the good add writes the name the update would find.
    for (const char* command : {"UpdateZone?ZoneId=4711&", "AddZone?"}) {
      const std::string query = command + WithArguments(c.bad);
      const int32_t expected = c.code == RC_ZONE_ADDED && command[0] == 'U' ? RC_ZONE_NOT_FOUND : c.code;
      EXPECT_EQ(Box(Get(query, m_manager)->body), Expected(expected)) << query;
    }
  }
  EXPECT_EQ(Column("zone_code_name", "Fresh").AsText(), "fresh");
  EXPECT_EQ(Column("zone_master_zones_active", "Fresh").AsLong(), 0) << "the box was not ticked";
  EXPECT_EQ(Column("writer_id", "Fresh").AsLong(), m_managerId);
  EXPECT_EQ(Column("write_dt", "Fresh").AsDate(), m_clock.Now());
  EXPECT_TRUE(Column("change_dt", "Fresh").IsNull());

  // The master-zones flag comes from a check box and so is 0 or -1; the
  // worker refuses anything else after the lookups.
  auto command = Begin(m_manager);
  CZoneRecord record = EmptyZone();
  record.m_strZoneName = "Other";
  record.m_strZoneCodeName = "other";
  record.m_lPageId = 2;
  record.m_lPagePositionId = 2;
  record.m_nZoneMasterZonesActive = 1;
  EXPECT_EQ(m_zones->DbAddZone(command->Request(), record), RC_ZONE_MASTER_ZONES_INVALID);
  record.m_lPagePositionId = 4711;
  EXPECT_EQ(m_zones->DbAddZone(command->Request(), record), RC_ZONE_PAGE_POSITION_MISSING);
}

TEST_P(ZonesTest, UpdateKeepsItsOwnNamesAndDeleteRefusesAZoneWithCampaigns) {
  // Its own name and code name are free to keep; a name with a quote is
  // stored and found again.
  EXPECT_EQ(Box(Get("UpdateZone?ZoneId=901&ZoneName=Home%20-%20Top&ZoneCodeName=home_top&PageId=1&PagePositionId=2"
                    "&ZoneMasterZonesActive=on",
                    m_manager)
                    ->body),
            Expected(RC_ZONE_UPDATED));
  EXPECT_EQ(Column("page_position_id", "Home - Top").AsLong(), 2);
  EXPECT_EQ(Column("zone_master_zones_active", "Home - Top").AsLong(), -1);
  EXPECT_EQ(Column("change_dt", "Home - Top").AsDate(), m_clock.Now());
  EXPECT_EQ(Column("writer_id", "Home - Top").AsLong(), m_managerId);
  const std::string quoted = "ZoneName=Bob%27s%20top&ZoneCodeName=bobs_top&PageId=2&PagePositionId=2";
  EXPECT_EQ(Box(Get("AddZone?" + quoted, m_manager)->body), Expected(RC_ZONE_ADDED));
  EXPECT_EQ(Box(Get("AddZone?" + quoted, m_manager)->body), Expected(RC_ZONE_NAME_EXISTS));
  EXPECT_EQ(Column("zone_code_name", "Bob's top").AsText(), "bobs_top");

  m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (1, 'Acme', 0)");
  m_root->Execute(
      "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) VALUES "
      "(11, 1, 'Spring', 0, -1, 0)");
  m_root->Execute(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
      "writer_id) VALUES (31, 902, 11, 50, 0, 0, 0)");
  // A zone with a campaign stays: the campaign would serve nowhere.
  EXPECT_EQ(Box(Get("DeleteZone?ZoneId=902", m_manager)->body), Expected(RC_ZONE_HAS_CAMPAIGNS));
  EXPECT_EQ(Column("zone_id", "News - Top").AsLong(), 902);
  m_root->Execute("DELETE FROM campaigns");
  EXPECT_EQ(Box(Get("DeleteZone?ZoneId=902", m_manager)->body), Expected(RC_ZONE_DELETED));
  EXPECT_EQ(Box(Get("DeleteZone?ZoneId=902", m_manager)->body), Expected(RC_ZONE_NOT_FOUND));
  EXPECT_TRUE(Column("zone_id", "News - Top").IsNull());
}

TEST_P(ZonesTest, DetailViewShowsTheZoneAndItsCampaigns) {
  m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (1, 'Acme', 0)");
  m_root->Execute(
      "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) VALUES "
      "(11, 1, 'Spring', 0, -1, 0), (12, 1, 'Autumn', 0, -1, 0)");
  m_root->Execute(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
      "camp_desc, writer_id) VALUES (31, 901, 11, 50, 0, 0, 'On home top', 0), "
      "(32, 902, 12, 50, 0, 0, 'On news top', 0)");

  std::string page = Get("ModifyZone?ZoneId=901", m_manager)->body;
  EXPECT_EQ(Box(page), "");
  for (const char* field : {"name=\"MfcISAPICommand\" value=\"UpdateZone\"", "id=\"ZoneIdTitle\">901<",
                            "name=\"ZoneName\" value=\"Home - Top\"", "name=\"ZoneCodeName\" value=\"home_top\"",
                            "<OPTION VALUE=1 SELECTED>Home</OPTION>", "<OPTION VALUE=1 SELECTED>Top</OPTION>",
                            "name=\"ZoneMasterZonesActive\" CHECKED>"}) {
    EXPECT_TRUE(Has(page, field)) << field;
  }
  const size_t campaigns = page.find("<table class=\"list campaigns\">");
  ASSERT_NE(campaigns, std::string::npos);
  const std::string campaignList = page.substr(campaigns, page.find("</TABLE>", campaigns) - campaigns);
  EXPECT_TRUE(Has(campaignList, "On home top"));
  EXPECT_FALSE(Has(campaignList, "On news top"));
  EXPECT_LT(campaigns, page.find("<table class=\"list zones\">")) << "the campaigns above the zone list";

  // A zone that cannot be loaded: its id in the update form, no campaigns.
  page = Get("ModifyZone?ZoneId=4711", m_manager)->body;
  EXPECT_EQ(Box(page), Expected(RC_ZONE_NOT_FOUND));
  EXPECT_TRUE(Has(page, "id=\"ZoneIdTitle\">4711<"));
  EXPECT_TRUE(Has(page, "name=\"ZoneName\" value=\"\""));
  EXPECT_FALSE(Has(page, "<table class=\"list campaigns\">"));

  // A zone whose position is gone stays out of the lists but loads.
  m_root->Execute("DELETE FROM page_positions WHERE page_position_id=1");
  page = Get("ModifyZone?ZoneId=902", m_manager)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_TRUE(Has(page, "name=\"ZoneName\" value=\"News - Top\""));
  EXPECT_TRUE(Has(page, "On news top"));
  EXPECT_FALSE(Has(page, "<td class=\"name\">News - Top</td>"));
}

TEST_P(ZonesTest, ListsOwnAndInsideThePageView) {
  AddZoneRow(903, 1, 2, "Home - Side", "home_side");
  auto answer = Get("Zone?Position=1", m_manager);
  EXPECT_TRUE(Has(answer->headers, "Set-Cookie: LastStep=Zone; path=/;\r\n"));
  EXPECT_TRUE(Has(answer->headers, "Set-Cookie: ZonePos=1; path=/;"));
  const std::string& page = answer->body;
  EXPECT_LT(page.find("<td class=\"name\">Home - Side</td>"), page.find("<td class=\"name\">Home - Top</td>"));
  EXPECT_LT(page.find("<td class=\"name\">Home - Top</td>"), page.find("<td class=\"name\">News - Top</td>"));
  EXPECT_EQ(CountOf(page, "<a class=\"modify\" href=\"/admin.dll?ModifyZone?ZoneId="), 3u);
  EXPECT_TRUE(Has(page, "<a href=\"/admin.dll?ModifyPage?PageId=2\">News</a>"));
  EXPECT_TRUE(Has(page, "<a style=\"display:block\" href=\"/admin.dll?ModifyPagePosition?PagePositionId=2\">Side</a>"));
  EXPECT_EQ(CountOf(page, "<IMG SRC=\"Img/No.gif\">"), 1u) << "news_top has no master zones";
  EXPECT_TRUE(Has(page, "name=\"ZoneMasterZonesActive\" CHECKED>")) << "a new zone takes them";
  EXPECT_TRUE(Has(page, "<nav class=\"paging zones\""));

  // Inside the page's detail view: that page's zones, no paging.
  auto command = Begin(m_manager);
  CZoneRecord record = EmptyZone();
  record.m_lPageId = 1;
  const std::string embedded = m_zones->GetZoneList(command->Request(), record, 1, kZoneListOfPage);
  EXPECT_EQ(CountOf(embedded, "<td class=\"name\">"), 2u) << embedded;
  EXPECT_FALSE(Has(embedded, "News - Top"));
  EXPECT_EQ(embedded.rfind("</TABLE>"), embedded.size() - 8);
  EXPECT_FALSE(Has(embedded, "<nav"));
  record.m_lPageId = 4711;
  EXPECT_EQ(m_zones->GetZoneList(command->Request(), record, 1, kZoneListOfPage), "");
}

TEST_P(ZonesTest, RightsOfThePageDecide) {
  const int32_t homeId = AddLogin("home", "pw");
  Grant(homeId, PERM_TYPE_PAGES, 1, qvObjectTypePage, PERM_MANAGE);
  const int32_t readerId = AddLogin("reader", "pw");
  Grant(readerId, PERM_TYPE_PAGES, 1, qvObjectTypePage, PERM_READ);
  const std::string home = SessionOf("home");
  const std::string reader = SessionOf("reader");

  // Manage rights on one page: its zones with their links, no zone of
  // another page, positions as names only, and no form of a new zone (that
  // asks for rights on all pages).
  std::string page = Get("Zone", home)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_TRUE(Has(page, "<a class=\"modify\" href=\"/admin.dll?ModifyZone?ZoneId=901\">"));
  EXPECT_FALSE(Has(page, "News - Top"));
  EXPECT_TRUE(Has(page, "<span style=\"display:block\">Top</span>"));
  EXPECT_FALSE(Has(page, kForm));
  EXPECT_TRUE(Has(Get("ModifyZone?ZoneId=901", home)->body, kForm));
  auto command = Begin(home);
  CZoneRecord record = EmptyZone();
  record.m_lPageId = 1;
  EXPECT_EQ(m_zones->GetZoneList(command->Request(), record, 1, kZoneListOfPage), "")
      << "the page view lists zones for rights on all pages only";
  command.reset();

  const struct {
    const std::string* caller;
    std::string query;
    int32_t code;
  } writes[] = {
      {&home, "ModifyZone?ZoneId=902", RC_NO_PERMISSION},
      {&home, "DeleteZone?ZoneId=902", RC_NO_PERMISSION},
      {&home, "AddZone?ZoneName=N&ZoneCodeName=n&PageId=2&PagePositionId=2", RC_NO_PERMISSION},
      // Moving a zone needs the right on both pages.
      {&home, "UpdateZone?ZoneId=901&ZoneName=H&ZoneCodeName=h&PageId=2&PagePositionId=1", RC_NO_PERMISSION},
      {&home, "UpdateZone?ZoneId=902&ZoneName=H&ZoneCodeName=h&PageId=1&PagePositionId=1", RC_NO_PERMISSION},
      {&reader, "AddZone?ZoneName=N&ZoneCodeName=n&PageId=1&PagePositionId=2", RC_NO_PERMISSION},
      {&reader, "DeleteZone?ZoneId=901", RC_NO_PERMISSION},
      {&home, "AddZone?ZoneName=N&ZoneCodeName=n&PageId=1&PagePositionId=2", RC_ZONE_ADDED},
      {&home, "UpdateZone?ZoneId=901&ZoneName=H&ZoneCodeName=h&PageId=1&PagePositionId=1", RC_ZONE_UPDATED},
  };
  for (const auto& write : writes) {
    EXPECT_EQ(Box(Get(write.query, *write.caller)->body), Expected(write.code)) << write.query;
  }
  EXPECT_EQ(m_root->QueryValue("SELECT page_id FROM zones WHERE zone_id=902").AsLong(), 2);
  EXPECT_EQ(ZoneCount(), 3);

  // Read rights: read links only.
  page = Get("Zone", reader)->body;
  EXPECT_TRUE(Has(page, "<a class=\"read\" style=\"display:block\" href=\"/admin.dll?ModifyZone?ZoneId="));
  EXPECT_FALSE(Has(page, "<a class=\"modify\" href=\"/admin.dll?ModifyZone"));
  EXPECT_EQ(Box(Get("Zone", SessionOf("manager"))->body), "");
  AddLogin("stranger", "pw");
  EXPECT_EQ(Box(Get("Zone", SessionOf("stranger"))->body), Expected(RC_NO_PERMISSION));
}

VELMORA_INSTANTIATE_DB_TEST(ZonesTest);

}  // namespace
}  // namespace velmora::admin_testing
