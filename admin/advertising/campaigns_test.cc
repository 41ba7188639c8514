// The campaign pages through the extension's dispatch on a real database of
// each provider: the workers' checks in their order, the NULL rule of every
// optional column on add and update, the typed dates and times, the
// delivered counts, the type picker and the campaign list in its three modes.
#include <gtest/gtest.h>

#include <string>

#include "admin/advertising/advertising_test_support.h"
#include "admin/core/base/form_dates.h"
#include "shared/db/ado_connection.h"
#include "shared/db/ado_recordset.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

class CampaignsTest : public AdvertisingTest {
 protected:
  void SetUp() override {
    AdvertisingTest::SetUp();
    m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (1, 'Acme', 0)");
    m_root->Execute(
        "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) VALUES "
        "(11, 1, 'Spring', 0, -1, 0), (12, 1, 'Autumn', 0, -1, 0)");
    m_root->Execute(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active, writer_id) VALUES (21, 1, 1, 'top', 'Top', 0, 0), "
        "(22, 1, 2, 'side', 'Side', 0, 0)");
  }
  // A campaign row with only the required columns.
  void AddCampaignRow(int32_t campId, int32_t zoneId, int32_t orderId, int type = 10, int32_t count = 0) {
    m_root->Execute(
        "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
        "camp_impr_count, writer_id) VALUES (?, ?, ?, ?, 0, ?, 0)",
        {campId, zoneId, orderId, type, count});
  }
  CDbValue Column(int32_t campId, const std::string& column) {
    return m_root->QueryValue("SELECT " + column + " FROM campaigns WHERE camp_id=?", {campId});
  }
  int32_t LastCampId() { return m_root->QueryValue("SELECT MAX(camp_id) FROM campaigns").AsLong(); }

  static constexpr const char* kGood = "ZoneId=21&OrderId=11&CampTypeId=10&CampImprCount=100";

  // The good arguments with those of `bad` ("&Name=value...") in place of
  // theirs: a command takes each argument once.
  static std::string WithArguments(const std::string& bad) {
    std::string query;
    for (const std::string pair : {"ZoneId=21", "OrderId=11", "CampTypeId=10", "CampImprCount=100"}) {
      const std::string name = pair.substr(0, pair.find('=') + 1);
      if (bad.find("&" + name) == std::string::npos) query += "&" + pair;
    }
    return query.substr(1) + bad;
  }
};

