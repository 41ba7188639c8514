// The totals and the deletion of an object's statistics on a real database
// of each provider: the period bounds, hourly rows, 64-bit sums, and
// DeleteStat with and without rights and with a delete that fails.
#include <gtest/gtest.h>

#include <string>

#include "admin/stats/stat_test_support.h"
#include "admin/stats/stat_totals.h"

namespace velmora::admin_testing {
namespace {

class StatTotalsTest : public StatsTest {
 protected:
  // Opens a command for the manager login and runs DbGetStatTotals on its connection; the code
  // goes out through *code so that each caller can check it apart from the returned totals.
  CStatTotalsRecord Totals(const CStatRecord& record, const CStatPeriod& period, int32_t* code) {
    auto command = Begin(m_manager);
    CStatTotalsRecord totals;
    *code = DbGetStatTotals(*command->scope.Context().m_pConnection, record, period, &totals);
    return totals;
  }
  static void ExpectTotals(const CStatTotalsRecord& totals, const CExpectedTotals& expected, const std::string& what) {
    EXPECT_EQ(totals.m_lTotalPageCount, expected.pages) << what;
    EXPECT_EQ(totals.m_lTotalImageCount, expected.images) << what;
    EXPECT_EQ(totals.m_lTotalClickCount, expected.clicks) << what;
    // The zero date, which a record keeps when no row matched, becomes the empty string, so an
    // expected total with no first or last day matches it; any other date is cut to its first ten
    // characters of ISO text, the day alone.
    const auto day = [](const CDateTime& date) {
      return date.Days() == 0 ? std::string() : date.ToIsoText().substr(0, 10);
    };
    EXPECT_EQ(day(totals.m_dtTotalMin), expected.first) << what;
    EXPECT_EQ(day(totals.m_dtTotalMax), expected.last) << what;
  }
};

TEST_P(StatTotalsTest, OnlyValidBoundsLimitTheDailyRowsSummed) {
  // Month 13 makes the date invalid, so the case using it expects the lower side to stay open:
  // rows 0 through 2 for an upper bound of day 2.
  const CDateTime invalid = CDateTime::FromParts(2026, 13, 1);
  const struct {
    const char* what;
    CStatPeriod period;
    int from, to;
  } cases[] = {
      {"no bounds", {}, 0, kStatDays - 1},
      {"from only", {Day(10), {}}, 10, kStatDays - 1},
      {"to only, a day includes its own row", {{}, Day(5)}, 0, 5},
      {"both", {Day(3), Day(7)}, 3, 7},
      {"a time of day", {Day(3).AddSeconds(60), Day(7).AddSeconds(60)}, 4, 7},
      {"an invalid bound is open", {invalid, Day(2)}, 0, 2},
      {"from after to", {Day(9), Day(8)}, 9, 8},
  };
  // Each period is run on a campaign, an order, a zone and an advertiser; the advertiser's
  // expected sums come from Sums like the others, while DbGetStatTotals builds them from its
  // orders.
  for (const auto& c : cases) {
    for (const CStatRecord record : {CStatRecord{121, qvObjectTypeCampaign}, CStatRecord{21, qvObjectTypeOrder},
                                     CStatRecord{3, qvObjectTypeZone}, CStatRecord{1, qvObjectTypeAdvertiser}}) {
      int32_t code = -1;
      const CStatTotalsRecord totals = Totals(record, c.period, &code);
      EXPECT_EQ(code, 0);
      ExpectTotals(totals, Sums(record.m_lObjectId, record.m_bObjectTypeId, c.from, c.to),
                   std::string(c.what) + " of type " + std::to_string(record.m_bObjectTypeId));
    }
  }
  // An object without rows: zeros and the zero date.
  int32_t code = -1;
  // Order 4711 has no rows: the expected value is a default CExpectedTotals, and the code must
  // still be 0.
  ExpectTotals(Totals(CStatRecord{4711, qvObjectTypeOrder}, {}, &code), {}, "no rows");
  EXPECT_EQ(code, 0);
}

TEST_P(StatTotalsTest, SumsPassTheRangeOfThirtyTwoBits) {
  // Every daily row of order 11 gets 2147483647 page views and clicks; two such rows already sum
  // to 4294967294, past any 32-bit counter.
  m_root->Execute("UPDATE stats SET stat_page_count=2147483647, stat_click_count=2147483647 "
                  "WHERE object_id=11 AND object_type_id=3 AND stat_type_id=1");
  int32_t code = -1;
  const CStatTotalsRecord totals = Totals(CStatRecord{1, qvObjectTypeAdvertiser}, {}, &code);
  EXPECT_EQ(code, 0);
  // The advertiser's total is order 11's rows plus the unchanged sums of orders 12 and 13, all in
  // 64 bits.
  EXPECT_EQ(totals.m_lTotalPageCount,
            int64_t{2147483647} * kStatDays + Sums(12, qvObjectTypeOrder).pages + Sums(13, qvObjectTypeOrder).pages);
  auto command = Begin(m_manager);
  // The advertiser row of the report shows the whole number.
  const std::string page = Get("ShowAdvertiserStat?AdId=1", m_manager)->body;
  // The report must print the exact 64-bit figure in the advertiser's pages cell.
  EXPECT_NE(page.find("<td class=\"pages\">" + std::to_string(totals.m_lTotalPageCount) + "</td>"), std::string::npos);
}

class DeleteStatTest : public StatsTest {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    // Two detail rows name order 11 (zones 1 and 4) and one names order 21 and zone 3, so a delete
    // can be checked against rows it must leave.
    m_root->Execute(
        "INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, stat_type_id, stat_detail_dt) VALUES "
        "(1, 111, 11, 1, 1, '2026-01-01 00:00:00'), (4, 114, 11, 1, 2, '2026-01-01 05:00:00'), "
        "(3, 213, 21, 2, 1, '2026-01-01 00:00:00')");
  }
  int64_t DetailRows(const std::string& condition) {
    return m_root->QueryValue("SELECT COUNT(*) FROM stat_details WHERE " + condition).AsInt64();
  }
};

TEST_P(DeleteStatTest, DeletesEveryRowOfTheObjectAndReturnsToItsPage) {
  const int64_t all = StatRows("1=1");
  auto answer = Get("DeleteStat?ObjectId=11&ObjectTypeId=3", m_manager);
  EXPECT_EQ(answer->status, "302 Redirect");
  EXPECT_EQ(answer->Header("Location"), "/admin.dll?ModifyOrder?OrderId=11&ReturnCodeId=34");
  EXPECT_EQ(StatRows("object_id=11 AND object_type_id=3"), 0) << "daily and hourly rows";
  // Order 11 had kStatDays daily rows and one hourly row; only those go, so the count drops by
  // kStatDays + 1.
  EXPECT_EQ(StatRows("1=1"), all - kStatDays - 1) << "the campaigns' and other orders' rows stay";
  EXPECT_EQ(DetailRows("order_id=11"), 0);
  // Of the three detail rows only the one naming order 21 remains.
  EXPECT_EQ(DetailRows("1=1"), 1);

  answer = Get("DeleteStat?ObjectId=111&ObjectTypeId=2", m_manager);
  EXPECT_EQ(answer->Header("Location"), "/admin.dll?ModifyCampaign?CampId=111&ReturnCodeId=34");
  const std::string page = Get("ModifyCampaign?CampId=111&ReturnCodeId=34", m_manager)->body;
  // The campaign page then shows the box of RC_STATS_DELETED and no daily list.
  EXPECT_EQ(Box(page), Expected(RC_STATS_DELETED));
  EXPECT_EQ(page.find("<caption>Daily statistics"), std::string::npos) << "the daily list is empty";

  // A zone and an advertiser: deleted, with no page to go back to.
  answer = Get("DeleteStat?ObjectId=3&ObjectTypeId=1", m_manager);
  EXPECT_EQ(answer->body, "");
  EXPECT_FALSE(answer->Header("Location").has_value());
  EXPECT_EQ(StatRows("object_id=3 AND object_type_id=1"), 0);
  // The zone's detail row goes although it also names order 21 and campaign 213: a detail row is
  // deleted when the object's own column matches.
  EXPECT_EQ(DetailRows("zone_id=3"), 0);
}

TEST_P(DeleteStatTest, NeedsAManageRightOnTheObjectAndForSitesAndAdvertisersOnAllOrders) {
  const int64_t all = StatRows("1=1");
  // Reads order 11; manages all orders but sees no page; manages all pages
  // but no order; manages advertiser 1 and so its orders, not all orders.
  const std::string reader = LoginWith("reader", {{PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_READ}});
  const std::string orders = LoginWith("orders", {{PERM_TYPE_ORDERS, -1, qvObjectTypeOrder, PERM_MANAGE}});
  const std::string pages = LoginWith("pages", {{PERM_TYPE_PAGES, -1, qvObjectTypePage, PERM_MANAGE}});
  const std::string acme = LoginWith("acme", {{PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_MANAGE}});
  const struct {
    const std::string& session;
    const char* query;
  } refused[] = {
      {reader, "DeleteStat?ObjectId=11&ObjectTypeId=3"},
      {reader, "DeleteStat?ObjectId=111&ObjectTypeId=2"},
      {orders, "DeleteStat?ObjectId=3&ObjectTypeId=1"},
      {orders, "DeleteStat?ObjectId=1&ObjectTypeId=5"},
      // A zone's or a page's statistics count every advertiser's deliveries.
      {pages, "DeleteStat?ObjectId=3&ObjectTypeId=1"},
      {pages, "DeleteStat?ObjectId=1&ObjectTypeId=6"},
      {acme, "DeleteStat?ObjectId=1&ObjectTypeId=5"},
      {m_manager, "DeleteStat?ObjectId=11&ObjectTypeId=0"},
      {m_manager, "DeleteStat?ObjectId=11"},
  };
  // Every refused request answers with an empty body and no redirect; the row counts after the
  // loop show that none of them deleted anything.
  for (const auto& c : refused) {
    const auto answer = Get(c.query, c.session);
    EXPECT_EQ(answer->body, "") << c.query;
    EXPECT_FALSE(answer->Header("Location").has_value()) << c.query;
  }
  EXPECT_EQ(StatRows("1=1"), all);
  EXPECT_EQ(DetailRows("1=1"), 3);

  // A manage right on all orders is enough for an order's own statistics.
  EXPECT_EQ(Get("DeleteStat?ObjectId=21&ObjectTypeId=3", orders)->Header("Location"),
            "/admin.dll?ModifyOrder?OrderId=21&ReturnCodeId=34");
  EXPECT_EQ(StatRows("object_id=21 AND object_type_id=3"), 0);
}

TEST_P(DeleteStatTest, AFailedDeleteDeletesNothingAndSaysSo) {
  // A trigger that raises on each delete from stat_details makes the second step of the delete
  // fail after the stats rows were already deleted; PostgreSQL needs a plpgsql function for it,
  // SQLite raises in the trigger body.
  if (m_root->Provider() == "PostgreSQL") {
    m_root->Execute(
        "CREATE FUNCTION refuse_delete() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'kept'; END $$ "
        "LANGUAGE plpgsql; CREATE TRIGGER keep_details BEFORE DELETE ON stat_details FOR EACH ROW "
        "EXECUTE FUNCTION refuse_delete()");
  } else {
    m_root->Execute(
        "CREATE TRIGGER keep_details BEFORE DELETE ON stat_details BEGIN SELECT RAISE(ABORT, 'kept'); END");
  }
  const auto answer = Get("DeleteStat?ObjectId=11&ObjectTypeId=3", m_manager);
  const std::string location = answer->Header("Location").value_or("");
  const std::string prefix = "/admin.dll?ModifyOrder?OrderId=11&ReturnCodeId=";
  // The failure still redirects to the order's page, with a return code that must be negative.
  ASSERT_EQ(location.compare(0, prefix.size(), prefix), 0) << location;
  const int32_t code = std::stoi(location.substr(prefix.size()));
  EXPECT_LT(code, 0);
  // All kStatDays + 1 rows of order 11 are back, so the stats delete was rolled back with the
  // failed detail delete.
  EXPECT_EQ(StatRows("object_id=11 AND object_type_id=3"), kStatDays + 1) << "the stats delete was undone";
  EXPECT_EQ(DetailRows("order_id=11"), 2);
  // Cuts "/admin.dll?" from the redirect target to request the order page itself, whose message
  // box must begin with the negative code's minus sign.
  const std::string box = Box(Get(location.substr(std::string("/admin.dll?").size()), m_manager)->body);
  EXPECT_EQ(box.substr(0, 1), "-") << box;
}

}  // namespace

VELMORA_INSTANTIATE_DB_TEST(StatTotalsTest);
VELMORA_INSTANTIATE_DB_TEST(DeleteStatTest);

}  // namespace velmora::admin_testing
