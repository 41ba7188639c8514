// The banner weight pages through the extension's dispatch on a real
// database of each provider: the workers' checks in their order, the key
// that an update may move, the rights on the object, its zone and the
// banner, the weight list in each of its embeddings for two callers, and
// the form with its pickers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "admin/advertising/advertising_test_support.h"
#include "shared/db/ado_connection.h"
#include "shared/db/ado_recordset.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

class BannerWeightsTest : public AdvertisingTest {
 protected:
  void SetUp() override {
    AdvertisingTest::SetUp();
    // Orders 11 and 12 of Acme, 13 of Beta; zone 21 on page 1, zone 22 on
    // page 2; campaigns 31 (zone 21) and 32 (zone 22) of order 11, 33 (zone
    // 21) of order 13; banners Echo (5) and Delta (6) weighted, Foxtrot (7)
    // nowhere.
    m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (1, 'Acme', 0), (2, 'Beta', 0)");
    m_root->Execute(
        "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) VALUES "
        "(11, 1, 'Spring', 0, -1, 0), (12, 1, 'Autumn', 0, -1, 0), (13, 2, 'Summer', 0, -1, 0)");
    m_root->Execute(
        "INSERT INTO pages (page_id, page_category_id, page_code_name, page_name, writer_id) VALUES "
        "(1, 15, 'home', 'Home', 0), (2, 15, 'news', 'News', 0)");
    m_root->Execute(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active, writer_id) VALUES (21, 1, 1, 'top', 'Top', 0, 0), (22, 2, 1, 'side', 'Side', 0, 0)");
    m_root->Execute(
        "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
        "writer_id) VALUES (31, 21, 11, 10, 0, 0, 0), (32, 22, 11, 10, 0, 0, 0), (33, 21, 13, 10, 0, 0, 0)");
    m_root->Execute(
        "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
        "writer_id) VALUES (1, 'Full banner', 468, 60, 0)");
    m_root->Execute(
        "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
        "VALUES (5, 1, 2, 'Echo', 'e', 0), (6, 1, 2, 'Delta', 'd', 0), (7, 1, 2, 'Foxtrot', 'f', 0)");
    m_root->Execute(
        "INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) VALUES "
        "(11, 3, 5, 10, 0), (11, 3, 6, 20, 0), (13, 3, 6, 30, 0), (4711, 3, 5, 40, 0), "
        "(31, 2, 5, 50, 0), (32, 2, 5, 60, 0), (33, 2, 6, 70, 0)");
  }

  // A login that manages order 11, reads order 13, sees page 1 only and
  // wrote Foxtrot, which no order holds yet.
  std::string Clerk() {
    const int32_t clerk = AddLogin("clerk", "pw");
    Grant(clerk, PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_MANAGE);
    Grant(clerk, PERM_TYPE_ORDERS, 13, qvObjectTypeOrder, PERM_READ);
    Grant(clerk, PERM_TYPE_PAGES, 1, qvObjectTypePage, PERM_READ);
    m_root->Execute("UPDATE banners SET writer_id=? WHERE banner_id=7", {clerk});
    return SessionOf("clerk");
  }

  // The zones' position 468 x 60, the size of Echo and Delta; Foxtrot
  // 250 x 250.
  void SizeZonesAndMakeFoxtrotSquare() {
    m_root->Execute(
        "INSERT INTO page_positions (page_position_id, page_position_name, page_position_width, "
        "page_position_height, writer_id) VALUES (1, 'Top', 468, 60, 0)");
    m_root->Execute(
        "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
        "writer_id) VALUES (2, 'Square', 250, 250, 0)");
    m_root->Execute("UPDATE banners SET banner_type_id=2 WHERE banner_id=7");
  }

  CDbValue Column(const std::string& key, const std::string& column) {
    int32_t object = 0, type = 0, banner = 0;
    std::sscanf(key.c_str(), "%d_%d_%d", &object, &type, &banner);
    return m_root->QueryValue("SELECT " + column +
                                  " FROM banner_weights WHERE object_id=? AND object_type_id=? AND banner_id=?",
                              {object, type, banner});
  }

  // Every order and campaign as "id_type", in the order the database sorts
  // the object picker's texts.
  std::vector<std::string> ObjectsInTheDatabasesOrder() {
    CAdoConnection connection;
    EXPECT_TRUE(connection.SetProvider(m_root->Provider()));
    EXPECT_TRUE(connection.Open(m_root->ConnectionString()));
    EXPECT_TRUE(connection.OrdersBuiltTextByBytes());
    std::vector<std::string> objects;
    EXPECT_TRUE(connection.ForEachRow(
        "SELECT order_id, 3, 'Order | ' || orders.order_name || ', ' || CAST(order_id AS TEXT) FROM orders "
        "UNION ALL SELECT camp_id, 2, 'Campaign | ' || orders.order_name || ' - ' || zones.zone_name || ', ' || "
        "CAST(camp_id AS TEXT) FROM campaigns INNER JOIN orders ON orders.order_id=campaigns.order_id "
        "INNER JOIN zones ON zones.zone_id=campaigns.zone_id ORDER BY 2 DESC, 3",
        {}, [&](const std::vector<CDbValue>& row) {
          objects.push_back(row[0].AsText() + "_" + row[1].AsText());
          return true;
        }));
    return objects;
  }