TEST_P(CampaignsTest, WorkersCheckInOrderEachCodeReachedByOneBadArgument) {
  const struct {
    const char* bad;  // added after the good arguments, so it wins
    int32_t code;
    const char* refused = nullptr;  // the field the box names
  } cases[] = {
      {"&ZoneId=4711&OrderId=4711&CampFromDt=bad", RC_CAMPAIGN_ZONE_MISSING},
      {"&OrderId=4711&CampTypeId=77&CampToTm=bad", RC_CAMPAIGN_ORDER_MISSING},
      {"&CampTypeId=77&CampFromDt=bad", RC_CAMPAIGN_TYPE_MISSING},
      {"&CampFromDt=2026-13-01&CampToDt=bad", RC_CAMPAIGN_FROM_DATE_INVALID},
      {"&CampToDt=1.5.2026&CampFromTm=bad", RC_CAMPAIGN_TO_DATE_INVALID},
      {"&CampFromTm=25:00&CampToTm=bad&CampImprCount=-5", RC_CAMPAIGN_FROM_TIME_INVALID},
      {"&CampToTm=8h&CampImprCount=-5", RC_CAMPAIGN_TO_TIME_INVALID},
      {"&CampFromDt=2026-05-02&CampToDt=2026-05-01&CampImprCount=-1", RC_CAMPAIGN_DAYS_REVERSED},
      {"&CampImprCount=-1&CampTypeId=40", RC_CAMPAIGN_COUNT_NEGATIVE},
      {"&CampTypeId=40&CampImprCount=101&CampClientMaxCount=-2", RC_CAMPAIGN_PERCENT_TOO_HIGH},
      {"&CampClientPeriodTime=-2", RC_CAMPAIGN_CAP_NEGATIVE},
      // Text in a number field is refused before any check: atol would
      // read it as 0.
      {"&CampImprCount=lots&ZoneId=4711", RC_NOT_A_NUMBER, "Quantity bought"},
      {"&CampClientMaxCount=5x", RC_NOT_A_NUMBER, "Most views per browser"},
      {"&CampFromDt=2026-05-01&CampToDt=2026-05-01&CampFromTm=18:00&CampToTm=06:00&CampClientMaxCount=-1"
       "&CampImprCount=%2B100%20",
       RC_CAMPAIGN_ADDED},
  };
  for (const auto& c : cases) {
    for (const char* command : {"AddCampaign?", "UpdateCampaign?CampId=4711&"}) {
      const std::string query = command + WithArguments(c.bad);
      const int32_t expected =
          c.code == RC_CAMPAIGN_ADDED && command[0] == 'U' ? RC_CAMPAIGN_NOT_FOUND : c.code;
      EXPECT_EQ(Box(Get(query, m_manager)->body),
                Expected(expected) + (c.refused ? std::string(" Refused: ") + c.refused + "." : ""))
          << query;
    }
  }
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM campaigns").AsLong(), 1) << "only the good one is written";

  // The sub-zones flag comes from a check box and so is 0 or -1; the worker
  // refuses anything else after the lookups and before the dates.
  auto command = Begin(m_manager);
  CCampaignRecord record;
  record.m_lZoneId = 21;
  record.m_lOrderId = 11;
  record.m_nCampSubZonesActive = 1;
  record.m_dtCampFrom = ParseFormDay("bad");
  EXPECT_EQ(m_campaigns->DbAddCampaign(command->Request(), record), RC_CAMPAIGN_SUB_ZONES_INVALID);
  record.m_lZoneId = 4711;
  EXPECT_EQ(m_campaigns->DbAddCampaign(command->Request(), record), RC_CAMPAIGN_ZONE_MISSING);
}

