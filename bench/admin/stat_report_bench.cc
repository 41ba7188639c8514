// Time of the advertiser report page (ShowAdvertiserStat through the
// extension's dispatch, as the Administrator) for an advertiser with 10
// orders of 100 campaigns each, 1 000 campaigns in 50 zones, and a year of
// daily rows for every campaign, order and zone (about 390 000 rows of
// stats). The page sums the rows of the advertiser's 10 orders, each order's
// own rows, and the 365 000 rows of its campaigns, one statement per order.
//
// Before timing, the plans of the statements the report runs are printed,
// and a case fails when a statement that reads stats does not reach it
// through an index (a full scan of a year of rows per row shown would make
// the page take seconds).
//
// Cases (argument: 2 SQLite, 1 PostgreSQL on a throwaway cluster):
//   FormPage                the form of the advertisers alone, for scale
//   AdvertiserReport        the whole year (no bounds)
//   AdvertiserReportMonth   one month of it (both bounds)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "admin/core/extension/admin_extension.h"
#include "admin/core/request/login_sessions.h"
#include "admin/core/testing/admin_test_support.h"
#include "admin/stats/stat_commands.h"
#include "admin/stats/stat_report.h"
#include "shared/log/clock.h"

namespace velmora {
namespace {

constexpr int kOrders = 10;
constexpr int kCampaignsPerOrder = 100;
constexpr int kZones = 50;
constexpr int kDays = 365;
constexpr const char* kSession = "SessionId=bench-session";

// The campaigns of an order.
CIdList Campaigns(int32_t orderId) {
  CIdList ids;
  for (int i = 1; i <= kCampaignsPerOrder; ++i) ids.push_back((orderId - 1) * kCampaignsPerOrder + i);
  return ids;
}

// The inventory, its statistics and the extension, built once per provider.
class CStatSite {
 public:
  explicit CStatSite(int dbKind) : m_root(dbKind), m_dbKind(dbKind) {
    const bool pg = dbKind == DB_KIND_POSTGRESQL;
    // The rows <alias>.n = 0 .. count - 1.
    const auto numbers = [pg](int count, const std::string& alias = "n") {
      return pg ? "generate_series(0, " + std::to_string(count - 1) + ") AS " + alias + "(n)"
                : "(WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < " +
                      std::to_string(count - 1) + ") SELECT n FROM s) AS " + alias;
    };
    const std::string day = pg ? "TIMESTAMP '2025-01-01 00:00:00' + d.n * INTERVAL '1 day'"
                               : "datetime('2025-01-01', '+' || d.n || ' days')";
    m_root.Execute("INSERT INTO advertisers (ad_id, ad_name) VALUES (1, 'Busy advertiser')");
    m_root.Execute("INSERT INTO pages (page_id, page_category_id, page_code_name, page_name) VALUES (1, 15, 'p', 'P')");
    m_root.Execute(
        "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active) "
        "SELECT n.n + 1, 1, 'Order ' || (n.n + 1), 0, -1 FROM " + numbers(kOrders));
    m_root.Execute(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, zone_master_zones_active) "
        "SELECT n.n + 1, 1, 1, 'z' || (n.n + 1), 'Zone ' || (n.n + 1), 0 FROM " + numbers(kZones));
    m_root.Execute(
        "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count) "
        "SELECT n.n + 1, n.n % " + std::to_string(kZones) + " + 1, n.n / " + std::to_string(kCampaignsPerOrder) +
        " + 1, 50, 0, 0 FROM " + numbers(kOrders * kCampaignsPerOrder));
    const struct {
      const char* table;
      const char* id;
      int type;
    } objects[] = {{"campaigns", "camp_id", qvObjectTypeCampaign},
                   {"orders", "order_id", qvObjectTypeOrder},
                   {"zones", "zone_id", qvObjectTypeZone}};
    for (const auto& object : objects) {
      m_root.Execute(std::string("INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, "
                                 "stat_page_count, stat_image_count, stat_click_count) SELECT o.") +
                     object.id + ", " + std::to_string(object.type) + ", 1, " + day + ", 1000 + (o." + object.id +
                     " * 7 + d.n) % 500, 400, (o." + object.id + " + d.n) % 13 FROM " + object.table + " AS o, " +
                     numbers(kDays, "d"));
    }
    // PostgreSQL reads an index alone only for the pages its visibility map
    // marks, which VACUUM does (in service, autovacuum).
    m_root.Execute(pg ? "VACUUM ANALYZE" : "ANALYZE");
    m_root.Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (0, ?, ?)",
                   {SessionKey("bench-session"), CDbValue(GetClock().Now())});
    m_extension = std::make_unique<CAdminExtension>();
    m_stats = std::make_unique<CStatCommands>(*m_extension, m_extension->PageServices(), m_extension->Lookups());
  }