  // Orders, zones and campaigns with names that differ in case, accents,
  // prefixes and separators, and texts that differ only in their ids
  // ("a - b - c, 100" and ", 99": order "a - b" with zone "c", and order
  // "a" with zone "b - c"). Order 2000000 spreads the orders' ids too wide
  // to be looked up by offset.
  void AddObjectsWithAwkwardNames() {
    m_root->Execute(
        "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) VALUES "
        "(2000000, 1, 'a far', 0, -1, 0), (40, 1, 'a', 0, -1, 0), (41, 1, 'a - b', 0, -1, 0), "
        "(42, 1, 'a, b', 0, -1, 0), (43, 1, 'a | b', 0, -1, 0), (44, 1, 'a_b', 0, -1, 0), (45, 1, 'a-b', 0, -1, 0), "
        "(46, 1, 'a b', 0, -1, 0), (47, 2, 'apfel', 0, -1, 0), "
        "(48, 2, '\xC3\x84pfel', 0, -1, 0), (49, 2, '\xC3\xA9" "clair', 0, -1, 0), (50, 2, 'Eclair', 0, -1, 0), "
        "(51, 2, 'Apple pie', 0, -1, 0)");
    m_root->Execute(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active, writer_id) VALUES (60, 1, 1, 'z60', 'c', 0, 0), (61, 1, 1, 'z61', 'b - c', 0, 0), "
        "(62, 1, 1, 'z62', 'C, 1', 0, 0), (63, 2, 1, 'z63', '\xC3\xB6', 0, 0), (64, 2, 1, 'z64', 'O', 0, 0)");
    m_root->Execute(
        "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
        "writer_id) VALUES (100, 60, 41, 10, 0, 0, 0), (99, 61, 40, 10, 0, 0, 0), (1000, 62, 40, 10, 0, 0, 0), "
        "(7, 63, 48, 10, 0, 0, 0), (8, 64, 47, 10, 0, 0, 0), (9, 63, 49, 10, 0, 0, 0), (10, 64, 50, 10, 0, 0, 0), "
        "(101, 60, 46, 10, 0, 0, 0), (102, 60, 44, 10, 0, 0, 0), (103, 60, 45, 10, 0, 0, 0), "
        "(104, 60, 43, 10, 0, 0, 0), (105, 60, 42, 10, 0, 0, 0), (106, 62, 51, 10, 0, 0, 0), "
        "(107, 61, 2000000, 10, 0, 0, 0)");
  }

  // The values of a picker's options after the first, which must be "-1".
  static std::vector<std::string> ShownObjects(const std::string& select) {
    std::vector<std::string> shown;
    const std::string start = "<OPTION VALUE=";
    for (size_t at = select.find(start); at != std::string::npos; at = select.find(start, at + 1)) {
      const size_t begin = at + start.size();
      shown.push_back(select.substr(begin, select.find_first_of(" >", begin) - begin));
    }
    EXPECT_FALSE(shown.empty());
    if (shown.empty()) return shown;
    EXPECT_EQ(shown.front(), "-1");
    shown.erase(shown.begin());
    return shown;
  }

  // The rows of a weight list as "object_type_banner", a "*" after those
  // with Modify and Delete links.
  static std::string Rows(const std::string& list) {
    std::string rows;
    const std::string start = "<td class=\"object\">";
    for (size_t at = list.find(start); at != std::string::npos; at = list.find(start, at + 1)) {
      const std::string row = list.substr(at, list.find("</tr>", at) - at);
      auto number = [&](const std::string& prefix) {
        const size_t from = row.find(prefix);
        if (from == std::string::npos) return std::string("?");
        const size_t begin = from + prefix.size();
        return row.substr(begin, row.find('"', begin) - begin);
      };
      const bool order = row.find("?ModifyOrder?OrderId=") != std::string::npos;
      rows += (order ? number("?ModifyOrder?OrderId=") + "_3_" : number("?ModifyCampaign?CampId=") + "_2_") +
              number("?ModifyBanner?BannerId=") +
              (row.find("class=\"links\" style=\"display:block\"") != std::string::npos ? "* " : " ");
    }
    return rows;
  }
};

TEST_P(BannerWeightsTest, WorkersCheckInOrder) {
  const struct {
    const char* arguments;
    int32_t code;
  } cases[] = {
      {"Object=4711_3&BannerId=4711&BannerWeight=-5", RC_WEIGHT_OBJECT_MISSING},
      {"Object=11_5&BannerId=5&BannerWeight=1", RC_WEIGHT_OBJECT_MISSING},
      {"Object=12_3&BannerId=4711&BannerWeight=-5&BannerWeightFromDt=bad", RC_WEIGHT_BANNER_MISSING},
      {"Object=11_3&BannerId=5&BannerWeight=-5&BannerWeightFromDt=bad", RC_WEIGHT_EXISTS},
      {"Object=12_3&BannerId=5&BannerWeight=-1&BannerWeightFromDt=bad", RC_WEIGHT_NEGATIVE},
      {"Object=12_3&BannerId=5&BannerWeight=0&BannerWeightFromDt=1.6.2026&BannerWeightToDt=bad",
       RC_WEIGHT_FROM_DATE_INVALID},
      {"Object=12_3&BannerId=5&BannerWeight=0&BannerWeightToDt=2026-02-30&BannerWeightFromTm=bad",
       RC_WEIGHT_TO_DATE_INVALID},
      {"Object=12_3&BannerId=5&BannerWeight=0&BannerWeightFromTm=25:00&BannerWeightToTm=bad",
       RC_WEIGHT_FROM_TIME_INVALID},
      {"Object=12_3&BannerId=5&BannerWeight=0&BannerWeightToTm=8h", RC_WEIGHT_TO_TIME_INVALID},
      // The form's empty window fields are no window.
      {"Object=12_3&BannerId=5&BannerWeight=0&BannerWeightFromDt=&BannerWeightToTm=", RC_WEIGHT_ADDED},
      // Order -1 stands for all orders.
      {"Object=-1_3&BannerId=7&BannerWeight=1", RC_WEIGHT_ADDED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Box(Get(std::string("AddBannerWeight?") + c.arguments, m_manager)->body), Expected(c.code))
        << c.arguments;
  }
  for (const char* window : {"banner_weight_from_dt", "banner_weight_to_dt", "banner_weight_from_tm",
                             "banner_weight_to_tm", "change_dt"}) {
    EXPECT_TRUE(Column("12_3_5", window).IsNull()) << window;
  }
  EXPECT_EQ(Column("12_3_5", "banner_weight").AsLong(), 0);
  EXPECT_EQ(Column("12_3_5", "writer_id").AsLong(), m_managerId);

  // The update checks the new values the same way, but not their key, and
  // without a loaded key finds no row.
  EXPECT_EQ(Box(Get("UpdateBannerWeight?Object=11_3&BannerId=5&BannerWeight=-1", m_manager)->body),
            Expected(RC_WEIGHT_NEGATIVE));
  EXPECT_EQ(Box(Get("UpdateBannerWeight?Object=11_3&BannerId=5&BannerWeight=1", m_manager)->body),
            Expected(RC_WEIGHT_NOT_FOUND));
  EXPECT_EQ(Box(Get("DeleteBannerWeight?ObjectId=12&ObjectTypeId=3&BannerId=7", m_manager)->body),
            Expected(RC_WEIGHT_NOT_FOUND));
  auto page = Get("ModifyBannerWeight?ObjectId=12&ObjectTypeId=3&BannerId=7", m_manager);
  EXPECT_EQ(Box(page->body), Expected(RC_WEIGHT_NOT_FOUND));
  EXPECT_EQ(page->headers.find("LastBannerWeight"), std::string::npos);
  EXPECT_NE(page->body.find("id=\"BannerWeightIdTitle\">12, 3, 7<"), std::string::npos);
  EXPECT_EQ(Box(Get("ModifyBannerWeight?ObjectId=5&ObjectTypeId=5&BannerId=7", m_manager)->body),
            Expected(RC_NO_PERMISSION));
}