TEST_P(CampaignsTest, OptionalColumnsAreNullWithoutAValueOnAddAndUpdate) {
  const char* const optional[] = {"camp_from_dt", "camp_to_dt", "camp_from_tm", "camp_to_tm",
                                  "camp_weekday", "camp_client_max_count", "camp_client_period_count",
                                  "camp_client_period_time", "camp_priority", "camp_desc"};
  // The form's empty date and time fields mean no value, as absent ones do.
  ASSERT_EQ(Box(Get(std::string("AddCampaign?") + kGood + "&CampFromDt=&CampToTm=", m_manager)->body),
            Expected(RC_CAMPAIGN_ADDED));
  const int32_t id = LastCampId();
  for (const char* column : optional) EXPECT_TRUE(Column(id, column).IsNull()) << column;
  EXPECT_EQ(Column(id, "camp_sub_zones_active").AsLong(), 0) << "the box was not ticked";
  EXPECT_TRUE(Column(id, "change_dt").IsNull());

  const std::string full = "UpdateCampaign?CampId=" + std::to_string(id) + "&" +
                           WithArguments("&CampSubZonesActive=on&CampFromDt=2026-05-01&CampToDt=2026-05-31&CampFromTm=00:00"
                           "&CampToTm=23:30&CampWeekday=254&CampClientMaxCount=3&CampClientPeriodCount=2"
                           "&CampClientPeriodTime=60&CampPriority=7&CampDesc=d&CampImprCount=0");
  ASSERT_EQ(Box(Get(full, m_manager)->body), Expected(RC_CAMPAIGN_UPDATED));
  EXPECT_EQ(Column(id, "camp_from_dt").AsDate(), CDateTime::FromParts(2026, 5, 1));
  EXPECT_EQ(Column(id, "camp_from_tm").AsDate(), CDateTime::FromParts(1899, 12, 30)) << "00:00 is a time";
  EXPECT_EQ(Column(id, "camp_to_tm").AsDate(), CDateTime::FromParts(1899, 12, 30, 23, 30));
  EXPECT_EQ(Column(id, "camp_weekday").AsLong(), 254);
  EXPECT_EQ(Column(id, "camp_client_period_time").AsLong(), 60);
  EXPECT_EQ(Column(id, "camp_impr_count").AsLong(), 0);
  EXPECT_EQ(Column(id, "camp_sub_zones_active").AsLong(), -1);
  EXPECT_EQ(Column(id, "writer_id").AsLong(), m_managerId);
  EXPECT_EQ(Column(id, "change_dt").AsDate(), m_clock.Now());

  // The loaded form shows what was typed, 00:00 included, so a re-save
  // keeps it.
  auto page = Get("ModifyCampaign?CampId=" + std::to_string(id), m_manager)->body;
  for (const char* field : {"name=\"CampFromDt\" value=\"2026-05-01\"", "name=\"CampFromTm\" value=\"00:00\"",
                            "name=\"CampToTm\" value=\"23:30\"", "name=\"CampWeekday\" value=\"254\"",
                            "name=\"CampImprCount\" value=\"0\"", "name=\"CampPriority\" value=\"7\"",
                            "name=\"CampSubZonesActive\" CHECKED>", "<OPTION VALUE=21 SELECTED>Top</OPTION>",
                            "<OPTION VALUE=11 SELECTED>Spring</OPTION>"}) {
    EXPECT_NE(page.find(field), std::string::npos) << field;
  }

  ASSERT_EQ(Box(Get("UpdateCampaign?CampId=" + std::to_string(id) + "&" + kGood, m_manager)->body),
            Expected(RC_CAMPAIGN_UPDATED));
  for (const char* column : optional) EXPECT_TRUE(Column(id, column).IsNull()) << "cleared: " << column;

  // A failed add shows the posted values, an unreadable one as typed.
  page = Get(std::string("AddCampaign?") + kGood + "&CampFromDt=someday&CampToDt=2026-06-01&CampPriority=3",
             m_manager)->body;
  EXPECT_EQ(Box(page), Expected(RC_CAMPAIGN_FROM_DATE_INVALID));
  EXPECT_NE(page.find("name=\"CampFromDt\" value=\"someday\""), std::string::npos);
  EXPECT_NE(page.find("name=\"CampToDt\" value=\"2026-06-01\""), std::string::npos);
  EXPECT_NE(page.find("name=\"CampPriority\" value=\"3\""), std::string::npos);
  EXPECT_NE(page.find("(YYYY-MM-DD)"), std::string::npos);
}

TEST_P(CampaignsTest, ListAndFormShowDaysAndTimesInOneFormAndKeepAStoredTime) {
  ASSERT_EQ(Box(Get(std::string("AddCampaign?") + kGood +
                        "&CampFromDt=2026-5-1&CampToDt=2026-05-31&CampFromTm=00:00&CampToTm=8:30",
                    m_manager)->body),
            Expected(RC_CAMPAIGN_ADDED))
      << "a single-digit month, day and hour are read";
  const int32_t id = LastCampId();
  // Another program wrote the last day with a time of day.
  m_root->Execute("UPDATE campaigns SET camp_to_dt='2026-05-31 18:00:00' WHERE camp_id=" + std::to_string(id));

  const std::string list = Get("Campaign", m_manager)->body;
  for (const char* cell : {"<td class=\"from-day\">2026-05-01</td>", "<td class=\"to-day\">2026-05-31 18:00</td>",
                           "<td class=\"from-time\">00:00</td>", "<td class=\"to-time\">08:30</td>"}) {
    EXPECT_NE(list.find(cell), std::string::npos) << cell;
  }
  const std::string form = Get("ModifyCampaign?CampId=" + std::to_string(id), m_manager)->body;
  EXPECT_NE(form.find("name=\"CampToDt\" value=\"2026-05-31 18:00\""), std::string::npos);

  // Written back as the form shows it, the last day keeps its time.
  ASSERT_EQ(Box(Get("UpdateCampaign?CampId=" + std::to_string(id) + "&" + kGood +
                        "&CampFromDt=2026-05-01&CampToDt=2026-05-31+18:00&CampFromTm=00:00&CampToTm=08:30",
                    m_manager)->body),
            Expected(RC_CAMPAIGN_UPDATED));
  EXPECT_EQ(Column(id, "camp_to_dt").AsDate(), CDateTime::FromParts(2026, 5, 31, 18, 0));
  EXPECT_EQ(Column(id, "camp_from_tm").AsDate(), CDateTime::FromParts(1899, 12, 30));
}

