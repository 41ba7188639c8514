// The rights engine against the rule it implements, read the slow way: on
// an inventory and login rows drawn at random (with a fixed seed), every
// answer of the engine for many (login, object) pairs must equal the OR of
// the rows found by asking the database for one row, one master page, one
// order at a time. The inventory holds what the engine must get right:
// orders of missing advertisers, pages under missing masters, a master
// cycle, zones of missing pages, campaigns of missing orders, rows of
// missing objects and rows whose permission type does not fit the object.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "admin/core/base/admin_codes.h"
#include "admin/core/rights/rights_engine.h"
#include "admin/core/testing/admin_test_support.h"
#include "shared/db/ado_recordset.h"

namespace velmora {
namespace {

using admin_testing::CAdminTestRoot;

constexpr int kAdvertisers = 8;   // ids 1..8; 9 and 10 are named but missing
constexpr int kOrders = 30;       // ids 1..30; 31 and 32 missing
constexpr int kPages = 40;        // ids 1..40 plus the cycle 41 <-> 42; 43, 44 missing
constexpr int kZones = 60;
constexpr int kCampaigns = 40;
constexpr int kLogins = 16;

// One value of a query on the test's connection; NULL when there is no row.
CDbValue ValueOf(CAdoConnection& connection, const std::string& sql, const CDbParams& args) {
  CAdoRecordset recordset(&connection);
  CDbValue value;
  if (recordset.Open(sql, args, &connection, adOpenForwardOnly, adLockReadOnly) && !recordset.IsEOF()) {
    recordset.GetFieldValue(0, &value);
  }
  return value;
}

// The objects' columns, read one row at a time and each once: every
// login's questions ask for the same objects again.
class CObjectReader {
 public:
  explicit CObjectReader(CAdoConnection& connection) : m_connection(connection) {}

  static constexpr int32_t kNoObject = -999;
  // The column of one row; kNoObject when there is no row or the value is NULL.
  int32_t Lookup(const std::string& sql, int32_t id) {
    const auto key = std::make_pair(sql, id);
    if (const auto known = m_values.find(key); known != m_values.end()) return known->second;
    const CDbValue value = ValueOf(m_connection, sql, {id});
    return m_values[key] = value.IsNull() ? kNoObject : value.AsLong();
  }

 private:
  CAdoConnection& m_connection;
  std::map<std::pair<std::string, int32_t>, int32_t> m_values;
};

// The rule, one row at a time.
class CRowByRowRights {
 public:
  CRowByRowRights(CAdoConnection& connection, CObjectReader& objects, int32_t loginId)
      : m_connection(connection), m_objects(objects), m_loginId(loginId) {}

  int32_t Row(int permType, int objectType, int32_t objectId) {
    const auto key = std::make_tuple(permType, objectType, objectId);
    if (const auto known = m_rows.find(key); known != m_rows.end()) return known->second;
    const CDbValue value = ValueOf(m_connection,
                                   "SELECT perm_binary FROM login_permissions WHERE login_id=? AND perm_type_id=? "
                                   "AND object_type_id=? AND object_id=?",
                                   {m_loginId, permType, objectType, objectId});
    return m_rows[key] = value.IsNull() ? 0 : value.AsLong();
  }
  int32_t Global() { return Row(PERM_TYPE_ALL, qvObjectTypeAll, -1); }

  static constexpr int32_t kNoObject = CObjectReader::kNoObject;
  int32_t Lookup(const std::string& sql, int32_t id) { return m_objects.Lookup(sql, id); }
  bool Exists(const char* table, const char* key, int32_t id) {
    return Lookup(std::string("SELECT ") + key + " FROM " + table + " WHERE " + key + "=?", id) != kNoObject;
  }

