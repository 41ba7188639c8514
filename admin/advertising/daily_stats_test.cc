// The daily statistics list on a real database of each provider: the 31
// newest daily rows, the row-span part in the first row only, the delete
// link by rights, and the list on the order and campaign pages.
#include <gtest/gtest.h>

#include <string>

#include "admin/advertising/advertising_test_support.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

// Orders 12 and 13 share advertiser 1. The name of order 12 holds "<b>" to show that it is
// escaped. Campaign 31 joins order 12 to zone 21, which the campaign's list shows as "order -
// zone".
class DailyStatsTest : public AdvertisingTest {
 protected:
  void SetUp() override {
    AdvertisingTest::SetUp();
    m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (1, 'Acme', 0)");
    m_root->Execute(
        "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) VALUES "
        "(12, 1, 'Spring <b>', 0, -1, 0), (13, 1, 'Quiet', 0, -1, 0)");
    m_root->Execute(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active, writer_id) VALUES (21, 1, 1, 'top', 'Top', 0, 0)");
    m_root->Execute(
        "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
        "camp_impr_count, writer_id) VALUES (31, 21, 12, 10, 0, 0, 0)");
  }
  // `days` daily rows from 2026-01-01 on, and one hourly row.
  void AddStats(int32_t objectId, int objectType, int days) {
    // Each daily row has stat type 1 and a page count equal to its day index, one day apart. The
    // last row, with stat type 2, is the hourly row that the list must leave out.
    for (int day = 0; day < days; ++day) {
      const CDateTime date = CDateTime::FromParts(2026, 1, 1).AddDays(day);
      m_root->Execute(
          "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count) "
          "VALUES (?, ?, 1, ?, ?)",
          {objectId, objectType, CDbValue(date), day});
    }
    m_root->Execute(
        "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt) VALUES (?, ?, 2, '2026-03-01 10:00:00')",
        {objectId, objectType});
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Counts matches that do not overlap, because the search resumes after each match.
    // Count("aaaa", "aa") is 2.
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }
};

TEST_P(DailyStatsTest, ShowsTheNewestDaysWithTheRowSpanInTheFirstRowOnly) {
  const struct {
    int days;
    size_t rows;
    const char* newest;
  } cases[] = {{40, 31, "2026-02-09"}, {1, 1, "2026-01-01"}, {0, 0, ""}};
  for (const auto& c : cases) {
    // Clears every stat row so that the cases do not add up.
    m_root->Execute("DELETE FROM stats");
    AddStats(12, qvObjectTypeOrder, c.days);
    auto command = Begin(m_manager);
    const std::string list = m_dailyStats->GetStatList(command->Request(), CStatRecord{12, qvObjectTypeOrder});
    if (c.rows == 0) {
      EXPECT_EQ(list, "") << "hourly rows alone give no list";
      continue;
    }
    EXPECT_EQ(Count(list, "<td class=\"day\">"), c.rows);
    // The object cell sits in the row-span part, so it appears once however many rows there are.
    EXPECT_EQ(Count(list, "class=\"object\""), 1u);
    EXPECT_NE(list.find("rowspan=\"" + std::to_string(c.rows) + "\""), std::string::npos);
    // The first day cell found must be the newest day's.
    EXPECT_EQ(list.find("<td class=\"day\">"), list.find(std::string("<td class=\"day\">") + c.newest));
    EXPECT_NE(list.find("?ModifyOrder?OrderId=12\">Spring &lt;b&gt;</a>"), std::string::npos);
    // The order's object type id appears here as 3.
    EXPECT_NE(list.find("?DeleteStat?ObjectId=12&ObjectTypeId=3\""), std::string::npos);
    // Any "{" left over would be an unfilled placeholder.
    EXPECT_EQ(list.find("{"), std::string::npos) << list;
  }
}

TEST_P(DailyStatsTest, RightsDecideTheDeleteLinkAndTheList) {
  AddStats(12, qvObjectTypeOrder, 2);
  AddStats(31, qvObjectTypeCampaign, 2);
  const int32_t reader = AddLogin("reader", "pw");
  // The reader may read order 12 only.
  Grant(reader, PERM_TYPE_ORDERS, 12, qvObjectTypeOrder, PERM_READ);
  auto command = Begin(SessionOf("reader"));
  std::string list = m_dailyStats->GetStatList(command->Request(), CStatRecord{12, qvObjectTypeOrder});
  EXPECT_NE(list.find("Read only"), std::string::npos);
  EXPECT_NE(list.find("style=\"display:none\" href=\"#\""), std::string::npos);
  EXPECT_EQ(list.find("DeleteStat"), std::string::npos);
  // Order 13 has neither a grant nor stats, so either check gives "".
  EXPECT_EQ(m_dailyStats->GetStatList(command->Request(), CStatRecord{13, qvObjectTypeOrder}), "");
  command.reset();

  // The order and the campaign page carry their lists; the campaign is named
  // by its order and zone.
  EXPECT_NE(Get("ModifyOrder?OrderId=12", m_manager)->body.find("<caption>Daily statistics"), std::string::npos);
  // The campaign's name is its order's escaped name and its zone's name, and its type id appears
  // as 2.
  const std::string page = Get("ModifyCampaign?CampId=31", m_manager)->body;
  EXPECT_NE(page.find("?ModifyCampaign?CampId=31\">Spring &lt;b&gt; - Top</a>"), std::string::npos);
  EXPECT_NE(page.find("?DeleteStat?ObjectId=31&ObjectTypeId=2\""), std::string::npos);
}

}  // namespace

// Runs each test on every database provider.
VELMORA_INSTANTIATE_DB_TEST(DailyStatsTest);

}  // namespace velmora::admin_testing