TEST_P(CampaignsTest, LoadAndDeleteOfAMissingCampaignAndTheEmptyForm) {
  auto page = Get("Campaign", m_manager)->body;
  EXPECT_NE(page.find("name=\"CampSubZonesActive\" CHECKED>"), std::string::npos);
  EXPECT_NE(page.find("<OPTION VALUE=50 SELECTED>Free</OPTION>"), std::string::npos);
  EXPECT_EQ(page.find("Image loads"), std::string::npos) << "type 35 is not offered";
  EXPECT_NE(page.find("id=\"CampViewed\">0<"), std::string::npos);

  page = Get("ModifyCampaign?CampId=4711", m_manager)->body;
  EXPECT_EQ(Box(page), Expected(RC_CAMPAIGN_NOT_FOUND));
  EXPECT_NE(page.find("id=\"CampIdTitle\">4711<"), std::string::npos);
  EXPECT_NE(page.find("name=\"CampImprCount\" value=\"0\""), std::string::npos);
  EXPECT_EQ(Box(Get("DeleteCampaign?CampId=4711", m_manager)->body), Expected(RC_CAMPAIGN_NOT_FOUND));

  // A campaign of type 35 keeps its type through the form.
  AddCampaignRow(31, 21, 11, 35);
  page = Get("ModifyCampaign?CampId=31", m_manager)->body;
  EXPECT_NE(page.find("<OPTION VALUE=35 SELECTED>Image loads</OPTION>"), std::string::npos);

  // Deleting leaves the campaign's statistics.
  m_root->Execute(
      "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt) VALUES (31, 2, 1, '2026-05-01')");
  EXPECT_EQ(Box(Get("DeleteCampaign?CampId=31", m_manager)->body), Expected(RC_CAMPAIGN_DELETED));
  EXPECT_TRUE(Column(31, "camp_id").IsNull());
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM stats").AsLong(), 1);
}

TEST_P(CampaignsTest, DeliveredCountsFollowTheCampaignType) {
  // Campaign 41..: two daily rows of 50 page views, 60 image loads and 60
  // clicks each, and an hourly row that never counts.
  const struct {
    int type;
    int32_t count;
    bool withStats;
    int32_t viewed;
    int32_t left;
  } cases[] = {
      {30, 100, true, 120, 0}, {30, 500, true, 120, 380}, {35, 500, true, 120, 380}, {10, 500, true, 100, 400},
      {40, 500, true, 100, 0}, {50, 500, true, 100, 0},   {10, 500, false, 0, 500},
  };
  int32_t campId = 40;
  for (const auto& c : cases) {
    ++campId;
    AddCampaignRow(campId, 21, 11, c.type, c.count);
    if (c.withStats) {
      for (const char* day : {"2026-05-01", "2026-05-02"}) {
        m_root->Execute(
            "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, "
            "stat_image_count, stat_click_count) VALUES (?, 2, 1, ?, 50, 60, 60)",
            {campId, std::string(day)});
      }
    }
    m_root->Execute(
        "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, "
        "stat_image_count, stat_click_count) VALUES (?, 2, 2, '2026-05-01 10:00:00', 999, 999, 999)",
        {campId});
    auto command = Begin(m_manager);
    CCampaignRecord record;
    ASSERT_EQ(m_campaigns->DbLoadCampaign(command->Request(), (record.m_lCampId = campId, &record)), 0);
    int32_t viewed = -1, left = -1;
    EXPECT_TRUE(m_campaigns->GetCampaignDelivered(command->Request(), record, &viewed, &left));
    EXPECT_EQ(viewed, c.viewed) << "type " << c.type;
    EXPECT_EQ(left, c.left) << "type " << c.type << " count " << c.count;
  }
  auto command = Begin(m_manager);
  int32_t viewed = -1, left = -1;
  EXPECT_FALSE(m_campaigns->GetCampaignDelivered(command->Request(), CCampaignRecord(), &viewed, &left));
  EXPECT_EQ(viewed, 0);
  EXPECT_EQ(left, 0);
}

