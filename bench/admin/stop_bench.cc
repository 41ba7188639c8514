// The statistics a busy large site leaves pending, and what a flush and a
// stop of the service make of them, on each provider. The site is
// large_inventory.h's (10 000 pages, 50 000 zones, 100 000 campaigns,
// 300 000 weights); the service runs in this process (CServiceModule::Run,
// as the program runs it, with the program's quiet period), and kClients
// threads ask for banners of random zones until kPendingViews page views
// are pending: what 20 seconds of 64 connections left pending on this site
// over HTTP.
//
//   <provider>/Flush                 one flush of the pending page views, the
//                                    first of its hour (rows inserted), then
//                                    one of as many again (rows updated)
//   <provider>/Stop                  the stop control with them pending, to
//                                    the end of Run
//   <provider>/StopDuringHeldFlush   the same while a flush of them waits
//                                    for a lock another connection holds on
//                                    stats (released after kHoldSeconds at
//                                    the latest, or once Run has returned)
//
// Reported: page_views (pending when measured), zones, campaigns, orders,
// banners and details (the keys a flush writes), rows (the rows of stats
// and stat_details the flush wrote), flush_s and flush_again_s (the second
// flush) beside their yardsticks, the database's own plain writes of the
// same rows: insert_s (one INSERT ... SELECT of them per table into empty
// tables of the same columns, keys and indexes) and update_s (one UPDATE of
// a count of every row of those tables), each in one transaction, and the
// administration's delete of the statistics of one zone, campaign, order
// and banner the flush wrote rows for (delete_zone_s ...); for a stop
// on_disk_s (the control's return: from there a kill loses nothing),
// quit_s (the quiet period's end), stop_s (Run's return), and after it
// kept (views in the dump files and the database, which must equal
// page_views).
//
// Run by hand, in a release tree with tests (setting up the site takes a
// few minutes per provider):
//   cmake --build build-bench --target stop_bench
//   build-bench/bench/admin/stop_bench [--benchmark_filter=SQLite]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "admin/core/testing/admin_test_support.h"
#include "bench/admin/large_inventory.h"
#include "bench/admin/large_site_service.h"
#include "bench/admin/provider_cases.h"
#include "service/host/service_module.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

using admin_testing::CAdminTestRoot;
using std::chrono::steady_clock;

constexpr int kClients = 64;
constexpr size_t kPendingViews = 476972;
constexpr int kHoldSeconds = 60;

double SecondsSince(steady_clock::time_point start) {
  return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// The large site of one provider, and the service running on it.
class CServiceSite : public bench::CLargeSiteService {
 public:
  explicit CServiceSite(int dbKind) : CLargeSiteService(dbKind) { Start(); }

  // Page views the database holds in stat_details, and those waiting in the
  // dump files.
  int64_t ViewsKept() {
    const int64_t written =
        Root().QueryValue("SELECT COALESCE(SUM(stat_detail_page_count), 0) FROM stat_details "
                          "WHERE stat_type_id = 1")
            .AsInt64();
    int64_t dumped = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root().Root() + "/data")) {
      if (entry.is_regular_file() && entry.path().filename().string().rfind(kStatPageDumpFile, 0) == 0) {
        dumped += static_cast<int64_t>(entry.file_size() / 16);
      }
    }
    return written + dumped;
  }
};

CServiceSite& Site(int dbKind) { return bench::OneSiteAtATime<CServiceSite>(dbKind); }

// Banners of random zones from kClients threads until kPendingViews page
// views are pending (a five-minute flush of the service may take some on
// the way; the figures count what is pending at the end).
void MakeViewsPending(CServiceModule& module) {
  module.PendingStatistics().SaveStatPageList();  // what earlier cases left
  CStatList& pending = module.PendingStatistics().StatPageList();
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k) {
    clients.emplace_back([&module, &pending, seed = 4321u + k] {
      std::mt19937 random(seed);
      std::uniform_int_distribution<int32_t> page(1, bench::kPages);
      std::uniform_int_distribution<int32_t> position(1, bench::kPositions);
      while (pending.GetCount() < kPendingViews) {
        RpcString cookie, image, redir, html;
        int32_t bannerTypeId = 0;
        module.Procedures().RpcGetBanner(&cookie, page(random), position(random), 7,
                                         &bannerTypeId, &image, &redir, &html);
      }
    });
  }
  for (std::thread& client : clients) client.join();
}

