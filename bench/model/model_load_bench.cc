// Time and memory of loading the whole ad model from a SQLite file holding a
// generated inventory of 1 000, 10 000 and 100 000 campaigns: the start of
// the service and every reload pay this.
//
// The inventory scales with the campaigns: a page per 100 campaigns with
// three zones each, an order per 10 campaigns, campaigns of every type over
// a month around today, some with a daily window or a weekday set, each
// linked to its own zone and one more.
//
// Counters: campaigns and links loaded, peak_rss_MB (growth of the resident
// set's high-water mark during one load) and model_heap_MB (heap the loaded
// model holds).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "service/core/ad_model.h"
#include "service/core/model_loader.h"
#include "shared/db/service_connection.h"
#include "shared/db/sqlite_fold_case.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Aborts the process on any result code other than SQLITE_OK, SQLITE_DONE or SQLITE_ROW, so both
// sqlite3_exec (OK) and a finished sqlite3_step (DONE) pass; `what` labels the message printed
// with the connection's error text.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
}

// Loads a whole SQL script from VELMORA_SOURCE_DIR/db/sqlite and runs it in one sqlite3_exec,
// which executes every statement of the text in turn.
void RunScript(sqlite3* db, const char* name) {
  std::ifstream in(fs::path(VELMORA_SOURCE_DIR) / "db" / "sqlite" / name);
  std::stringstream script;
  script << in.rdbuf();
  Check(sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, nullptr), db, name);
}

// One prepared INSERT run for many rows.
class CInserter {
 public:
  // A statement that fails to prepare aborts with its own SQL text as the label.
  CInserter(sqlite3* db, const char* sql) : m_db(db) {
    Check(sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr), db, sql);
  }
  ~CInserter() { sqlite3_finalize(m_stmt); }
  // The fold binds the arguments left to right to parameters 1, 2, 3 and so on, so the arguments
  // must come in the order of the statement's placeholders.
  template <typename... Values>
  void Row(Values... values) {
    int index = 0;
    (Bind(++index, values), ...);
    Check(sqlite3_step(m_stmt), m_db, "insert");
    // Reset lets the same prepared statement run for the next row; every placeholder is bound
    // again on each Row, so old bindings never leak into a row.
    sqlite3_reset(m_stmt);
  }

 private:
  void Bind(int index, int value) { sqlite3_bind_int(m_stmt, index, value); }
  // An empty string binds SQL NULL, which is how callers leave a column unset, such as the master
  // page of page 1 or the time window of most campaigns.
  void Bind(int index, const std::string& value) {
    if (value.empty()) {
      sqlite3_bind_null(m_stmt, index);
    } else {
      sqlite3_bind_text(m_stmt, index, value.c_str(), -1, SQLITE_TRANSIENT);
    }
  }

  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
};

// ISO text of today shifted by `days`, e.g. Day(-2) is two days ago.
std::string Day(int days) { return GetToday().AddDays(days).ToIsoText(); }