TEST_P(CampaignsTest, TheListInItsThreeModes) {
  AddCampaignRow(31, 21, 11);
  AddCampaignRow(32, 22, 11);
  AddCampaignRow(33, 21, 12);
  AddCampaignRow(34, 4711, 12);  // no zone row: never listed
  auto ids = [](const std::string& list) {
    std::string shown;
    for (size_t at = 0; (at = list.find("?ModifyCampaign?CampId=", at)) != std::string::npos; at += 23) {
      shown += list.substr(at + 23, 2) + " ";
    }
    return shown;
  };
  auto command = Begin(m_manager);
  CCampaignRecord record;
  record.m_lOrderId = 11;
  record.m_lZoneId = 21;
  const std::string own = m_campaigns->GetCampaignList(command->Request(), record, 1, qvObjectTypeAll);
  EXPECT_EQ(ids(own), "32 33 31 ") << "by zone name, then order name";
  EXPECT_NE(own.find("class=\"paging campaigns\""), std::string::npos);
  const std::string byOrder = m_campaigns->GetCampaignList(command->Request(), record, 1, qvObjectTypeOrder);
  EXPECT_EQ(ids(byOrder), "32 31 ");
  EXPECT_EQ(byOrder.substr(byOrder.size() - 8), "</TABLE>");
  EXPECT_EQ(byOrder.find("class=\"paging"), std::string::npos);
  const std::string byZone = m_campaigns->GetCampaignList(command->Request(), record, 1, qvObjectTypeZone);
  EXPECT_EQ(ids(byZone), "33 31 ");
  EXPECT_NE(byZone.find("?ModifyZone?ZoneId=21\">Top</a>"), std::string::npos);
  record.m_lZoneId = 4711;
  record.m_lOrderId = 4712;
  EXPECT_EQ(m_campaigns->GetCampaignList(command->Request(), record, 1, qvObjectTypeZone), "");
  EXPECT_EQ(m_campaigns->GetCampaignList(command->Request(), record, 1, qvObjectTypeOrder), "");
  command.reset();

  // A reader of order 11 and of every page: the order page lists its
  // campaigns with read links; the own list shows order 11's only.
  const int32_t reader = AddLogin("reader", "pw");
  Grant(reader, PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_READ);
  Grant(reader, PERM_TYPE_PAGES, -1, qvObjectTypePage, PERM_READ);
  command = Begin(SessionOf("reader"));
  record.m_lOrderId = 11;
  const std::string read = m_campaigns->GetCampaignList(command->Request(), record, 1, qvObjectTypeOrder);
  EXPECT_EQ(ids(read), "32 31 ");
  EXPECT_EQ(read.find("class=\"links\" style=\"display:block\""), std::string::npos);
  EXPECT_EQ(ids(m_campaigns->GetCampaignList(command->Request(), record, 1, qvObjectTypeAll)), "32 31 ");
  command.reset();

  // The order page embeds its campaigns.
  const std::string page = Get("ModifyOrder?OrderId=12", m_manager)->body;
  EXPECT_NE(page.find("?ModifyCampaign?CampId=33"), std::string::npos);
  EXPECT_EQ(page.find("?ModifyCampaign?CampId=31"), std::string::npos);
}