TEST_P(BannerWeightsTest, TheListAndTheFormShowDaysAndTimesInOneForm) {
  m_root->Execute(
      "UPDATE banner_weights SET banner_weight_to_dt='2026-06-30 18:00:00', "
      "banner_weight_from_tm='1899-12-30 00:00:00', banner_weight_to_tm='1899-12-30 23:59:00' "
      "WHERE object_id=11 AND banner_id=5 AND object_type_id=3");
  const std::string list = Get("BannerWeight", m_manager)->body;
  for (const char* cell : {"<td class=\"to-day\">2026-06-30 18:00</td>", "<td class=\"from-time\">00:00</td>",
                           "<td class=\"to-time\">23:59</td>"}) {
    EXPECT_NE(list.find(cell), std::string::npos) << cell;
  }
  const std::string form = Get("ModifyBannerWeight?ObjectId=11&ObjectTypeId=3&BannerId=5", m_manager)->body;
  for (const char* field : {"name=\"BannerWeightToDt\" value=\"2026-06-30 18:00\"",
                            "name=\"BannerWeightFromTm\" value=\"00:00\"",
                            "name=\"BannerWeightToTm\" value=\"23:59\""}) {
    EXPECT_NE(form.find(field), std::string::npos) << field;
  }
}

TEST_P(BannerWeightsTest, AnUpdateChangesTheRowTheEditPageLoaded) {
  m_root->Execute(
      "UPDATE banner_weights SET banner_weight_from_dt='2026-06-01 00:00:00', "
      "banner_weight_to_tm='1899-12-30 18:30:00', write_dt='2026-01-02 03:04:05' "
      "WHERE object_id=11 AND banner_id=5 AND object_type_id=3");
  auto edit = Get("ModifyBannerWeight?ObjectId=11&ObjectTypeId=3&BannerId=5", m_manager);
  EXPECT_EQ(Box(edit->body), "");
  EXPECT_NE(edit->headers.find("Set-Cookie: LastBannerWeight=11_3_5; path=/;"), std::string::npos);
  for (const char* field : {"<OPTION VALUE=11_3 SELECTED>Order | Spring, 11</OPTION>",
                            "<OPTION VALUE=5 SELECTED>Echo</OPTION>", "name=\"BannerWeight\" value=\"10\"",
                            "name=\"BannerWeightFromDt\" value=\"2026-06-01\"",
                            "name=\"BannerWeightToTm\" value=\"18:30\"", "id=\"BannerWeightIdTitle\">11, 3, 5<",
                            "value=\"UpdateBannerWeight\""}) {
    EXPECT_NE(edit->body.find(field), std::string::npos) << field;
  }

  // Moved to campaign 31 and banner 7, the first day cleared.
  const std::string cookie = m_manager + "; LastBannerWeight=11_3_5";
  auto page = Get("UpdateBannerWeight?Object=31_2&BannerId=7&BannerWeight=9&BannerWeightToTm=18:30", cookie);
  EXPECT_EQ(Box(page->body), Expected(RC_WEIGHT_UPDATED));
  EXPECT_NE(page->body.find("value=\"AddBannerWeight\""), std::string::npos) << "the empty add form";
  EXPECT_NE(page->body.find("name=\"BannerWeight\" value=\"100\""), std::string::npos);
  EXPECT_TRUE(Column("11_3_5", "banner_id").IsNull()) << "no row under the old key";
  EXPECT_EQ(Column("31_2_7", "banner_weight").AsLong(), 9);
  EXPECT_TRUE(Column("31_2_7", "banner_weight_from_dt").IsNull());
  EXPECT_EQ(Column("31_2_7", "banner_weight_to_tm").AsDate(), CDateTime::FromParts(1899, 12, 30, 18, 30));
  EXPECT_EQ(Column("31_2_7", "write_dt").AsDate(), CDateTime::FromParts(2026, 1, 2, 3, 4, 5));
  EXPECT_EQ(Column("31_2_7", "change_dt").AsDate(), m_clock.Now());

  // The cookie still names the key the weight had before the move, which has
  // no row now.
  page = Get("UpdateBannerWeight?Object=31_2&BannerId=7&BannerWeight=8", cookie);
  EXPECT_EQ(Box(page->body), Expected(RC_WEIGHT_NOT_FOUND));
  EXPECT_NE(page->body.find("value=\"UpdateBannerWeight\""), std::string::npos) << "the posted values";
  EXPECT_NE(page->body.find("name=\"BannerWeight\" value=\"8\""), std::string::npos);
  // Moving onto a key another weight holds is refused as an add onto it.
  page = Get("UpdateBannerWeight?Object=11_3&BannerId=6&BannerWeight=8", m_manager + "; LastBannerWeight=31_2_7");
  EXPECT_EQ(Box(page->body), Expected(RC_WEIGHT_EXISTS));
  EXPECT_EQ(Column("31_2_7", "banner_weight").AsLong(), 9);
  EXPECT_EQ(Column("11_3_6", "banner_weight").AsLong(), 20);

  EXPECT_EQ(Box(Get("DeleteBannerWeight?ObjectId=31&ObjectTypeId=2&BannerId=7", m_manager)->body),
            Expected(RC_WEIGHT_DELETED));
  EXPECT_TRUE(Column("31_2_7", "banner_id").IsNull());
}

