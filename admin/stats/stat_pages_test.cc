// The statistics pages through the extension's dispatch on a real database
// of each provider: every figure of an advertiser, an order and a zone
// report against sums the test makes from its own fixture, the form and
// its pickers, and what a caller with few rights sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "admin/stats/stat_test_support.h"

namespace velmora::admin_testing {
namespace {

// One row of a report as the page shows it.
struct CShownRow {
  std::map<std::string, std::string> cells;  // by the cell's class
  std::string href;
};

// The rows of a report by key: "ad1", "order11", "zone3" for the object
// rows, "order11/zone4" for a campaign row (its order and its zone).
std::map<std::string, CShownRow> ReportRows(const std::string& page) {
  std::map<std::string, CShownRow> rows;
  std::string order;
  for (size_t at = page.find("<tr class=\"stat-"); at != std::string::npos;
       at = page.find("<tr class=\"stat-", at + 1)) {
    const size_t end = page.find("</tr>", at);
    const std::string row = page.substr(at, end - at);
    std::string key;
    if (row.rfind("<tr class=\"stat-object\" id=\"", 0) == 0) {
      const size_t id = row.find("id=\"") + 4;
      key = row.substr(id, row.find('"', id) - id);
      if (key.rfind("order", 0) == 0) order = key;
    } else if (row.rfind("<tr class=\"stat-campaign\"", 0) == 0) {
      const size_t zone = row.find("ZoneId=") + 7;
      key = order + "/zone" + row.substr(zone, row.find('"', zone) - zone);
    } else {
      continue;
    }
    CShownRow shown;
    const size_t href = row.find("href=\"") + 6;
    shown.href = row.substr(href, row.find('"', href) - href);
    for (size_t cell = row.find("<td class=\""); cell != std::string::npos;
         cell = row.find("<td class=\"", cell + 1)) {
      const size_t name = cell + 11;
      const size_t text = row.find("\">", name) + 2;
      shown.cells[row.substr(name, row.find('"', name) - name)] = row.substr(text, row.find("</td>", text) - text);
    }
    EXPECT_TRUE(rows.emplace(key, shown).second) << "twice: " << key;
  }
  return rows;
}

std::string Percent(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

class StatPagesTest : public StatsTest {
 protected:
  // Checks every figure of the shown rows against the fixture's sums over
  // days [from, to]; `keys` are the rows that must be there, no more.
  void ExpectReport(const std::string& page, const std::set<std::string>& keys, int from, int to) {
    const std::map<std::string, CShownRow> rows = ReportRows(page);
    std::set<std::string> shown;
    for (const auto& [key, row] : rows) shown.insert(key);
    EXPECT_EQ(shown, keys);
    for (const auto& [key, row] : rows) {
      const size_t slash = key.find('/');
      CExpectedTotals sums;
      std::string href;
      if (slash != std::string::npos) {
        const int32_t orderId = std::stoi(key.substr(5, slash - 5));
        const int32_t zoneId = std::stoi(key.substr(slash + 5));
        sums = Sums(orderId * 10 + zoneId, qvObjectTypeCampaign, from, to);
        const CExpectedTotals order = Sums(orderId, qvObjectTypeOrder, from, to);
        EXPECT_EQ(row.cells.at("share"),
                  Percent("%2.0lf %%", order.pages > 0 ? sums.pages * 100.0 / order.pages : 0.0))
            << key;
        href = "/admin.dll?ModifyZone?ZoneId=" + std::to_string(zoneId);
      } else {
        const struct {
          const char* prefix;
          int type;
          const char* page;
        } kinds[] = {{"ad", qvObjectTypeAdvertiser, "?ModifyAdvertiser?AdId="},
                     {"order", qvObjectTypeOrder, "?ModifyOrder?OrderId="},
                     {"zone", qvObjectTypeZone, "?ModifyZone?ZoneId="}};
        for (const auto& kind : kinds) {
          const std::string prefix = kind.prefix;
          if (key.rfind(prefix, 0) != 0 || !std::isdigit(static_cast<unsigned char>(key[prefix.size()]))) continue;
          const std::string id = key.substr(prefix.size());
          sums = Sums(std::stoi(id), kind.type, from, to);
          href = std::string("/admin.dll") + kind.page + id;
        }
      }
      EXPECT_EQ(row.href, href) << key;
      EXPECT_EQ(row.cells.at("pages"), std::to_string(sums.pages)) << key;
      EXPECT_EQ(row.cells.at("images"), std::to_string(sums.images)) << key;
      EXPECT_EQ(row.cells.at("rate"),
                Percent("%2.2lf %%", sums.pages > 0 ? sums.clicks * 100.0 / sums.pages : 0.0))
          << key;
      EXPECT_EQ(row.cells.at("first"), sums.first) << key;
      EXPECT_EQ(row.cells.at("last"), sums.last) << key;
    }
  }
  // The list box named `select` of a page; "(none)" when there is none.
  static std::string Options(const std::string& page, const std::string& select) {
    const size_t at = page.find("<SELECT NAME=" + select + " ");
    if (at == std::string::npos) return "(none)";
    return page.substr(at, page.find("</SELECT>", at) + 9 - at);
  }
};

TEST_P(StatPagesTest, ReportsShowTheSumsOfTheirRows) {
  const std::string period = "&StatFromDt=2026-01-05&StatToDt=2026-01-20";
  ExpectReport(Get("ShowAdvertiserStat?AdId=1" + period, m_manager)->body,
               {"ad1", "order11", "order12", "order13", "order11/zone1", "order11/zone4", "order12/zone1",
                "order12/zone2"},
               4, 19);
  ExpectReport(Get("ShowOrderStat?OrderId=21" + period, m_manager)->body,
               {"order21", "order21/zone2", "order21/zone3"}, 4, 19);
  ExpectReport(Get("ShowZoneStat?ZoneId=1" + period, m_manager)->body,
               {"zone1", "ad1", "ad3", "order11", "order12", "order31", "order32", "order11/zone1", "order12/zone1",
                "order31/zone1", "order32/zone1"},
               4, 19);

  // No bounds, or an empty field: that side stays open. A month or a day
  // of one digit is read.
  ExpectReport(Get("ShowOrderStat?OrderId=21", m_manager)->body, {"order21", "order21/zone2", "order21/zone3"}, 0,
               kStatDays - 1);
  const std::string page = Get("ShowOrderStat?OrderId=21&StatFromDt=2026-1-5&StatToDt=", m_manager)->body;
  ExpectReport(page, {"order21", "order21/zone2", "order21/zone3"}, 4, kStatDays - 1);
  EXPECT_NE(page.find("name=\"StatFromDt\" value=\"2026-01-05\""), std::string::npos);
  EXPECT_NE(page.find("name=\"StatToDt\" value=\"\""), std::string::npos);
  EXPECT_NE(page.find("<OPTION VALUE=21 SELECTED>Order 21</OPTION>"), std::string::npos);
  EXPECT_EQ(page.find("{"), std::string::npos) << "every placeholder filled";
  EXPECT_EQ(page.find("field-message"), std::string::npos);

  // Without an advertiser: the form, and no report.
  EXPECT_TRUE(ReportRows(Get("ShowAdvertiserStat", m_manager)->body).empty());
}

TEST_P(StatPagesTest, AWrongPeriodIsSaidNextToItsFieldAndShowsNoReport) {
  constexpr const char* kNoDay = "Type a day as YYYY-MM-DD, with a time of day HH:MM after it if you like.";
  const struct {
    const char* period;
    const char* field;    // the field the message stands next to
    const char* shown;    // the field's value in the form again
    const char* message;
  } cases[] = {
      {"&StatFromDt=16.12.2026&StatToDt=2026-01-20", "StatFromDt", "16.12.2026", kNoDay},
      {"&StatFromDt=2026-01-05&StatToDt=%3Csoon%3E", "StatToDt", "&lt;soon&gt;", kNoDay},
      {"&StatFromDt=2026-01-20&StatToDt=2026-01-05+12:00", "StatToDt", "2026-01-05 12:00",
       "The period ends before it starts."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    const std::string page = Get(std::string("ShowOrderStat?OrderId=21") + c.period, m_manager)->body;
    EXPECT_TRUE(ReportRows(page).empty()) << "no report until the period is mended";
    const size_t field = page.find("name=\"" + std::string(c.field) + "\" value=\"" + c.shown + "\"");
    ASSERT_NE(field, std::string::npos);
    const size_t message = page.find("<span class=\"field-message\">" + std::string(c.message) + "</span>");
    // Between its field and the next field's label (or the end of the
    // fields).
    EXPECT_LT(field, message);
    EXPECT_LT(message, std::min(page.find("<label", field), page.find("</fieldset>", field)));
    EXPECT_EQ(page.find("field-message", page.find("field-message") + 1), std::string::npos) << "one message";
  }
}

TEST_P(StatPagesTest, ARowWhoseTotalsCannotBeReadShowsDashesAndItsCampaignsNoShare) {
  // Reading order 12's totals fails: on SQLite its sum overflows, on
  // PostgreSQL a view over the rows raises for it.
  if (m_root->Provider() == "PostgreSQL") {
    m_root->Execute(
        "ALTER TABLE stats RENAME TO stat_rows; "
        "CREATE FUNCTION failing_count(id integer, type smallint, count integer) RETURNS integer AS $$ BEGIN "
        "IF id = 12 AND type = 3 THEN RAISE EXCEPTION 'unreadable'; END IF; RETURN count; END $$ LANGUAGE plpgsql; "
        "CREATE VIEW stats AS SELECT object_id, object_type_id, stat_type_id, stat_dt, "
        "failing_count(object_id, object_type_id, stat_page_count) AS stat_page_count, stat_image_count, "
        "stat_click_count FROM stat_rows");
  } else {
    m_root->Execute("UPDATE stats SET stat_page_count=9223372036854775807 WHERE object_id=12 AND object_type_id=3 "
                    "AND stat_type_id=1 AND stat_dt<=?",
                    {CDbValue(Day(1))});
  }
  const std::map<std::string, CShownRow> rows = ReportRows(Get("ShowAdvertiserStat?AdId=1", m_manager)->body);
  ASSERT_EQ(rows.size(), 8u);
  for (const char* key : {"ad1", "order12"}) {
    const auto& cells = rows.at(key).cells;
    EXPECT_EQ(cells.at("pages") + cells.at("images") + cells.at("rate") + cells.at("first") + cells.at("last"), "---")
        << key;
  }
  // Order 11 was read: its campaigns share its total. Order 12's campaigns
  // show their own figures and no share of order 11's total.
  const CExpectedTotals order11 = Sums(11, qvObjectTypeOrder);
  EXPECT_EQ(rows.at("order11").cells.at("pages"), std::to_string(order11.pages));
  EXPECT_EQ(rows.at("order11/zone1").cells.at("share"),
            Percent("%2.0lf %%", Sums(111, qvObjectTypeCampaign).pages * 100.0 / order11.pages));
  for (const char* key : {"order12/zone1", "order12/zone2"}) {
    EXPECT_EQ(rows.at(key).cells.at("share"), "") << key;
    EXPECT_EQ(rows.at(key).cells.at("pages"), std::to_string(Sums(std::string(key) == "order12/zone1" ? 121 : 122,
                                                                  qvObjectTypeCampaign).pages))
        << key;
  }
  EXPECT_EQ(rows.at("order13").cells.at("pages"), std::to_string(Sums(13, qvObjectTypeOrder).pages));
}

TEST_P(StatPagesTest, TheFormOffersTypesThenObjectsWithStatistics) {
  // An order without statistics and a zone without them are not offered,
  // nor an advertiser none of whose orders has any: Delta's order 41 has
  // rows only under the campaign type, which do not count for an order.
  m_root->Execute("DELETE FROM stats WHERE object_id=22 AND object_type_id=3");
  m_root->Execute("DELETE FROM stats WHERE object_id=4 AND object_type_id=1");
  m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (4, 'Delta', 0)");
  m_root->Execute(
      "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) "
      "VALUES (41, 4, 'Order 41', 0, -1, 0)");
  m_root->Execute(
      "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, stat_image_count, "
      "stat_click_count) VALUES (41, 2, 1, ?, 5, 5, 1)",
      {CDbValue(Day(0))});
  std::string page = Get("Stat", m_manager)->body;
  EXPECT_EQ(Options(page, "ObjectTypeId"),
            "<SELECT NAME=ObjectTypeId SIZE=6><OPTION VALUE=5>Advertisers</OPTION><OPTION VALUE=3>Orders</OPTION>"
            "<OPTION VALUE=1>Zones</OPTION></SELECT>");
  EXPECT_NE(page.find("style=\"display:none\""), std::string::npos) << "part 2 hidden";
  EXPECT_EQ(page, Get("SelectObjectType", m_manager)->body);
  EXPECT_EQ(page, Get("SelectObjectType?ObjectTypeId=2", m_manager)->body) << "a type not offered selects nothing";

  const struct {
    const char* type;
    const char* command;
    const char* select;
    const char* options;
  } cases[] = {
      {"5", "ShowAdvertiserStat", "AdId",
       "<SELECT NAME=AdId SIZE=6><OPTION VALUE=1>Alpha</OPTION><OPTION VALUE=2>Beta</OPTION>"
       "<OPTION VALUE=3>Gamma</OPTION></SELECT>"},
      {"3", "ShowOrderStat", "OrderId",
       "<SELECT NAME=OrderId SIZE=6><OPTION VALUE=11>Order 11</OPTION><OPTION VALUE=12>Order 12</OPTION>"
       "<OPTION VALUE=13>Order 13</OPTION><OPTION VALUE=21>Order 21</OPTION><OPTION VALUE=31>Order 31</OPTION>"
       "<OPTION VALUE=32>Order 32</OPTION></SELECT>"},
      {"1", "ShowZoneStat", "ZoneId",
       "<SELECT NAME=ZoneId SIZE=6><OPTION VALUE=1>Zone 1</OPTION><OPTION VALUE=2>Zone 2</OPTION>"
       "<OPTION VALUE=3>Zone 3</OPTION></SELECT>"},
  };
  for (const auto& c : cases) {
    page = Get(std::string("SelectObjectType?ObjectTypeId=") + c.type, m_manager)->body;
    EXPECT_NE(page.find("style=\"display:block\""), std::string::npos) << c.type;
    EXPECT_NE(page.find(std::string("value=\"") + c.command + "\""), std::string::npos) << c.type;
    EXPECT_NE(page.find(std::string("<OPTION VALUE=") + c.type + " SELECTED>"), std::string::npos) << c.type;
    EXPECT_EQ(Options(page, c.select), c.options) << c.type;
  }
}

// An empty picker or report says that the caller sees nothing there, and
// names the right it lacks where it holds none on the other side.
TEST_P(StatPagesTest, EmptyPickersAndReportsSayWhy) {
  const std::string alpha = LoginWith("alpha", {{PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_READ}});
  const std::string pages = LoginWith("pages", {{PERM_TYPE_PAGES, 2, qvObjectTypePage, PERM_MANAGE}});
  // Reads Alpha and page 2, where none of order 12's campaigns runs.
  const std::string page2 = LoginWith("page2", {{PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_READ},
                                                {PERM_TYPE_PAGES, 2, qvObjectTypePage, PERM_READ}});
  const struct {
    const std::string& caller;
    const char* query;
    int32_t code;
  } cases[] = {
      {alpha, "SelectObjectType?ObjectTypeId=5", RC_STATS_NONE_SHOWN_WITHOUT_PAGES},
      {alpha, "SelectObjectType?ObjectTypeId=3", RC_STATS_NONE_SHOWN_WITHOUT_PAGES},
      {alpha, "ShowAdvertiserStat?AdId=1", RC_STATS_NONE_SHOWN_WITHOUT_PAGES},
      {alpha, "ShowOrderStat?OrderId=11", RC_STATS_NONE_SHOWN_WITHOUT_PAGES},
      {alpha, "Stat", RC_NONE},
      {pages, "SelectObjectType?ObjectTypeId=1", RC_STATS_NONE_SHOWN_WITHOUT_ADVERTISERS},
      // Its picker offers no zone, but the report of a zone of its page
      // shows the zone's own row: there is something to see.
      {pages, "ShowZoneStat?ZoneId=3", RC_NONE},
      {page2, "ShowOrderStat?OrderId=12", RC_STATS_NONE_SHOWN},
      {page2, "ShowOrderStat?OrderId=11", RC_NONE},
      {page2, "SelectObjectType?ObjectTypeId=3", RC_NONE},
      {m_manager, "ShowAdvertiserStat", RC_NONE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Box(Get(c.query, c.caller)->body), c.code == RC_NONE ? "" : Expected(c.code)) << c.query;
  }
  EXPECT_EQ(ReportRows(Get("ShowZoneStat?ZoneId=3", pages)->body).size(), 1u) << "the zone's own row";
  m_root->Execute("DELETE FROM stats");
  EXPECT_EQ(Box(Get("SelectObjectType?ObjectTypeId=1", m_manager)->body), Expected(RC_STATS_NONE_YET));
}

TEST_P(StatPagesTest, ACallerSeesOnlyWhatItsRightsReach) {
  // Reads Alpha and the zones of page 1.
  const std::string alpha = LoginWith("alpha", {{PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_READ},
                                                {PERM_TYPE_PAGES, 1, qvObjectTypePage, PERM_READ}});
  EXPECT_EQ(Options(Get("SelectObjectType?ObjectTypeId=5", alpha)->body, "AdId"),
            "<SELECT NAME=AdId SIZE=6><OPTION VALUE=1>Alpha</OPTION></SELECT>");
  EXPECT_EQ(Options(Get("SelectObjectType?ObjectTypeId=3", alpha)->body, "OrderId"),
            "<SELECT NAME=OrderId SIZE=6><OPTION VALUE=11>Order 11</OPTION><OPTION VALUE=12>Order 12</OPTION>"
            "</SELECT>");
  EXPECT_EQ(Options(Get("SelectObjectType?ObjectTypeId=1", alpha)->body, "ZoneId"),
            "<SELECT NAME=ZoneId SIZE=6><OPTION VALUE=1>Zone 1</OPTION><OPTION VALUE=2>Zone 2</OPTION></SELECT>");
  // Order 13 has no campaign in a zone the caller may see, and order 11's
  // campaign in zone 4 is on page 2.
  ExpectReport(Get("ShowAdvertiserStat?AdId=1", alpha)->body,
               {"ad1", "order11", "order12", "order11/zone1", "order12/zone1", "order12/zone2"}, 0, kStatDays - 1);
  ExpectReport(Get("ShowZoneStat?ZoneId=1", alpha)->body,
               {"zone1", "ad1", "order11", "order12", "order11/zone1", "order12/zone1"}, 0, kStatDays - 1);
  for (const char* query : {"ShowAdvertiserStat?AdId=2", "ShowOrderStat?OrderId=21", "ShowZoneStat?ZoneId=3"}) {
    const std::string page = Get(query, alpha)->body;
    EXPECT_EQ(Box(page), Expected(RC_NO_PERMISSION)) << query;
    EXPECT_TRUE(ReportRows(page).empty()) << query;
    EXPECT_EQ(page.find("stat-type"), std::string::npos) << "no form: " << query;
  }

  // Rights on a page only: zones are offered, but none carries an order it
  // may see.
  const std::string pages = LoginWith("pages", {{PERM_TYPE_PAGES, 2, qvObjectTypePage, PERM_MANAGE}});
  EXPECT_EQ(Options(Get("Stat", pages)->body, "ObjectTypeId"),
            "<SELECT NAME=ObjectTypeId SIZE=6><OPTION VALUE=1>Zones</OPTION></SELECT>");
  EXPECT_EQ(Options(Get("SelectObjectType?ObjectTypeId=1", pages)->body, "ZoneId"), "(none)");

  AddLogin("nobody", "pw");
  EXPECT_EQ(Box(Get("Stat", SessionOf("nobody"))->body), Expected(RC_NO_PERMISSION));
}

}  // namespace

VELMORA_INSTANTIATE_DB_TEST(StatPagesTest);

}  // namespace velmora::admin_testing