// The list pages on the campaigns' keys: page by page it shows the rows a
// walk through the whole joined list in its order meets, ties of zone and
// order kept by number across a page's edge, the last page partial.
TEST_P(CampaignsTest, ListPagesShowTheWholeListsRowsInItsOrder) {
  m_root->Execute(
      "INSERT INTO pages (page_id, page_category_id, page_code_name, page_name, writer_id) VALUES "
      "(1, 15, 'home', 'Home', 0), (2, 15, 'news', 'News', 0)");
  m_root->Execute(
      "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
      "zone_master_zones_active, writer_id) VALUES (23, 2, 1, 'foot', 'bottom', 0, 0)");
  // 120 campaigns over three zones and two orders, many booking the same
  // zone for the same order; numbers not in the list's order.
  for (int32_t i = 0; i < 120; ++i) AddCampaignRow(200 + (i * 37) % 120, 21 + i % 3, 11 + (i / 3) % 2);
  AddCampaignRow(400, 4711, 11);  // no zone row
  AddCampaignRow(401, 21, 4711);  // no order row
  const int32_t reader = AddLogin("reader", "pw");
  Grant(reader, PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_READ);
  Grant(reader, PERM_TYPE_PAGES, 1, qvObjectTypePage, PERM_READ);

  auto ids = [](const std::string& list) {
    std::string shown;
    const std::string link = "?ModifyCampaign?CampId=";
    for (size_t at = 0; (at = list.find(link, at)) != std::string::npos; at += link.size()) {
      shown += list.substr(at + link.size(), list.find('"', at) - at - link.size()) + " ";
    }
    return shown;
  };
  // The rows from..from+count-1 of the whole list in its order, read in one
  // statement.
  CAdoConnection connection;
  ASSERT_TRUE(connection.SetProvider(m_root->Provider()) && connection.Open(m_root->ConnectionString()));
  auto whole = [&](const std::string& where, int32_t from, int32_t count) {
    CAdoRecordset recordset(&connection);
    EXPECT_TRUE(recordset.Open(
        "SELECT campaigns.camp_id FROM campaigns INNER JOIN zones ON zones.zone_id=campaigns.zone_id "
        "INNER JOIN orders ON orders.order_id=campaigns.order_id INNER JOIN campaign_types "
        "ON campaign_types.camp_type_id=campaigns.camp_type_id" + where +
            " ORDER BY zones.zone_name ASC, orders.order_name ASC, campaigns.camp_id ASC",
        {}, &connection, adOpenForwardOnly, adLockReadOnly));
    std::string expected;
    for (int32_t position = 1; !recordset.IsEOF(); recordset.MoveNext(), ++position) {
      CDbValue id;
      recordset.GetFieldValue("camp_id", &id);
      if (position >= from && position < from + count) expected += std::to_string(id.AsLong()) + " ";
    }
    return expected;
  };
  const struct {
    bool reader;
    int32_t position;
  } cases[] = {{false, 1}, {false, 37}, {false, 51}, {false, 101}, {false, 120}, {false, 121},
               {true, 1}, {true, 11}, {true, 40}, {true, 41}};
  const std::string readerSession = SessionOf("reader");
  for (const auto& c : cases) {
    auto command = Begin(c.reader ? readerSession : m_manager);
    const std::string list =
        m_campaigns->GetCampaignList(command->Request(), CCampaignRecord(), c.position, qvObjectTypeAll);
    const std::string expected =
        whole(c.reader ? " WHERE campaigns.order_id=11 AND campaigns.zone_id IN (21, 22)" : "", c.position, 50);
    EXPECT_EQ(ids(list), expected) << "reader " << c.reader << " position " << c.position;
    // Past the last row the frame says so, and Previous leads to the last
    // rows.
    EXPECT_EQ(list.find("<span class=\"past-end\" style=\"display:inline\">") != std::string::npos, expected.empty())
        << "reader " << c.reader << " position " << c.position;
    if (expected.empty()) {
      EXPECT_NE(list.find(std::string("href=\"/admin.dll?Campaign?Position=") + (c.reader ? "1" : "71") +
                          "\">Previous"),
                std::string::npos)
          << "reader " << c.reader;
    }
  }
}