// Two edit pages open side by side: each form changes its own weight, not
// the one the last opened page left in the cookie.
TEST_P(BannerWeightsTest, EachEditFormChangesTheWeightItWasOpenedFor) {
  auto first = Get("ModifyBannerWeight?ObjectId=11&ObjectTypeId=3&BannerId=5", m_manager);
  EXPECT_NE(first->body.find("name=\"BannerWeightKey\" value=\"11_3_5\""), std::string::npos);
  auto second = Get("ModifyBannerWeight?ObjectId=11&ObjectTypeId=3&BannerId=6", m_manager);
  EXPECT_NE(second->headers.find("LastBannerWeight=11_3_6"), std::string::npos);
  const std::string cookie = m_manager + "; LastBannerWeight=11_3_6";

  EXPECT_EQ(Box(Get("UpdateBannerWeight?Object=11_3&BannerId=5&BannerWeight=15&BannerWeightKey=11_3_5", cookie)->body),
            Expected(RC_WEIGHT_UPDATED));
  EXPECT_EQ(Column("11_3_5", "banner_weight").AsLong(), 15);
  EXPECT_EQ(Column("11_3_6", "banner_weight").AsLong(), 20) << "the other tab's weight is untouched";

  // A failed update keeps the key of the weight it edits in its form.
  auto page = Get("UpdateBannerWeight?Object=11_3&BannerId=6&BannerWeight=1&BannerWeightKey=11_3_5", cookie);
  EXPECT_EQ(Box(page->body), Expected(RC_WEIGHT_EXISTS));
  EXPECT_NE(page->body.find("name=\"BannerWeightKey\" value=\"11_3_5\""), std::string::npos);
  EXPECT_NE(page->body.find("id=\"BannerWeightIdTitle\">11, 3, 5<"), std::string::npos);
  // The add form carries an empty key, which the add takes as the browser
  // posts it.
  EXPECT_NE(Get("BannerWeight", m_manager)->body.find("name=\"BannerWeightKey\" value=\"\""), std::string::npos);
  auto added = Post("MfcISAPICommand=AddBannerWeight&Object=12_3&BannerId=7&BannerWeight=1&BannerWeightFromDt="
                    "&BannerWeightFromTm=&BannerWeightToDt=&BannerWeightToTm=&BannerWeightKey=",
                    m_manager);
  EXPECT_EQ(added->Header("Location").value_or(""), "/admin.dll?BannerWeight?ReturnCodeId=13");
  EXPECT_EQ(Column("12_3_7", "banner_weight").AsLong(), 1);
}

// The service shows on a zone only banners of its position's size.
TEST_P(BannerWeightsTest, ABannerOnACampaignHasTheSizeOfItsZone) {
  SizeZonesAndMakeFoxtrotSquare();
  // The box names the weight with the zone whose size it misses.
  const std::string misfit =
      Expected(RC_WEIGHT_SIZE_MISMATCH) + " Does not fit: banner &quot;Foxtrot&quot; on campaign 31 in zone &quot;Top&quot;.";
  EXPECT_EQ(Box(Get("AddBannerWeight?Object=31_2&BannerId=7&BannerWeight=1", m_manager)->body), misfit);
  EXPECT_EQ(Box(Get("UpdateBannerWeight?Object=31_2&BannerId=7&BannerWeight=1&BannerWeightKey=31_2_5", m_manager)
                    ->body),
            misfit);
  EXPECT_EQ(Box(Get("AddBannerWeight?Object=11_3&BannerId=7&BannerWeight=1", m_manager)->body),
            Expected(RC_WEIGHT_ADDED))
      << "an order's weight names no zone";
  EXPECT_EQ(Box(Get("AddBannerWeight?Object=31_2&BannerId=6&BannerWeight=1", m_manager)->body),
            Expected(RC_WEIGHT_ADDED));
}

// Once the form names a campaign (posted, or the weight edited), its banner
// list offers the banners of the campaign zone's size, and the banner the
// form holds; on an order, or with no object, every banner.
TEST_P(BannerWeightsTest, TheBannerListOffersTheCampaignsSize) {
  SizeZonesAndMakeFoxtrotSquare();
  const auto offered = [&](const std::string& query) {
    const std::string page = Get(query, m_manager)->body;
    const size_t select = page.find("<SELECT NAME=BannerId ");
    if (select == std::string::npos) return std::string("(none)");
    std::string banners;
    for (const std::string& value : ShownObjects(page.substr(select, page.find("</SELECT>", select) - select))) {
      banners += value + " ";
    }
    return banners;
  };
  const struct {
    const char* query;
    const char* banners;  // Delta 6 and Echo 5 are 468 x 60, Foxtrot 7 250 x 250
  } cases[] = {
      {"BannerWeight", "6 5 7 "},
      {"AddBannerWeight?Object=31_2&BannerWeight=1", "6 5 "},
      {"AddBannerWeight?Object=31_2&BannerId=7&BannerWeight=1", "6 5 7 "},
      {"AddBannerWeight?Object=11_3&BannerWeight=1", "6 5 7 "},
      {"ModifyBannerWeight?ObjectId=31&ObjectTypeId=2&BannerId=5", "6 5 "},
      {"ModifyBannerWeight?ObjectId=11&ObjectTypeId=3&BannerId=5", "6 5 7 "},
  };
  for (const auto& c : cases) EXPECT_EQ(offered(c.query), c.banners) << c.query;
  // Foxtrot weighted on the campaign before the size rule: its edit form
  // still holds it.
  m_root->Execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                  "VALUES (31, 2, 7, 5, 0)");
  EXPECT_EQ(offered("ModifyBannerWeight?ObjectId=31&ObjectTypeId=2&BannerId=7"), "6 5 7 ");
}