// The keys a flush of the pending page views writes; returns the first.
StatItem CountKeys(benchmark::State& state, CStatList& pending) {
  CStatList::Items items = pending.TakeAll();
  std::set<int32_t> zones, campaigns, orders, banners;
  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> details;
  for (const StatItem& item : items) {
    zones.insert(item.lZoneId);
    campaigns.insert(item.lCampId);
    orders.insert(item.lOrderId);
    banners.insert(item.lBannerId);
    details.insert({item.lZoneId, item.lCampId, item.lOrderId, item.lBannerId});
  }
  state.counters["page_views"] = static_cast<double>(items.size());
  state.counters["zones"] = static_cast<double>(zones.size());
  state.counters["campaigns"] = static_cast<double>(campaigns.size());
  state.counters["orders"] = static_cast<double>(orders.size());
  state.counters["banners"] = static_cast<double>(banners.size());
  state.counters["details"] = static_cast<double>(details.size());
  const StatItem first = items.empty() ? StatItem{} : *items.begin();
  pending.PutBack(std::move(items));
  return first;
}

// The statements that make an empty copy `<table>_yardstick` of `table`,
// with its keys and indexes.
std::vector<std::string> EmptyCopyStatements(CAdoConnection& connection, const std::string& table) {
  const std::string copy = table + "_yardstick";
  if (connection.GetDbKind() == DB_KIND_POSTGRESQL) {
    return {"CREATE TABLE " + copy + " (LIKE " + table + " INCLUDING ALL)"};
  }
  std::vector<std::string> statements;
  connection.ForEachRow(
      "SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL "
      "ORDER BY type = 'index'",
      {table}, [&](const std::vector<CDbValue>& row) {
        std::string sql = row[2].AsText();
        const std::string name = row[1].AsText();
        const size_t at = sql.find(name);
        sql.replace(at, name.size(), name + "_yardstick");
        if (row[0].AsText() == "index") {
          const std::string on = " ON " + table + " ";
          sql.replace(sql.find(on), on.size(), " ON " + copy + " ");
        }
        statements.push_back(sql);
        return true;
      });
  return statements;
}

// Times `statements` in one transaction on `connection`.
double TimedTransaction(CAdoConnection& connection, const std::vector<std::string>& statements) {
  const steady_clock::time_point start = steady_clock::now();
  bool done = connection.BeginTrans();
  for (const std::string& sql : statements) done = done && connection.Execute(sql, nullptr);
  done = done && connection.CommitTrans();
  return done ? SecondsSince(start) : -1;
}

// The yardsticks of a flush: the rows it wrote (those of the current day
// in stats, every row of stat_details, which the large site has
// none of before) written by the database's own plain statements into
// empty copies of both tables.
void MeasureYardsticks(benchmark::State& state, CAdminTestRoot& root) {
  CAdoConnection connection;
  if (!connection.SetProvider(root.Provider()) || !connection.Open(root.ConnectionString())) {
    state.SkipWithError("cannot open the database for the yardstick");
    return;
  }
  const bool pg = connection.GetDbKind() == DB_KIND_POSTGRESQL;
  const std::string today = pg ? "stat_dt >= CURRENT_DATE AND stat_dt < CURRENT_DATE + 1"
                               : "stat_dt >= date('now', 'localtime') AND "
                                 "stat_dt < date('now', 'localtime', '+1 day')";
  std::vector<std::string> copies = EmptyCopyStatements(connection, "stats");
  for (std::string& sql : EmptyCopyStatements(connection, "stat_details")) copies.push_back(sql);
  TimedTransaction(connection, copies);
  state.counters["rows"] = static_cast<double>(
      root.QueryValue("SELECT (SELECT COUNT(*) FROM stats WHERE " + today +
                      ") + (SELECT COUNT(*) FROM stat_details)")
          .AsInt64());
  state.counters["insert_s"] = TimedTransaction(
      connection, {"INSERT INTO stats_yardstick SELECT * FROM stats WHERE " + today,
                   "INSERT INTO stat_details_yardstick SELECT * FROM stat_details"});
  state.counters["update_s"] = TimedTransaction(
      connection, {"UPDATE stats_yardstick SET stat_page_count = stat_page_count + 1",
                   "UPDATE stat_details_yardstick SET stat_detail_page_count = "
                   "stat_detail_page_count + 1"});
  TimedTransaction(connection,
                   {"DROP TABLE stats_yardstick", "DROP TABLE stat_details_yardstick"});
}