  // The page, with the number of rows it shows.
  size_t Page(const std::string& query, int* rows) {
    admin_testing::CFakeRequest request(query);
    request.variables["HTTP_COOKIE"] = kSession;
    m_extension->HttpExtensionProc(&request);
    *rows = 0;
    for (const std::string row : {"<tr class=\"stat-object\"", "<tr class=\"stat-campaign\""}) {
      for (size_t at = request.body.find(row); at != std::string::npos; at = request.body.find(row, at + 1)) ++*rows;
    }
    return request.body.size();
  }

  // Prints the plan of each statement that the report runs; false when one
  // that reads stats scans it whole.
  bool PlansUseIndexes() {
    const CStatPeriod year{CDateTime::FromParts(2025, 1, 1), CDateTime::FromParts(2025, 12, 31)};
    const std::vector<std::pair<std::string, CStatQuery>> statements = {
        {"campaign totals", StatTotalsQuery(CStatRecord{1, qvObjectTypeCampaign}, year)},
        {"totals of an order's campaigns", StatTotalsOfEachQuery(qvObjectTypeCampaign, Campaigns(1), year)},
        {"order totals", StatTotalsQuery(CStatRecord{1, qvObjectTypeOrder}, {})},
        {"advertiser totals", StatTotalsQuery(CStatRecord{1, qvObjectTypeAdvertiser}, year)},
        {"orders of the advertiser", StatOrdersQuery(1, std::nullopt)},
        {"campaigns of an order", StatCampaignsQuery(1, std::nullopt, std::nullopt)},
    };
    CAdoConnection connection;
    if (!connection.SetProvider(m_root.Provider()) || !connection.Open(m_root.ConnectionString())) return false;
    const bool pg = m_dbKind == DB_KIND_POSTGRESQL;
    bool indexed = true;
    for (const auto& [name, query] : statements) {
      CAdoRecordset plan(&connection);
      if (!plan.Open((pg ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + query.sql, query.args, &connection,
                     adOpenForwardOnly, adLockReadOnly)) {
        return false;
      }
      std::fprintf(stderr, "%s plan of the %s:\n", m_root.Provider().c_str(), name.c_str());
      for (; !plan.IsEOF(); plan.MoveNext()) {
        CDbValue line;
        plan.GetFieldValue(pg ? 0 : plan.GetFieldCount() - 1, &line);
        const std::string text = line.AsText();
        std::fprintf(stderr, "  %s\n", text.c_str());
        if (text.find(pg ? "Seq Scan on stats" : "SCAN stats") != std::string::npos) indexed = false;
      }
    }
    return indexed;
  }

 private:
  admin_testing::CAdminTestRoot m_root;
  const int m_dbKind;
  std::unique_ptr<CAdminExtension> m_extension;
  std::unique_ptr<CStatCommands> m_stats;
};

// The site of the provider and whether its plans use the indexes, checked
// once.
CStatSite& Site(int dbKind, bool* indexed) {
  static std::unique_ptr<CStatSite> sites[3];
  static bool plansIndexed[3];
  if (sites[dbKind] == nullptr) {
    sites[dbKind] = std::make_unique<CStatSite>(dbKind);
    plansIndexed[dbKind] = sites[dbKind]->PlansUseIndexes();
  }
  *indexed = plansIndexed[dbKind];
  return *sites[dbKind];
}

void RunReport(benchmark::State& state, const std::string& query) {
  bool indexed = false;
  CStatSite& site = Site(static_cast<int>(state.range(0)), &indexed);
  if (!indexed) {
    state.SkipWithError("a statement of the report scans the whole of stats");
    return;
  }
  int rows = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = site.Page(query, &rows);
    benchmark::DoNotOptimize(bytes);
  }
  // 1 advertiser, 10 orders and 1 000 campaigns.
  if (rows != 1 + kOrders + kOrders * kCampaignsPerOrder) state.SkipWithError("the page shows other rows");
  state.counters["rows"] = rows;
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The form page alone (frame, rights, pickers): what every case pays.
void BM_FormPage(benchmark::State& state) {
  bool indexed = false;
  CStatSite& site = Site(static_cast<int>(state.range(0)), &indexed);
  int rows = 0;
  for (auto _ : state) benchmark::DoNotOptimize(site.Page("SelectObjectType?ObjectTypeId=5", &rows));
}

void BM_AdvertiserReport(benchmark::State& state) { RunReport(state, "ShowAdvertiserStat?AdId=1"); }
void BM_AdvertiserReportMonth(benchmark::State& state) {
  RunReport(state, "ShowAdvertiserStat?AdId=1&StatFromDt=2025-06-01&StatToDt=2025-06-30");
}

const auto kProviders = {int64_t{DB_KIND_SQLITE}, int64_t{DB_KIND_POSTGRESQL}};

BENCHMARK(BM_FormPage)->ArgsProduct({kProviders})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdvertiserReport)->ArgsProduct({kProviders})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdvertiserReportMonth)->ArgsProduct({kProviders})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