void Fill(sqlite3* db, int campaigns) {

  // Banner types and page positions share these sizes, so type t fits position t.
  const int sizes[3][2] = {{468, 60}, {120, 600}, {300, 250}};
  CInserter types(db, "INSERT INTO banner_types (banner_type_id, banner_type_name, "
                      "banner_type_width, banner_type_height) VALUES (?, ?, ?, ?)");
  CInserter positions(db, "INSERT INTO page_positions (page_position_id, page_position_name, "
                          "page_position_width, page_position_height) VALUES (?, ?, ?, ?)");
  for (int t = 1; t <= 3; ++t) {
    types.Row(t, "type " + std::to_string(t), sizes[t - 1][0], sizes[t - 1][1]);
    positions.Row(t, "position " + std::to_string(t), sizes[t - 1][0], sizes[t - 1][1]);
  }
  CInserter banners(db, "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, "
                        "banner_name, banner_image_url, banner_redir_url, banner_html) "
                        "VALUES (?, ?, 3, ?, ?, ?, ?)");
  const int bannerCount = 300;
  for (int b = 1; b <= bannerCount; ++b) {
    const std::string id = std::to_string(b);
    // Banner types cycle 1, 2, 3, e.g. banner 4 has type 1.
    banners.Row(b, (b - 1) % 3 + 1, "banner " + id, "/img/" + id + ".gif",
                "http://example.com/" + id, "<A HREF=\"http://example.com/" + id +
                                                "\"><IMG SRC=\"/img/" + id + ".gif\"></A>");
  }

  // At least 10 pages; 1 000 campaigns give 10 pages (30 zones), 100 000 give 1 000 pages.
  const int pages = std::max(10, campaigns / 100);
  CInserter pageRows(db, "INSERT INTO pages (page_id, page_master_id, page_category_id, "
                         "page_code_name, page_name) VALUES (?, ?, 10, ?, ?)");
  CInserter weekly(db, "INSERT INTO page_capacities VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, "
                       "'2024-01-01 00:00:00', NULL)");
  CInserter hourly(db, "INSERT INTO page_capacities_day (page_id, page_capacity_hour, "
                       "page_capacity) VALUES (?, ?, ?)");
  CInserter zones(db, "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, "
                      "zone_name, zone_master_zones_active) VALUES (?, ?, ?, ?, ?, -1)");
  for (int p = 1; p <= pages; ++p) {
    const std::string code = "page" + std::to_string(p);
    // Page 1 has no master; every other page names page 1 as its master.
    pageRows.Row(p, p == 1 ? std::string() : std::to_string(1), code, code);
    weekly.Row(p, 500 * p, 1000 * p, 1000 * p, 1000 * p, 1000 * p, 1000 * p, 500 * p);
    // Hourly capacities only for pages 1, 11, 21 and so on; hour 8 gives 10 + 56 % 50 = 16.
    if (p % 10 == 1) {
      for (int h = 0; h < 24; ++h) hourly.Row(p, h, 10 + (h * 7) % 50);
    }
    for (int t = 1; t <= 3; ++t) {
      // Zone ids run without gaps: page 2, position 1 is zone 4.
      const int zone = (p - 1) * 3 + t;
      const std::string zoneCode = code + "_" + std::to_string(t);
      zones.Row(zone, p, t, zoneCode, zoneCode);
    }
  }
  const int zoneCount = pages * 3;

  const int orders = std::max(1, campaigns / 10);
  CInserter advertisers(db, "INSERT INTO advertisers (ad_id, ad_name) VALUES (?, ?)");
  CInserter orderRows(db, "INSERT INTO orders (order_id, ad_id, order_name, order_paid, "
                          "order_active) VALUES (?, ?, ?, -1, -1)");
  CInserter weights(db, "INSERT INTO banner_weights (object_id, object_type_id, banner_id, "
                        "banner_weight) VALUES (?, ?, ?, ?)");
  // One advertiser per five orders; order o belongs to advertiser (o - 1) / 5 + 1, e.g. orders 6
  // to 10 to advertiser 2.
  for (int a = 1; a <= std::max(1, orders / 5); ++a) {
    advertisers.Row(a, "advertiser " + std::to_string(a));
  }
  for (int o = 1; o <= orders; ++o) {
    orderRows.Row(o, (o - 1) / 5 + 1, "order " + std::to_string(o));
    // Three order-level weights (object type 3) per order; order 1 gets banners 4, 5 and 6
    // weighted 10, 11 and 12.
    for (int t = 0; t < 3; ++t) weights.Row(o, 3, (o * 3 + t) % bannerCount + 1, 10 + t);
  }

  const int typesOfCampaign[] = {10, 20, 30, 35, 40, 50};
  CInserter campaignRows(
      db, "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, "
          "camp_sub_zones_active, camp_from_dt, camp_to_dt, camp_from_tm, camp_to_tm, "
          "camp_weekday, camp_impr_count, camp_priority, camp_desc) "
          "VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?)");
  CInserter links(db, "INSERT INTO campaign_zones (camp_id, zone_id) VALUES (?, ?)");
  for (int c = 1; c <= campaigns; ++c) {
    // Campaigns go round the zones in turn, so each zone holds about campaigns / zoneCount of
    // them.
    const int zone = (c - 1) % zoneCount + 1;
    const bool window = c % 4 == 0;
    // Start dates fall 0 to 4 days back and end dates 20 to 29 days ahead; every fourth campaign
    // gets an 08:00 to 20:30 window, every fifth the weekday set "124", and priority runs 0 to 9.
    campaignRows.Row(c, zone, (c - 1) % orders + 1, typesOfCampaign[c % 6], Day(-(c % 5)),
                     Day(20 + c % 10), window ? "1899-12-30 08:00:00" : std::string(),
                     window ? "1899-12-30 20:30:00" : std::string(),
                     c % 5 == 0 ? std::string("124") : std::string(), 10000 + c, c % 10,
                     "campaign " + std::to_string(c));
    links.Row(c, zone);
    // The second link is to the next zone, wrapping from the last zone back to zone 1.
    links.Row(c, zone % zoneCount + 1);
    // Every third campaign also gets a campaign-level weight (object type 2) of 50.
    if (c % 3 == 0) weights.Row(c, 2, c % bannerCount + 1, 50);
  }
}

