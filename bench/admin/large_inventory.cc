/*
 * Fills a fresh database with a large inventory by building SQL text here and running it statement
 * by statement through one connection. Most rows come from set statements over a recursive numbers
 * list. Daily counts are written for campaigns from a scratch table of days, then summed up into
 * orders, zones and advertisers. Logins and their rights come last, and on PostgreSQL the
 * identities are moved past the written ids. Everything runs in one transaction that is rolled
 * back at the first failing statement, whose text is handed back, and the derived page tree and
 * campaign zones are rebuilt after the commit.
 */
#include "bench/admin/large_inventory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "admin/core/base/admin_codes.h"
#include "admin/core/reload/derived_tables_rebuild.h"
#include "shared/db/db_value.h"
#include "shared/db/sql_date.h"
#include "shared/log/date_time.h"
#include "shared/types/domain_types.h"

namespace velmora::bench {
namespace {

std::string Num(int value) { return std::to_string(value); }

// "WITH RECURSIVE n(i) AS (...)": the numbers 1..count, the row source of
// every set statement below.
std::string Numbers(int count) {
  // The anchor row 1 is emitted whatever the count, so a count below 1 still yields one row. Every
  // statement built on it reads the numbers through the name n and the column i.
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         Num(count) + ") ";
}

// A page below the top hangs under page (level - 1) * 1000 + (slot * slot) % 997 + 1 of the level
// above. For example, i = 1003 gives level 1 and slot 2, so its master is 0 + 4 + 1 = 5. Only
// slots 0..996 can be reached, and x and 997 - x give the same square, so some pages get several
// children and others none.
std::vector<std::string> ObjectStatements() {
  // Row i belongs to level (i - 1) / 1000 and slot (i - 1) % 1000. For example, i = 1001 gives
  // level 1 and slot 0.
  const std::string level = "((i - 1) / " + Num(kPagesPerLevel) + ")";
  const std::string slot = "((i - 1) % " + Num(kPagesPerLevel) + ")";
  // Zone i lies on page (i - 1) / 5 + 1 at position (i - 1) % 5 + 1, so zone 7 is on page 2 at
  // position 2. Order i belongs to advertiser (i - 1) / 10 + 1. 7919 shares no factor with 50 000,
  // so campaigns 1..50 000 cover every zone once, and campaigns i and i + 50 000 share a zone.
  // Weight row i goes to campaign (i - 1) / 3 + 1 and banner (i - 1) % 30 000 + 1, with weight (i
  // - 1) % 3 + 1.
  return {
      Numbers(kPositions) +
          "INSERT INTO page_positions (page_position_id, page_position_name, "
          "page_position_width, page_position_height) SELECT i, 'Position ' || i, 468, 60 FROM n",
      Numbers(kPages) +
          "INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, "
          "page_name) SELECT i, CASE WHEN " + level + " = 0 THEN NULL ELSE (" + level + " - 1) * " +
          Num(kPagesPerLevel) + " + (" + slot + " * " + slot + ") % 997 + 1 END, 15, 'p' || i, "
          "'Page ' || i FROM n",
      Numbers(kZones) +
          "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
          "zone_master_zones_active) SELECT i, (i - 1) / " + Num(kPositions) + " + 1, (i - 1) % " +
          Num(kPositions) + " + 1, 'z' || i, 'Zone ' || i, 0 FROM n",
      Numbers(kAdvertisers) +
          "INSERT INTO advertisers (ad_id, ad_name, ad_desc) "
          "SELECT i, 'Advertiser ' || i, 'Advertiser number ' || i FROM n",
      Numbers(kOrders) +
          "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active) "
          "SELECT i, (i - 1) / " + Num(kOrdersPerAdvertiser) + " + 1, 'Order ' || i, -1, -1 FROM n",
      // Campaigns spread over the zones by a multiplier prime to their count.
      Numbers(kCampaigns) +
          "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, "
          "camp_sub_zones_active, camp_impr_count, camp_priority, camp_desc) "
          "SELECT i, ((i - 1) * 7919) % " + Num(kZones) + " + 1, (i - 1) / " +
          Num(kCampaignsPerOrder) + " + 1, 50, 0, 0, i % 10, 'Campaign ' || i FROM n",
      "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, "
      "banner_type_height) VALUES (1, 'Full banner', 468, 60)",
      Numbers(kBanners) +
          "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, "
          "banner_image_url, banner_redir_url, banner_html) SELECT i, 1, 3, 'Banner ' || i, "
          "'https://img.example.com/' || i || '.gif', 'https://www.example.com/' || i, "
          "'<a href=\"https://www.example.com/' || i || '\">Banner ' || i || '</a>' FROM n",
      Numbers(kCampaigns * kWeightsPerCampaign) +
          "INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight) "
          "SELECT (i - 1) / " + Num(kWeightsPerCampaign) + " + 1, 2, (i - 1) % " + Num(kBanners) +
          " + 1, (i - 1) % " + Num(kWeightsPerCampaign) + " + 1 FROM n",
  };
}

// Campaign rows first; the rows of orders, advertisers and zones are their
// sums, so a report's parents and children agree.
std::vector<std::string> StatStatements() {
  // Shared column list of every stats insert. Each statement below appends its own SELECT to it.
  const std::string columns =
      "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, "
      "stat_image_count, stat_click_count) ";
  // Aggregates of the three counters, used by the order, zone and advertiser roll-ups.
  const std::string sums =
      "SUM(stats.stat_page_count), SUM(stats.stat_image_count), SUM(stats.stat_click_count) ";
  // Limits the source rows to campaign rows only, so a roll-up never re-sums the order or zone
  // rows written beside them.
  const std::string campaignRows =
      "FROM stats INNER JOIN campaigns ON campaigns.camp_id = stats.object_id "
      "WHERE stats.object_type_id = " + Num(qvObjectTypeCampaign) + " ";
  // ", object type, daily, ": the kind columns of a row of daily counts.
  const auto daily = [](uint8_t objectType) {
    return ", " + Num(objectType) + ", " + Num(qvStatTypeDaily) + ", ";
  };
  // The list order matters. The order and zone statements read the campaign rows, and the
  // advertiser statement reads the order rows, so it must come after them. Campaign rows exist
  // only for orders up to 20 * 10 = 200, meaning the campaigns of the first 20 advertisers, for
  // every day. For example, campaign 123 gets 1023 page, 923 image and 14 click counts a day.
  return {
      columns + "SELECT camp_id" + daily(qvObjectTypeCampaign) +
          "bench_days.stat_dt, 1000 + camp_id % 100, 900 + camp_id % 50, "
          "10 + camp_id % 7 FROM campaigns CROSS JOIN bench_days WHERE order_id <= " +
          Num(kStatAdvertisers * kOrdersPerAdvertiser),
      columns + "SELECT campaigns.order_id" + daily(qvObjectTypeOrder) + "stats.stat_dt, " + sums +
          campaignRows + "GROUP BY campaigns.order_id, stats.stat_dt",
      columns + "SELECT campaigns.zone_id" + daily(qvObjectTypeZone) + "stats.stat_dt, " + sums +
          campaignRows + "GROUP BY campaigns.zone_id, stats.stat_dt",
      columns + "SELECT orders.ad_id" + daily(qvObjectTypeAdvertiser) + "stats.stat_dt, " + sums +
          "FROM stats INNER JOIN orders ON orders.order_id = stats.object_id "
          "WHERE stats.object_type_id = " + Num(qvObjectTypeOrder) +
          " GROUP BY orders.ad_id, stats.stat_dt",
  };
}

std::vector<std::string> LoginStatements() {
  const std::string rows =
      "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, "
      "perm_binary) ";
  // Numbers 1..5 under the name k. Crossed with logins, it turns one login into five permission
  // rows.
  const std::string fiveEach = "WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k "
                               "WHERE j < " + Num(kLimitedAdvertisers) + ") ";
  // "login_id, perm type, ": the row's login and the kind of right.
  const auto right = [](uint8_t permType) { return "SELECT login_id, " + Num(permType) + ", "; };
  // ", object type, bits ": what the right is on and what it allows.
  const auto on = [](uint8_t objectType, int32_t bits) {
    return ", " + Num(objectType) + ", " + Num(bits) + " ";
  };
  // Rights depend on login_id % 5, and -1 as object id stands for all objects of the kind. For
  // login 1, advertisers are ((1 / 5) * 5) % 2000 + j, which gives 1..5, and the page is 0 % 1000
  // + 7 = 7, matching kLimitedLogin. Login 6 gets advertisers 6..10 and page 37 + 7 = 44. A login
  // with remainder 4 gets orders (login_id / 5) * 10 + 1..3, so login 9 gets orders 11..13.
  return {
      Numbers(kLogins) + "INSERT INTO logins (login_id, login_name) SELECT i, 'login' || i FROM n",
      rows + right(PERM_TYPE_ALL) + "-1" + on(qvObjectTypeAll, PERM_MANAGE) +
          "FROM logins WHERE login_id > 0 AND login_id % 5 = 0",
      fiveEach + rows + right(PERM_TYPE_ADVERTISERS) + "((login_id / 5) * 5) % " +
          Num(kAdvertisers) + " + j" + on(qvObjectTypeAdvertiser, PERM_READ) +
          "FROM logins CROSS JOIN k WHERE login_id % 5 = 1",
      rows + right(PERM_TYPE_PAGES) + "((login_id / 5) * 37) % " + Num(kPagesPerLevel) + " + " +
          Num(kLimitedTopPage) + on(qvObjectTypePage, PERM_READ) +
          "FROM logins WHERE login_id % 5 = 1",
      rows + right(PERM_TYPE_ORDERS) + "-1" + on(qvObjectTypeOrder, PERM_MANAGE) +
          "FROM logins WHERE login_id % 5 = 2",
      rows + right(PERM_TYPE_PAGES) + "-1" + on(qvObjectTypePage, PERM_READ) +
          "FROM logins WHERE login_id % 5 = 3",
      fiveEach + rows + right(PERM_TYPE_ORDERS) + "(login_id / 5) * " +
          Num(kOrdersPerAdvertiser) + " + j" + on(qvObjectTypeOrder, PERM_MANAGE) +
          "FROM logins CROSS JOIN k WHERE login_id % 5 = 4 AND j <= 3",
  };
}

// The rows carry their ids: PostgreSQL's identities move past them so that
// a row the administration adds gets the next number.
std::vector<std::string> IdentityStatements() {
  // Table and id column pairs whose sequence is set to the largest id written.
  const char* const columns[][2] = {
      {"advertisers", "ad_id"},   {"orders", "order_id"},   {"banner_types", "banner_type_id"},
      {"banners", "banner_id"},   {"pages", "page_id"},     {"page_positions", "page_position_id"},
      {"zones", "zone_id"},       {"campaigns", "camp_id"}, {"logins", "login_id"},
  };
  std::vector<std::string> statements;
  // One setval per table, found by pg_get_serial_sequence, so that the next generated id is MAX +
  // 1.
  for (const auto& [table, column] : columns) {
    statements.push_back("SELECT setval(pg_get_serial_sequence('" + std::string(table) + "', '" +
                         column + "'), MAX(" + column + ")) FROM " + table);
  }
  return statements;
}

// The affected row count is not used. On failure, the statement text is stored so that the caller
// can report it.
bool Run(CAdoConnection& connection, const std::string& sql, const CDbParams& args,
         std::string* failedSql) {
  int32_t affected = 0;
  if (connection.Execute(sql, args, &affected)) return true;
  *failedSql = sql;
  return false;
}

// Stops at the first failing statement. failedSql then holds that statement.
bool RunAll(CAdoConnection& connection, const std::vector<std::string>& statements,
            std::string* failedSql) {
  for (const std::string& sql : statements) {
    if (!Run(connection, sql, {}, failedSql)) return false;
  }
  return true;
}

// The days of 2026 in a table of their own, written through bound values so
// that each provider stores its own date form.
bool AddDays(CAdoConnection& connection, std::string* failedSql) {
  // CREATE TABLE AS with a false filter copies the type of stat_dt from stats without any rows.
  // The days then have the same column form as the stats they are joined into.
  if (!Run(connection, "CREATE TABLE bench_days AS SELECT stat_dt FROM stats WHERE 1 = 0", {},
           failedSql)) {
    return false;
  }
  const CDateTime first = CDateTime::FromParts(2026, 1, 1);
  // Offsets 0..364 from the first of January. 2026 is not a leap year, so the 365 days cover
  // exactly that year.
  for (int day = 0; day < kStatDays; ++day) {
    if (!Run(connection, "INSERT INTO bench_days (stat_dt) VALUES (?)",
             CDbParams{CDbValue(first.AddDays(day))}, failedSql)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Short-circuit order is required: campaigns and orders must exist before the stats that join
// them, and bench_days must exist while StatStatements run and is dropped afterwards. The identity
// moves run only on PostgreSQL.
bool FillLargeInventory(CAdoConnection& connection, std::string* failedSql) {
  if (!connection.BeginTrans()) {
    *failedSql = "BEGIN";
    return false;
  }
  const bool written = RunAll(connection, ObjectStatements(), failedSql) &&
                       AddDays(connection, failedSql) &&
                       RunAll(connection, StatStatements(), failedSql) &&
                       Run(connection, "DROP TABLE bench_days", {}, failedSql) &&
                       RunAll(connection, LoginStatements(), failedSql) &&
                       (connection.GetDbKind() != DB_KIND_POSTGRESQL ||
                        RunAll(connection, IdentityStatements(), failedSql));
  // Run has already stored the failing statement, so only the rollback is left.
  if (!written) {
    connection.RollbackTrans();
    return false;
  }
  if (!connection.CommitTrans()) {
    *failedSql = "COMMIT";
    return false;
  }
  // The rebuilds run after the commit with no-op callbacks. If they fail, the inventory rows stay
  // committed.
  if (!RebuildPagesTree(&connection, [] {}) || !RebuildCampaignZones(&connection, [] {})) {
    *failedSql = "the rebuild of pages_tree and campaign_zones";
    return false;
  }
  return true;
}

void WriteLargeSite(admin_testing::CAdminTestRoot& root) {
  CAdoConnection connection;
  std::string failedSql;
  // When the provider or the connection fails, FillLargeInventory never runs, so failedSql stays
  // empty in the message.
  if (!connection.SetProvider(root.Provider()) || !connection.Open(root.ConnectionString()) ||
      !FillLargeInventory(connection, &failedSql)) {
    std::fprintf(stderr, "the large site could not be written: %s\n", failedSql.c_str());
    std::abort();
  }
  // The server's autovacuum would have read the new rows' statistics and
  // marked their pages visible long before anyone uses the site; the plans
  // measured are the ones it gives. The file database keeps no statistics
  // unless told to, and the service never tells it.
  if (connection.GetDbKind() == DB_KIND_POSTGRESQL) root.Execute("VACUUM ANALYZE");
}

}  // namespace velmora::bench