// A login that may only read sees the weights, and a page that says so when
// there is none.
TEST_P(BannerWeightsTest, AReaderSeesTheListOrAMessage) {
  const int32_t reader = AddLogin("reader", "pw", PERM_READ);
  Grant(reader, PERM_TYPE_ADVERTISERS, -1, qvObjectTypeAdvertiser, PERM_READ);
  Grant(reader, PERM_TYPE_ORDERS, -1, qvObjectTypeOrder, PERM_READ);
  Grant(reader, PERM_TYPE_PAGES, -1, qvObjectTypePage, PERM_READ);
  const std::string session = SessionOf("reader");
  auto page = Get("BannerWeight", session)->body;
  EXPECT_EQ(page.find("name=\"MfcISAPICommand\""), std::string::npos) << "no form";
  EXPECT_NE(page.find("Echo"), std::string::npos) << page;
  EXPECT_EQ(Box(page), "");
  m_root->Execute("DELETE FROM banner_weights");
  EXPECT_EQ(Box(Get("BannerWeight", session)->body), Expected(RC_WEIGHT_NONE_SHOWN));
  EXPECT_EQ(Box(Get("BannerWeight", m_manager)->body), "") << "a manager has the add form";
}

// A reader of advertiser Acme alone sees no weight on its campaigns: the
// page names the right on pages it lacks.
TEST_P(BannerWeightsTest, AReaderWithoutPagesIsToldWhyItSeesNoWeight) {
  m_root->Execute("DELETE FROM banner_weights WHERE object_type_id=3");
  const int32_t reader = AddLogin("reader", "pw");
  Grant(reader, PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_READ);
  const std::string session = SessionOf("reader");
  EXPECT_EQ(Box(Get("BannerWeight", session)->body), Expected(RC_WEIGHT_NONE_SHOWN_WITHOUT_PAGES));
  Grant(reader, PERM_TYPE_PAGES, 1, qvObjectTypePage, PERM_READ);
  const std::string page = Get("BannerWeight", session)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_EQ(Rows(page), "31_2_5 ") << "Acme's campaign in the zone of page 1";
}

TEST_P(BannerWeightsTest, WritingNeedsTheObjectItsZoneAndTheBanner) {
  const std::string clerk = Clerk();
  // Golf is weighted on order 13 alone, which the clerk only reads; Hotel,
  // weighted nowhere, another login wrote.
  m_root->Execute(
      "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
      "VALUES (8, 1, 2, 'Golf', 'g', 0), (9, 1, 2, 'Hotel', 'h', 0)");
  m_root->Execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                  "VALUES (13, 3, 8, 1, 0)");
  const struct {
    const char* query;
    int32_t code;
  } cases[] = {
      {"AddBannerWeight?Object=12_3&BannerId=7&BannerWeight=1", RC_NO_PERMISSION},
      // A weight on an order the clerk manages, of a banner it cannot change.
      {"AddBannerWeight?Object=11_3&BannerId=8&BannerWeight=1", RC_NO_PERMISSION},
      {"AddBannerWeight?Object=11_3&BannerId=9&BannerWeight=1", RC_NO_PERMISSION},
      // Campaign 32 is on zone 22, out of the clerk's sight.
      {"AddBannerWeight?Object=32_2&BannerId=7&BannerWeight=1", RC_NO_PERMISSION},
      {"DeleteBannerWeight?ObjectId=32&ObjectTypeId=2&BannerId=5", RC_NO_PERMISSION},
      {"DeleteBannerWeight?ObjectId=13&ObjectTypeId=3&BannerId=6", RC_NO_PERMISSION},
      {"ModifyBannerWeight?ObjectId=13&ObjectTypeId=3&BannerId=6", RC_NONE},
      {"AddBannerWeight?Object=31_2&BannerId=7&BannerWeight=1", RC_WEIGHT_ADDED},
      {"AddBannerWeight?Object=4711_2&BannerId=7&BannerWeight=1", RC_WEIGHT_OBJECT_MISSING},
      {"BannerWeight", RC_NONE},
  };
  for (const auto& c : cases) {
    const std::string box = Box(Get(c.query, clerk)->body);
    EXPECT_EQ(box, c.code == RC_NONE ? std::string() : Expected(c.code)) << c.query;
  }
  // The stored row counts too: a read-only weight cannot be moved onto an
  // order the clerk manages.
  EXPECT_EQ(Box(Get("UpdateBannerWeight?Object=11_3&BannerId=7&BannerWeight=1", clerk + "; LastBannerWeight=13_3_6")
                    ->body),
            Expected(RC_NO_PERMISSION));
  EXPECT_EQ(Column("13_3_6", "banner_weight").AsLong(), 30);
  EXPECT_EQ(Box(Get("BannerWeight", SessionOf("manager") + "x")->body), Expected(RC_NO_PERMISSION));
}