  int32_t Advertiser(int32_t adId) {
    int32_t rights = Global() | Row(PERM_TYPE_ADVERTISERS, qvObjectTypeAdvertiser, -1);
    if (adId >= 0) rights |= Row(PERM_TYPE_ADVERTISERS, qvObjectTypeAdvertiser, adId);
    return rights;
  }
  int32_t Order(int32_t orderId) {
    int32_t rights = Global() | Row(PERM_TYPE_ADVERTISERS, qvObjectTypeAdvertiser, -1) |
                     Row(PERM_TYPE_ORDERS, qvObjectTypeOrder, -1);
    const int32_t adId = Lookup("SELECT ad_id FROM orders WHERE order_id=?", orderId);
    if (adId != kNoObject) rights |= Row(PERM_TYPE_ADVERTISERS, qvObjectTypeAdvertiser, adId);
    if (orderId >= 0) rights |= Row(PERM_TYPE_ORDERS, qvObjectTypeOrder, orderId);
    return rights;
  }
  // The page and each existing master above it, until a missing one, the
  // top, or a page met before.
  int32_t Page(int32_t pageId) {
    int32_t rights = Global() | Row(PERM_TYPE_PAGES, qvObjectTypePage, -1);
    std::set<int32_t> seen;
    for (int32_t page = pageId; page >= 0 && seen.insert(page).second && Exists("pages", "page_id", page);
         page = Lookup("SELECT page_master_id FROM pages WHERE page_id=?", page)) {
      rights |= Row(PERM_TYPE_PAGES, qvObjectTypePage, page);
    }
    return rights;
  }
  // The rows of the existing pages below the page, at any depth.
  int32_t PagesBelow(int32_t pageId) {
    int32_t rights = 0;
    std::set<int32_t> seen = {pageId};
    std::vector<int32_t> open = {pageId};
    while (!open.empty()) {
      const int32_t master = open.back();
      open.pop_back();
      for (int32_t page = 1; page <= kPages + 4; ++page) {
        if (Lookup("SELECT page_master_id FROM pages WHERE page_id=?", page) != master) continue;
        if (!seen.insert(page).second) continue;
        rights |= Row(PERM_TYPE_PAGES, qvObjectTypePage, page);
        open.push_back(page);
      }
    }
    return rights;
  }
  int32_t AllPagesOrBelow() {
    int32_t rights = Page(-1);
    for (int32_t page = 1; page <= kPages + 4; ++page) {
      if (Exists("pages", "page_id", page)) rights |= Row(PERM_TYPE_PAGES, qvObjectTypePage, page);
    }
    return rights;
  }
  int32_t Zone(int32_t zoneId) { return Page(Lookup("SELECT page_id FROM zones WHERE zone_id=?", zoneId)); }
  int32_t Campaign(int32_t campaignId) {
    return Order(Lookup("SELECT order_id FROM campaigns WHERE camp_id=?", campaignId));
  }
  // The advertiser's orders, and the all-orders row.
  int32_t AdvertiserChildren(int32_t adId) {
    int32_t rights = Row(PERM_TYPE_ORDERS, qvObjectTypeOrder, -1);
    for (int32_t order = 1; order <= kOrders + 2; ++order) {
      if (Lookup("SELECT ad_id FROM orders WHERE order_id=?", order) == adId) {
        rights |= Row(PERM_TYPE_ORDERS, qvObjectTypeOrder, order);
      }
    }
    return rights;
  }
  // Every existing advertiser's row, every row of an order whose advertiser
  // exists, and the all-orders row once an advertiser exists.
  int32_t AllAdvertisersOrBelow() {
    int32_t rights = Advertiser(-1) | Row(PERM_TYPE_ORDERS, qvObjectTypeOrder, -1);
    for (int32_t ad = 1; ad <= kAdvertisers + 2; ++ad) {
      if (Exists("advertisers", "ad_id", ad)) rights |= Row(PERM_TYPE_ADVERTISERS, qvObjectTypeAdvertiser, ad);
    }
    for (int32_t order = 1; order <= kOrders + 2; ++order) {
      const int32_t adId = Lookup("SELECT ad_id FROM orders WHERE order_id=?", order);
      if (adId != kNoObject && Exists("advertisers", "ad_id", adId)) {
        rights |= Row(PERM_TYPE_ORDERS, qvObjectTypeOrder, order);
      }
    }
    return rights;
  }