void Generate(const std::string& path, int campaigns) {
  sqlite3* db = nullptr;
  // The collation is registered before the scripts run, on the same connection that fills the
  // tables.
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  Check(RegisterFoldCaseCollation(db), db, "collation");
  RunScript(db, "schema.sql");
  RunScript(db, "procedures.sql");
  // All inserts of Fill run in one transaction, committed once.
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  Fill(db, campaigns);  // its statements are finalized on return
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

// The generated files, one per size, made on first use and removed at exit.
class CInventories {
 public:
  // Removes the whole temporary directory and every generated file; errors are ignored since this
  // runs at exit.
  ~CInventories() {
    std::error_code ignored;
    if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
  }
  // The directory is made on the first call; each size is generated once and its path cached, and
  // the returned reference stays valid because std::map never moves its values.
  const std::string& Path(int campaigns) {
    if (m_dir.empty()) {
      char pattern[] = "/tmp/velmora-model-bench-XXXXXX";
      m_dir = mkdtemp(pattern);
    }
    auto found = m_paths.find(campaigns);
    if (found != m_paths.end()) return found->second;
    const std::string path = m_dir + "/inventory" + std::to_string(campaigns) + ".db";
    Generate(path, campaigns);
    return m_paths[campaigns] = path;
  }

 private:
  std::string m_dir;
  std::map<int, std::string> m_paths;
};

// A function-local static, so its destructor runs at process exit and removes the files.
CInventories& Inventories() {
  static CInventories inventories;
  return inventories;
}

// kB from a "Name:   123 kB" line of /proc/self/status.
long StatusKb(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::char_traits<char>::length(name);
  while (std::getline(status, line)) {
    if (line.compare(0, length, name) == 0) return std::atol(line.c_str() + length + 1);
  }
  return 0;
}

// Restarts the resident set's high-water mark at the present size.
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Generation happens before the timed loop, so only LoadModel into a fresh model is timed.
void BM_LoadModel(benchmark::State& state) {
  const int campaigns = static_cast<int>(state.range(0));
  SetDbSettings({"SQLite", Inventories().Path(campaigns)});
  double peakMb = 0;
  double modelMb = 0;
  size_t loaded = 0;
  size_t linked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Returning freed heap to the system and restarting the high-water mark, both untimed, make
    // the peak measure the growth of this one load.
    malloc_trim(0);
    ResetPeakRss();
    const long rssBefore = StatusKb("VmRSS:");
    const size_t heapBefore = mallinfo2().uordblks;
    state.ResumeTiming();

    auto model = std::make_unique<CAdModel>();
    LoadModel(*model, CIntervalPeriod{});

    state.PauseTiming();
    // The peak keeps the largest growth over all iterations, while model heap, campaigns and links
    // reflect the last iteration.
    peakMb = std::max(peakMb, (StatusKb("VmHWM:") - rssBefore) / 1024.0);
    modelMb = (static_cast<double>(mallinfo2().uordblks) - heapBefore) / (1024.0 * 1024.0);
    loaded = model->Campaigns().size();
    linked = 0;
    // Links are counted as the campaigns listed under every zone of the loaded model.
    for (const auto& zone : model->Zones()) linked += zone->m_listCampaigns.size();
    // Freeing the model while paused keeps its teardown out of the timing.
    model.reset();
    state.ResumeTiming();
  }
  state.counters["campaigns"] = static_cast<double>(loaded);
  state.counters["links"] = static_cast<double>(linked);
  state.counters["peak_rss_MB"] = peakMb;
  state.counters["model_heap_MB"] = modelMb;
}
// Wall time in milliseconds, one run per inventory size.
BENCHMARK(BM_LoadModel)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velmora

// Provides main, which runs every registered benchmark.
BENCHMARK_MAIN();