// The statements of the administration's delete of an object's statistics
// (DbDeleteStat in admin/stats/stat_totals.cc), for one object of each type
// that has detail rows, which `named` names; each rolled back.
void MeasureDeletes(benchmark::State& state, CAdminTestRoot& root, const StatItem& named) {
  CAdoConnection connection;
  if (!connection.SetProvider(root.Provider()) || !connection.Open(root.ConnectionString())) {
    state.SkipWithError("cannot open the database for the deletes");
    return;
  }
  const struct {
    const char* counter;
    int32_t id;
    int type;
    const char* column;
  } deletes[] = {{"delete_zone_s", named.lZoneId, qvObjectTypeZone, "zone_id"},
                 {"delete_campaign_s", named.lCampId, qvObjectTypeCampaign, "camp_id"},
                 {"delete_order_s", named.lOrderId, qvObjectTypeOrder, "order_id"},
                 {"delete_banner_s", named.lBannerId, qvObjectTypeBanner, "banner_id"}};
  for (const auto& item : deletes) {
    const steady_clock::time_point start = steady_clock::now();
    bool done = connection.BeginTrans() &&
                connection.Execute("DELETE FROM stats WHERE object_id=? AND object_type_id=?",
                                   CDbParams{item.id, item.type}, nullptr) &&
                connection.Execute(std::string("DELETE FROM stat_details WHERE ") + item.column + "=?",
                                   CDbParams{item.id}, nullptr);
    state.counters[item.counter] = SecondsSince(start);
    done = connection.RollbackTrans() && done;
    if (!done) state.SkipWithError("the delete failed");
  }
}

void BM_Flush(benchmark::State& state, int dbKind) {
  CServiceSite& site = Site(dbKind);
  CPendingStatistics& statistics = site.Module().PendingStatistics();
  for (auto _ : state) {
    StatItem named{};
    for (const char* counter : {"flush_s", "flush_again_s"}) {
      state.PauseTiming();
      MakeViewsPending(site.Module());
      named = CountKeys(state, statistics.StatPageList());
      state.ResumeTiming();
      const steady_clock::time_point start = steady_clock::now();
      statistics.SaveStatPageList();
      state.counters[counter] = SecondsSince(start);
      if (statistics.StatPageList().GetCount() != 0) state.SkipWithError("the flush kept items");
    }
    MeasureYardsticks(state, site.Root());
    MeasureDeletes(state, site.Root(), named);
  }
}

// Stops the service with the views pending; `during` runs after they are
// pending and before the stop control, `afterStop` once Run has returned.
template <typename During, typename AfterStop>
void MeasureStop(benchmark::State& state, CServiceSite& site, During during, AfterStop afterStop) {
  CServiceModule& module = site.Module();
  MakeViewsPending(module);
  CountKeys(state, module.PendingStatistics().StatPageList());
  const int64_t keptBefore = site.ViewsKept();
  during();
  const steady_clock::time_point start = steady_clock::now();
  module.Handler(SERVICE_CONTROL_STOP);
  state.counters["on_disk_s"] = SecondsSince(start);
  site.JoinRun();
  state.counters["stop_s"] = SecondsSince(start);
  if (module.QuitPostedAt().has_value()) {
    state.counters["quit_s"] =
        std::chrono::duration<double>(*module.QuitPostedAt() - start).count();
  }
  afterStop();
  state.counters["kept"] = static_cast<double>(site.ViewsKept() - keptBefore);
  site.Start();
}

void BM_Stop(benchmark::State& state, int dbKind) {
  CServiceSite& site = Site(dbKind);
  for (auto _ : state) {
    MeasureStop(state, site, [] {}, [] {});
  }
}

void BM_StopDuringHeldFlush(benchmark::State& state, int dbKind) {
  CServiceSite& site = Site(dbKind);
  for (auto _ : state) {
    CAdoConnection holder;
    std::thread flush;
    std::thread release;
    std::atomic<bool> stopped{false};
    MeasureStop(
        state, site,
        [&] {
          CAdminTestRoot& root = site.Root();
          if (!holder.SetProvider(root.Provider()) || !holder.Open(root.ConnectionString()) ||
              !holder.BeginTrans() ||
              (holder.GetDbKind() == DB_KIND_POSTGRESQL &&
               !holder.Execute("LOCK TABLE stats IN EXCLUSIVE MODE", nullptr))) {
            state.SkipWithError("the lock on stats could not be taken");
          }
          CPendingStatistics& statistics = site.Module().PendingStatistics();
          flush = std::thread([&statistics] { statistics.SaveStatPageList(); });
          WaitUntil([&] { return statistics.StatPageList().GetCount() == 0; });
          release = std::thread([&] {
            WaitUntil([&] { return stopped.load(); }, std::chrono::seconds(kHoldSeconds));
            holder.RollbackTrans();
          });
        },
        [&] {
          stopped = true;
          release.join();
          flush.join();
        });
  }
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  velmora::bench::RegisterOnEachProvider({{"/Flush", velmora::BM_Flush},
                                          {"/Stop", velmora::BM_Stop},
                                          {"/StopDuringHeldFlush", velmora::BM_StopDuringHeldFlush}});
  return velmora::bench::RunProviderCases(argc, argv);
}