 private:
  CAdoConnection& m_connection;
  CObjectReader& m_objects;
  const int32_t m_loginId;
  std::map<std::tuple<int, int, int32_t>, int32_t> m_rows;
};

void WriteRandomInventory(CAdminTestRoot& root, std::mt19937& random) {
  auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  std::string sql;
  CDbParams args;
  auto row = [&](const char* insert, std::initializer_list<CDbValue> values) {
    sql += insert;
    sql += " VALUES (";
    for (size_t k = 0; k < values.size(); ++k) sql += k == 0 ? "?" : ", ?";
    sql += ");\n";
    args.insert(args.end(), values.begin(), values.end());
  };
  for (int ad = 1; ad <= kAdvertisers; ++ad) {
    row("INSERT INTO advertisers (ad_id, ad_name)", {ad, "Ad " + std::to_string(ad)});
  }
  for (int order = 1; order <= kOrders; ++order) {
    row("INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active)",
        {order, pick(1, kAdvertisers + 2), "Order " + std::to_string(order), 0, -1});
  }
  for (int page = 1; page <= kPages + 2; ++page) {
    CDbValue master;  // NULL: a top page
    if (page > kPages) {
      master = page == kPages + 1 ? kPages + 2 : kPages + 1;
    } else if (page > 3 && pick(0, 9) > 0) {
      master = pick(0, 9) == 0 ? 99 : pick(1, page - 1);
    }
    row("INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name)",
        {page, master, 15, "p" + std::to_string(page), "Page " + std::to_string(page)});
  }
  for (int zone = 1; zone <= kZones; ++zone) {
    row("INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active)",
        {zone, pick(1, kPages + 4), 1, "z" + std::to_string(zone), "Zone " + std::to_string(zone), 0});
  }
  for (int campaign = 1; campaign <= kCampaigns; ++campaign) {
    row("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
        "camp_impr_count)",
        {campaign, pick(1, kZones), pick(1, kOrders + 2), 50, 0, 1000});
  }
  // Rows of every kind, some for missing objects, some whose permission
  // type does not fit the object type.
  const int rightsValues[] = {14, 16, 2, 4, 8};
  for (int login = 1; login <= kLogins; ++login) {
    row("INSERT INTO logins (login_id, login_name, login_password)", {login, "l" + std::to_string(login), "x"});
    std::set<std::tuple<int, int, int>> keys;
    const int rowCount = pick(0, 6);
    for (int k = 0; k < rowCount; ++k) {
      int permType = 0, objectType = 0, objectId = -1;
      switch (pick(0, 7)) {
        case 0: permType = PERM_TYPE_ALL, objectType = qvObjectTypeAll; break;
        case 1: permType = PERM_TYPE_ADVERTISERS, objectType = qvObjectTypeAdvertiser; break;
        case 2: permType = PERM_TYPE_ORDERS, objectType = qvObjectTypeOrder; break;
        case 3: permType = PERM_TYPE_PAGES, objectType = qvObjectTypePage; break;
        case 4:
          permType = PERM_TYPE_ADVERTISERS, objectType = qvObjectTypeAdvertiser, objectId = pick(1, kAdvertisers + 2);
          break;
        case 5: permType = PERM_TYPE_ORDERS, objectType = qvObjectTypeOrder, objectId = pick(1, kOrders + 2); break;
        case 6: permType = PERM_TYPE_PAGES, objectType = qvObjectTypePage, objectId = pick(1, kPages + 4); break;
        default:
          permType = PERM_TYPE_ORDERS, objectType = qvObjectTypeAdvertiser, objectId = pick(1, kAdvertisers);
          break;
      }
      if (!keys.insert({permType, objectType, objectId}).second) continue;
      row("INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary)",
          {login, permType, objectId, objectType, rightsValues[pick(0, 4)]});
    }
  }
  root.Execute(sql, args);
}

class RightsRandomTest : public ::testing::TestWithParam<int> {};

TEST_P(RightsRandomTest, EngineAnswersAsTheRowsOneByOne) {
  CAdminTestRoot root(GetParam());
  std::mt19937 random(20261214);
  WriteRandomInventory(root, random);
  CAdoConnection connection;
  ASSERT_TRUE(connection.SetProvider(root.Provider()) && connection.Open(root.ConnectionString()));

  auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  CObjectReader objects(connection);
  int compared = 0;
  for (int32_t login = 1; login <= kLogins; ++login) {
    CRightsEngine engine(connection, login);
    CRowByRowRights rule(connection, objects, login);
    const std::string who = "login " + std::to_string(login);
    EXPECT_EQ(engine.GetRightsOrBelow(-1, qvObjectTypePage), rule.AllPagesOrBelow()) << who;
    EXPECT_EQ(engine.GetRightsOrBelow(-1, qvObjectTypeAdvertiser), rule.AllAdvertisersOrBelow()) << who;
    EXPECT_EQ(engine.GetObjectRights(-1, qvObjectTypeOrder), rule.Order(-1)) << who;
    for (int k = 0; k < 12; ++k) {
      const int32_t ad = pick(1, kAdvertisers + 2), order = pick(1, kOrders + 2), page = pick(1, kPages + 4),
                    zone = pick(1, kZones + 2), campaign = pick(1, kCampaigns + 2);
      EXPECT_EQ(engine.GetObjectRights(ad, qvObjectTypeAdvertiser), rule.Advertiser(ad)) << who << " ad " << ad;
      EXPECT_EQ(engine.GetChildRights(ad, qvObjectTypeAdvertiser), rule.AdvertiserChildren(ad))
          << who << " below ad " << ad;
      EXPECT_EQ(engine.GetObjectRights(order, qvObjectTypeOrder), rule.Order(order)) << who << " order " << order;
      EXPECT_EQ(engine.GetObjectRights(page, qvObjectTypePage), rule.Page(page)) << who << " page " << page;
      EXPECT_EQ(engine.GetChildRights(page, qvObjectTypePage), rule.PagesBelow(page)) << who << " below page " << page;
      EXPECT_EQ(engine.GetObjectRights(zone, qvObjectTypeZone), rule.Zone(zone)) << who << " zone " << zone;
      EXPECT_EQ(engine.GetObjectRights(campaign, qvObjectTypeCampaign), rule.Campaign(campaign))
          << who << " campaign " << campaign;
      compared += 7;
    }
  }
  EXPECT_EQ(compared, kLogins * 12 * 7);
}

VELMORA_INSTANTIATE_DB_TEST(RightsRandomTest);

}  // namespace
}  // namespace velmora