TEST_P(BannerWeightsTest, TheListShowsEachEmbeddingsRowsForEachCaller) {
  const struct {
    bool clerk;
    CWeightListMode mode;
    int32_t objectId;
    const char* rows;
  } cases[] = {
      {false, CWeightListMode::kOrder, 11, "11_3_6* 11_3_5* "},
      {false, CWeightListMode::kCampaign, 31, "31_2_5* "},
      {false, CWeightListMode::kBannerOrders, 5, "11_3_5* 4711_3_5* "},
      {false, CWeightListMode::kBannerCampaigns, 5, "31_2_5* 32_2_5* "},
      {false, CWeightListMode::kOwn, -1, "11_3_6* 13_3_6* 33_2_6* 11_3_5* 31_2_5* 32_2_5* 4711_3_5* "},
      // The clerk: orders 11 (manage) and 13 (read), zone 21 only.
      {true, CWeightListMode::kOrder, 13, "13_3_6 "},
      {true, CWeightListMode::kOrder, 12, ""},
      {true, CWeightListMode::kCampaign, 32, ""},
      {true, CWeightListMode::kBannerOrders, 5, "11_3_5* "},
      {true, CWeightListMode::kBannerOrders, 6, "11_3_6* 13_3_6 "},
      {true, CWeightListMode::kBannerCampaigns, 5, "31_2_5* "},
      {true, CWeightListMode::kBannerCampaigns, 6, "33_2_6 "},
      {true, CWeightListMode::kOwn, -1, "11_3_6* 13_3_6 33_2_6 11_3_5* 31_2_5* "},
  };
  const std::string clerk = Clerk();
  for (const auto& c : cases) {
    auto command = Begin(c.clerk ? clerk : m_manager);
    CBannerWeightRecord record;
    record.m_lObjectId = c.objectId;
    const std::string list = m_bannerWeights->GetBannerWeightList(command->Request(), record, 1, c.mode);
    EXPECT_EQ(Rows(list), c.rows) << "clerk " << c.clerk << " mode " << static_cast<int>(c.mode) << " object "
                                  << c.objectId;
    if (list.empty()) continue;
    const bool own = c.mode == CWeightListMode::kOwn;
    EXPECT_EQ(list.substr(list.size() - 8) == "</TABLE>", !own);
    EXPECT_EQ(list.find("class=\"paging weights\"") != std::string::npos, own);
  }
  auto command = Begin(m_manager);
  CBannerWeightRecord record;
  const std::string own = m_bannerWeights->GetBannerWeightList(command->Request(), record, 1, CWeightListMode::kOwn);
  EXPECT_NE(own.find(">Order | Spring</a>"), std::string::npos);
  EXPECT_NE(own.find(">Campaign | Spring - Side</a>"), std::string::npos);
  EXPECT_NE(own.find("<caption>Banner weights: Order / Campaign</caption>"), std::string::npos);
  EXPECT_NE(own.find("href=\"/admin.dll?DeleteBannerWeight?ObjectId=11&ObjectTypeId=3&BannerId=6\""),
            std::string::npos);
  // Past the last weight: the frame, which says so and leads back.
  const std::string past = m_bannerWeights->GetBannerWeightList(command->Request(), record, 8, CWeightListMode::kOwn);
  EXPECT_EQ(Rows(past), "");
  EXPECT_NE(past.find("<span class=\"past-end\" style=\"display:inline\">"), std::string::npos);
  EXPECT_NE(past.find("href=\"/admin.dll?BannerWeight?Position=1\">Previous"), std::string::npos);
  command.reset();

  // A weight whose banner is gone is listed without a name, its link kept;
  // one on an order that is gone without the order's name.
  m_root->Execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                  "VALUES (12, 3, 99, 1, 0)");
  command = Begin(m_manager);
  record.m_lObjectId = 12;
  const std::string orphan =
      m_bannerWeights->GetBannerWeightList(command->Request(), record, 1, CWeightListMode::kOrder);
  EXPECT_NE(orphan.find("href=\"/admin.dll?ModifyBanner?BannerId=99\"></a>"), std::string::npos);
  record.m_lObjectId = 5;
  const std::string gone =
      m_bannerWeights->GetBannerWeightList(command->Request(), record, 1, CWeightListMode::kBannerOrders);
  EXPECT_NE(gone.find("href=\"/admin.dll?ModifyOrder?OrderId=4711\"></a>"), std::string::npos);
  command.reset();

  // The order and campaign pages embed their lists, the campaign page the
  // order's weights first.
  EXPECT_NE(Get("ModifyOrder?OrderId=13", m_manager)->body.find("?ModifyBannerWeight?ObjectId=13&ObjectTypeId=3"),
            std::string::npos);
  const std::string page = Get("ModifyCampaign?CampId=31", m_manager)->body;
  EXPECT_EQ(Rows(page), "11_3_6* 11_3_5* 31_2_5* ");
}

