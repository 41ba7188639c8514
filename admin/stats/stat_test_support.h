// The fixture of the statistics tests: the advertising fixture with the
// statistics commands, and a generated inventory with 40 days of daily
// statistics whose sums the tests compute on their own from the generator
// (never through the code under test).
//
//   advertisers 1 "Alpha", 2 "Beta", 3 "Gamma"
//   orders      ad * 10 + 1 and ad * 10 + 2 (names "Order 11" ...); order 13
//               of Alpha has no campaign
//   pages       1 and 2 (top level); zones 1 and 2 on page 1, 3 and 4 on 2
//   campaigns   order * 10 + zone, in two zones per order: ((order + k) % 4) + 1
//               for k = 0, 1
//   stats       one daily row per day from 2026-01-01 for 40 days for every
//               campaign, order (13 too) and zone, counts from Counts(); an
//               hourly row per object that no total may count
// Tests only.
#ifndef VELMORA_ADMIN_STATS_STAT_TEST_SUPPORT_H_
#define VELMORA_ADMIN_STATS_STAT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/advertising/advertising_test_support.h"
#include "admin/stats/stat_commands.h"

namespace velmora::admin_testing {

inline constexpr int kStatDays = 40;

// The figures of one object over a period, summed by the test.
struct CExpectedTotals {
  int64_t pages = 0, images = 0, clicks = 0;
  std::string first, last;  // "YYYY-MM-DD"; "" without rows
};

class StatsTest : public AdvertisingTest {
 protected:
  void SetUp() override {
    AdvertisingTest::SetUp();
    m_stats = std::make_unique<CStatCommands>(*m_extension, m_extension->PageServices(), m_extension->Lookups());
    BuildInventory();
  }
  void TearDown() override {
    m_stats.reset();
    AdvertisingTest::TearDown();
  }

  static CDateTime Day(int day) { return CDateTime::FromParts(2026, 1, 1).AddDays(day); }
  // The counts of one object's daily row: page views, image loads, clicks.
  static std::vector<int64_t> Counts(int32_t objectId, int objectType, int day) {
    const int64_t pages = (objectId * 37 + objectType * 11 + day * 13) % 500 + 100;
    return {pages, pages / 3 + day, (objectId + day) % 9};
  }
  static std::vector<int32_t> Orders(int32_t adId) {
    return adId == 1 ? std::vector<int32_t>{11, 12, 13} : std::vector<int32_t>{adId * 10 + 1, adId * 10 + 2};
  }
  static std::vector<int32_t> CampaignZones(int32_t orderId) {
    if (orderId == 13) return {};
    return {(orderId % 4) + 1, ((orderId + 1) % 4) + 1};
  }
  static int32_t ZonePage(int32_t zoneId) { return zoneId <= 2 ? 1 : 2; }

  // The sums of one object's daily rows with days in [from, to] (day
  // numbers, inclusive).
  static CExpectedTotals Sums(int32_t objectId, int objectType, int from = 0, int to = kStatDays - 1) {
    CExpectedTotals totals;
    const std::vector<int32_t> orders =
        objectType == qvObjectTypeAdvertiser ? Orders(objectId) : std::vector<int32_t>{objectId};
    const int rowType = objectType == qvObjectTypeAdvertiser ? qvObjectTypeOrder : objectType;
    for (int day = std::max(from, 0); day <= std::min(to, kStatDays - 1); ++day) {
      for (int32_t id : orders) {
        const std::vector<int64_t> counts = Counts(id, rowType, day);
        totals.pages += counts[0];
        totals.images += counts[1];
        totals.clicks += counts[2];
      }
      if (totals.first.empty()) totals.first = Day(day).ToIsoText().substr(0, 10);
      totals.last = Day(day).ToIsoText().substr(0, 10);
    }
    return totals;
  }

  void BuildInventory() {
    m_root->Execute(
        "INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (1, 'Alpha', 0), (2, 'Beta', 0), (3, 'Gamma', 0)");
    m_root->Execute(
        "INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name) VALUES "
        "(1, NULL, 15, 'one', 'One'), (2, NULL, 15, 'two', 'Two')");
    for (int32_t zone = 1; zone <= 4; ++zone) {
      m_root->Execute(
          "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
          "zone_master_zones_active, writer_id) VALUES (?, ?, 1, ?, ?, 0, 0)",
          {zone, ZonePage(zone), "z" + std::to_string(zone), "Zone " + std::to_string(zone)});
    }
    std::vector<std::pair<int32_t, int>> objects;  // (id, type) with daily rows
    for (int32_t ad = 1; ad <= 3; ++ad) {
      for (int32_t order : Orders(ad)) {
        m_root->Execute(
            "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) "
            "VALUES (?, ?, ?, 0, -1, 0)",
            {order, ad, "Order " + std::to_string(order)});
        objects.emplace_back(order, qvObjectTypeOrder);
        for (int32_t zone : CampaignZones(order)) {
          m_root->Execute(
              "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
              "camp_impr_count, writer_id) VALUES (?, ?, ?, 50, 0, 0, 0)",
              {order * 10 + zone, zone, order});
          objects.emplace_back(order * 10 + zone, qvObjectTypeCampaign);
        }
      }
    }
    for (int32_t zone = 1; zone <= 4; ++zone) objects.emplace_back(zone, qvObjectTypeZone);
    // Many rows to a statement: one connection per statement is slow.
    std::string values;
    CDbParams args;
    const auto flush = [&] {
      if (values.empty()) return;
      m_root->Execute("INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, "
                      "stat_image_count, stat_click_count) VALUES " + values, args);
      values.clear();
      args.clear();
    };
    for (const auto& [id, type] : objects) {
      for (int day = 0; day < kStatDays; ++day) {
        const std::vector<int64_t> counts = Counts(id, type, day);
        values += std::string(values.empty() ? "" : ", ") + "(?, ?, 1, ?, ?, ?, ?)";
        args.insert(args.end(), {id, type, CDbValue(Day(day)), CDbValue(static_cast<long long>(counts[0])),
                                 CDbValue(static_cast<long long>(counts[1])), CDbValue(static_cast<long long>(counts[2]))});
        if (args.size() > 1200) flush();
      }
      values += std::string(values.empty() ? "" : ", ") + "(?, ?, 2, ?, 100000, 100000, 100000)";
      args.insert(args.end(), {id, type, CDbValue(Day(3).AddSeconds(3600 * 5))});
    }
    flush();
  }

  // The id of a new login with the given rows (permission type, object id,
  // object type, rights) and its session cookie.
  std::string LoginWith(const std::string& name, const std::vector<std::vector<int32_t>>& rows) {
    const int32_t id = AddLogin(name, "pw");
    for (const auto& row : rows) Grant(id, row[0], row[1], row[2], row[3]);
    return SessionOf(name);
  }

  int64_t StatRows(const std::string& condition, const CDbParams& args = {}) {
    return m_root->QueryValue("SELECT COUNT(*) FROM stats WHERE " + condition, args).AsInt64();
  }

  std::unique_ptr<CStatCommands> m_stats;
};

}  // namespace velmora::admin_testing

#endif  // VELMORA_ADMIN_STATS_STAT_TEST_SUPPORT_H_