// The whole list's count leaves out a campaign whose zone, order or type is
// missing, whichever it is, and counts every campaign when none is.
TEST_P(CampaignsTest, TheWholeListCountsOnlyCampaignsWhoseObjectsAreThere) {
  AddCampaignRow(31, 21, 11);
  AddCampaignRow(32, 22, 12);
  const struct {
    const char* missing;
    int32_t zoneId, orderId, type;
  } cases[] = {{"nothing", 21, 12, 10}, {"the zone", 4711, 11, 10}, {"the order", 22, 4711, 10},
               {"the type", 21, 11, 99}};
  for (const auto& c : cases) {
    AddCampaignRow(33, c.zoneId, c.orderId, c.type);
    auto command = Begin(m_manager);
    const std::string list = m_campaigns->GetCampaignList(command->Request(), CCampaignRecord(), 1, qvObjectTypeAll);
    const bool shown = std::string(c.missing) == "nothing";
    EXPECT_NE(list.find(shown ? " of 3</span>" : " of 2</span>"), std::string::npos) << "missing " << c.missing;
    EXPECT_EQ(list.find("?ModifyCampaign?CampId=33") != std::string::npos, shown) << "missing " << c.missing;
    command.reset();
    m_root->Execute("DELETE FROM campaigns WHERE camp_id=33");
  }
  // Through the commands the whole list's count may be made beside the
  // page, on another connection: it still counts what the command itself
  // just wrote or deleted.
  EXPECT_NE(Get("Campaign", m_manager)->body.find(" of 2</span>"), std::string::npos);
  EXPECT_NE(Get(std::string("AddCampaign?") + kGood, m_manager)->body.find(" of 3</span>"), std::string::npos);
  EXPECT_NE(Get("DeleteCampaign?CampId=" + std::to_string(LastCampId()), m_manager)->body.find(" of 2</span>"),
            std::string::npos);
}

TEST_P(CampaignsTest, RightsOnTheStoredAndThePostedOrderBothCount) {
  AddCampaignRow(31, 21, 11);
  const int32_t clerk = AddLogin("clerk", "pw");
  Grant(clerk, PERM_TYPE_ORDERS, 12, qvObjectTypeOrder, PERM_MANAGE);
  Grant(clerk, PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_READ);
  Grant(clerk, PERM_TYPE_PAGES, -1, qvObjectTypePage, PERM_READ);
  const std::string session = SessionOf("clerk");
  // Moving campaign 31 from the read-only order to the managed one.
  auto answer = Get("UpdateCampaign?CampId=31&ZoneId=21&OrderId=12&CampTypeId=10&CampImprCount=1", session);
  EXPECT_EQ(Box(answer->body), Expected(RC_NO_PERMISSION));
  EXPECT_EQ(Column(31, "order_id").AsLong(), 11);
  EXPECT_NE(answer->headers.find("LastZoneId=21"), std::string::npos) << "sent also when refused";
  EXPECT_EQ(Box(Get("DeleteCampaign?CampId=31", session)->body), Expected(RC_NO_PERMISSION));
  const std::string page = Get("ModifyCampaign?CampId=31", session)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_EQ(page.find("name=\"MfcISAPICommand\""), std::string::npos) << "no form for a reader";
  EXPECT_EQ(Box(Get("AddCampaign?ZoneId=21&OrderId=12&CampTypeId=10&CampImprCount=1", session)->body),
            Expected(RC_CAMPAIGN_ADDED));
}

}  // namespace

VELMORA_INSTANTIATE_DB_TEST(CampaignsTest);

}  // namespace velmora::admin_testing