// The own list pages on the weights' keys: page by page it shows the rows of
// the whole list in its order, ties of the banner name kept by the key
// across a page's edge (pages past the middle are read from the end), the
// last page partial; first with every weight's banner there, then with
// weights of a banner that is gone where the database orders a missing name.
TEST_P(BannerWeightsTest, OwnListPagesShowTheWholeListsRowsInItsOrder) {
  for (int32_t i = 0; i < 60; ++i) {
    m_root->Execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                    "VALUES (?, ?, ?, 1, 0)",
                    {1000 + (i * 7) % 60, 2 + i % 2, 6 + i % 2});
  }
  CAdoConnection connection;
  ASSERT_TRUE(connection.SetProvider(m_root->Provider()) && connection.Open(m_root->ConnectionString()));
  // Rows from..from+49 of the whole list, read in one statement.
  auto whole = [&](int32_t from) {
    const std::string half =
        "SELECT banners.banner_name AS banner_name, banner_weights.object_id AS object_id, "
        "banner_weights.object_type_id AS object_type_id, banner_weights.banner_id AS banner_id "
        "FROM banner_weights LEFT JOIN banners ON banners.banner_id=banner_weights.banner_id "
        "WHERE banner_weights.object_type_id=";
    CAdoRecordset recordset(&connection);
    EXPECT_TRUE(recordset.Open(half + "3 UNION ALL " + half +
                                   "2 ORDER BY banner_name ASC, object_id ASC, object_type_id ASC, banner_id ASC",
                               {}, &connection, adOpenForwardOnly, adLockReadOnly));
    std::string expected;
    for (int32_t position = 1; !recordset.IsEOF(); recordset.MoveNext(), ++position) {
      if (position < from || position >= from + 50) continue;
      CDbValue object, type, banner;
      recordset.GetFieldValue("object_id", &object);
      recordset.GetFieldValue("object_type_id", &type);
      recordset.GetFieldValue("banner_id", &banner);
      expected += std::to_string(object.AsLong()) + "_" + std::to_string(type.AsLong()) + "_" +
                  std::to_string(banner.AsLong()) + "* ";
    }
    return expected;
  };
  auto expectPages = [&](std::initializer_list<int32_t> positions) {
    for (const int32_t position : positions) {
      auto command = Begin(m_manager);
      const std::string list = m_bannerWeights->GetBannerWeightList(command->Request(), CBannerWeightRecord(), position,
                                                                    CWeightListMode::kOwn);
      EXPECT_EQ(Rows(list), whole(position)) << "position " << position;
    }
  };
  expectPages({1, 17, 18, 67, 68});

  m_root->Execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                  "VALUES (12, 3, 99, 1, 0), (31, 2, 99, 1, 0), (4711, 3, 99, 1, 0)");
  // A name in lower case sorts among the others as the name column orders
  // it (before "Delta", not after every capital); a weight on an object of
  // another type is no list row.
  m_root->Execute("INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
                  "VALUES (8, 1, 2, 'charlie', 'c', 0)");
  m_root->Execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                  "VALUES (12, 3, 8, 1, 0), (31, 2, 8, 1, 0), (21, 1, 8, 1, 0), (21, 1, 5, 1, 0)");
  expectPages({1, 21, 51, 72, 73});
  // Through the command the list's counts may be read beside the page, on
  // another connection: the same rows, those of the missing banner too.
  for (const int32_t position : {1, 51, 73}) {
    EXPECT_EQ(Rows(Get("BannerWeight?Position=" + std::to_string(position), m_manager)->body), whole(position))
        << "position " << position;
  }
}

TEST_P(BannerWeightsTest, ThePickersFollowTheRightsAndCutTheirTexts) {
  m_root->Execute("UPDATE orders SET order_name=? WHERE order_id=12", {std::string(90, 'A')});
  auto command = Begin(m_manager);
  const std::string all = m_bannerWeights->GetWeightObjectSelect(command->Request(), 33, 2, 1, kWeightObjectTextChars);
  EXPECT_EQ(all,
            "<SELECT NAME=Object SIZE=1><OPTION VALUE=-1> </OPTION>"
            "<OPTION VALUE=12_3 TITLE=\"Order | " + std::string(90, 'A') + ", 12\">Order | " + std::string(16, 'A') +
            "\u2026" + std::string(19, 'A') + ", 12</OPTION>"
            "<OPTION VALUE=11_3>Order | Spring, 11</OPTION><OPTION VALUE=13_3>Order | Summer, 13</OPTION>"
            "<OPTION VALUE=32_2>Campaign | Spring - Side, 32</OPTION>"
            "<OPTION VALUE=31_2>Campaign | Spring - Top, 31</OPTION>"
            "<OPTION VALUE=33_2 SELECTED>Campaign | Summer - Top, 33</OPTION></SELECT>");
  command.reset();

  // The order the clerk may change, not the one it only reads, and its
  // campaign in the zone the clerk sees.
  command = Begin(Clerk());
  EXPECT_EQ(m_bannerWeights->GetWeightObjectSelect(command->Request(), -1, -1, 1, 80),
            "<SELECT NAME=Object SIZE=1><OPTION VALUE=-1> </OPTION>"
            "<OPTION VALUE=11_3>Order | Spring, 11</OPTION>"
            "<OPTION VALUE=31_2>Campaign | Spring - Top, 31</OPTION></SELECT>");
  // Foxtrot (weighted nowhere) and the banners of orders 11 and 13.
  EXPECT_EQ(m_bannerWeights->GetBannerSelect(command->Request(), CBannerWeightRecord(), 1, 255),
            "<SELECT NAME=BannerId SIZE=1><OPTION VALUE=-1 SELECTED> </OPTION><OPTION VALUE=6>Delta</OPTION>"
            "<OPTION VALUE=5>Echo</OPTION><OPTION VALUE=7>Foxtrot</OPTION></SELECT>");
  command.reset();

  // Without any order the caller may see there is no picker at all.
  const int32_t pages = AddLogin("pages", "pw");
  Grant(pages, PERM_TYPE_PAGES, -1, qvObjectTypePage, PERM_MANAGE);
  command = Begin(SessionOf("pages"));
  EXPECT_EQ(m_bannerWeights->GetWeightObjectSelect(command->Request(), -1, -1, 1, 80), "");
}

// Campaigns of one order with a long name, in zones whose names differ
// only at their ends, read apart by the ids their options end in.
TEST_P(BannerWeightsTest, LongObjectTextsKeepTheirIds) {
  m_root->Execute("UPDATE orders SET order_name=? WHERE order_id=11", {std::string(70, 'S')});
  m_root->Execute("UPDATE zones SET zone_name=? WHERE zone_id=21", {std::string(40, 'Z') + " top"});
  m_root->Execute("UPDATE zones SET zone_name=? WHERE zone_id=22", {std::string(40, 'Z') + " side"});
  m_root->Execute(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
      "writer_id) VALUES (34, 21, 11, 10, 0, 0, 0)");
  const std::string page = Get("BannerWeight", m_manager)->body;
  for (const char* value : {"31_2", "32_2", "34_2", "11_3"}) {
    const size_t option = page.find(std::string("<OPTION VALUE=") + value + " ");
    ASSERT_NE(option, std::string::npos) << value;
    const size_t end = page.find("</OPTION>", option);
    const std::string text = page.substr(page.find('>', option) + 1, end - page.find('>', option) - 1);
    const std::string id = std::string(value).substr(0, 2);
    EXPECT_TRUE(text.ends_with(", " + id)) << text;
    const size_t title = page.find("TITLE=\"", option);
    ASSERT_LT(title, end) << value;
    const size_t titleText = title + 7;
    EXPECT_TRUE(page.substr(titleText, page.find('"', titleText) - titleText).ends_with(", " + id))
        << "the title keeps the id: " << value;
  }
}

TEST_P(BannerWeightsTest, TheObjectPickerKeepsTheDatabasesOrderOfItsTexts) {
  AddObjectsWithAwkwardNames();
  const std::vector<std::string> expected = ObjectsInTheDatabasesOrder();
  auto command = Begin(m_manager);
  const std::string select = m_bannerWeights->GetWeightObjectSelect(command->Request(), -1, -1, 1, 80);
  EXPECT_EQ(ShownObjects(select), expected);
  // Byte order, not the order of names: "..., 100" before "..., 99", upper case
  // before lower case, accented letters last.
  EXPECT_LT(std::find(expected.begin(), expected.end(), "100_2"), std::find(expected.begin(), expected.end(), "99_2"));
  EXPECT_LT(std::find(expected.begin(), expected.end(), "50_3"), std::find(expected.begin(), expected.end(), "47_3"));
  EXPECT_LT(std::find(expected.begin(), expected.end(), "47_3"), std::find(expected.begin(), expected.end(), "48_3"));
  // Within a transaction the campaigns are read on the request's own
  // connection instead of beside it: the same list.
  CAdoConnection& own = command->Request().Connection();
  ASSERT_TRUE(own.BeginTrans());
  EXPECT_EQ(m_bannerWeights->GetWeightObjectSelect(command->Request(), -1, -1, 1, 80), select);
  ASSERT_TRUE(own.RollbackTrans());
  command.reset();

  // A caller who may weight fewer objects, whose texts share a longer
  // start ("Campaign | a - "): they still sort by their bytes.
  const int32_t few = AddLogin("few", "pw");
  Grant(few, PERM_TYPE_ORDERS, 40, qvObjectTypeOrder, PERM_MANAGE);
  Grant(few, PERM_TYPE_ORDERS, 41, qvObjectTypeOrder, PERM_MANAGE);
  Grant(few, PERM_TYPE_PAGES, 1, qvObjectTypePage, PERM_READ);
  command = Begin(SessionOf("few"));
  EXPECT_EQ(m_bannerWeights->GetWeightObjectSelect(command->Request(), -1, -1, 1, 80),
            "<SELECT NAME=Object SIZE=1><OPTION VALUE=-1> </OPTION>"
            "<OPTION VALUE=41_3>Order | a - b, 41</OPTION><OPTION VALUE=40_3>Order | a, 40</OPTION>"
            "<OPTION VALUE=1000_2>Campaign | a - C, 1, 1000</OPTION>"
            "<OPTION VALUE=100_2>Campaign | a - b - c, 100</OPTION>"
            "<OPTION VALUE=99_2>Campaign | a - b - c, 99</OPTION></SELECT>");
}

TEST_P(BannerWeightsTest, CampaignsPlacedByTheirNamesKeepTheDatabasesOrder) {
  // With no order named "a - b", no name followed by its separator in the
  // text starts another such: the campaigns are placed by their names'
  // ranks. Campaigns 5, 6, 40 and 99 share their order and zone: their
  // ids' texts decide ("40" before "5").
  AddObjectsWithAwkwardNames();
  m_root->Execute("UPDATE orders SET order_name='a -b' WHERE order_id=41");
  m_root->Execute(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
      "writer_id) VALUES (5, 61, 40, 10, 0, 0, 0), (40, 61, 40, 10, 0, 0, 0), (6, 61, 40, 10, 0, 0, 0)");
  const std::vector<std::string> expected = ObjectsInTheDatabasesOrder();
  auto command = Begin(m_manager);
  EXPECT_EQ(ShownObjects(m_bannerWeights->GetWeightObjectSelect(command->Request(), -1, -1, 1, 80)), expected);
  EXPECT_LT(std::find(expected.begin(), expected.end(), "40_2"), std::find(expected.begin(), expected.end(), "5_2"));
}

TEST_P(BannerWeightsTest, ALongObjectPickerKeepsTheDatabasesOrderToo) {
  // Enough orders and campaigns for the list to be written in parts, with
  // names in no order of their ids that share a long start ("bulk "), and
  // campaigns spread over them and the zones.
  m_root->Execute(
      "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
      "SELECT 100000 + i, 1 + i % 2, 'bulk ' || CAST((i * 7919) % 25013 AS TEXT), 0, -1, 0 FROM n");
  m_root->Execute(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
      "writer_id) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "SELECT 1000 + i, 21 + i % 2, 100001 + (i * 104729) % 25000, 10, 0, 0, 0 FROM n");
  const std::vector<std::string> expected = ObjectsInTheDatabasesOrder();
  ASSERT_GT(expected.size(), 45000u);
  auto command = Begin(m_manager);
  EXPECT_EQ(ShownObjects(m_bannerWeights->GetWeightObjectSelect(command->Request(), 33, 2, 1, 80)), expected);
}

}  // namespace

VELMORA_INSTANTIATE_DB_TEST(BannerWeightsTest);

}  // namespace velmora::admin_testing
