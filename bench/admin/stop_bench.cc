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
// banners and details (the keys a flush writes), flush_s and
// flush_again_s (the second flush); for a stop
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
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "admin/core/testing/admin_test_support.h"
#include "bench/admin/large_inventory.h"
#include "service/service_module.h"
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
class CServiceSite {
 public:
  explicit CServiceSite(int dbKind) : m_root(dbKind) {
    bench::WriteLargeSite(m_root);
    Start();
  }
  ~CServiceSite() {
    if (m_run.joinable()) {
      m_module->Handler(SERVICE_CONTROL_STOP);
      m_run.join();
    }
  }

  // A new service process, as the program starts it: the dump files are
  // taken in, the model loaded.
  void Start() {
    m_module = std::make_unique<CServiceModule>();
    m_module->m_bService = false;
    m_run = std::thread([this] { m_module->Run(); });
    const bool ready = WaitUntil(
        [this] {
          return m_module->m_nModelState.load() == kModelStateReady &&
                 m_module->RpcServer().RpcState() == kRpcStateStarted;
        },
        std::chrono::seconds(600));
    if (!ready) std::abort();
  }

  void JoinRun() { m_run.join(); }

  CServiceModule& Module() { return *m_module; }
  CAdminTestRoot& Root() { return m_root; }

  // Page views the database holds in stat_details, and those waiting in the
  // dump files.
  int64_t ViewsKept() {
    const int64_t written =
        m_root.QueryValue("SELECT COALESCE(SUM(stat_detail_page_count), 0) FROM stat_details "
                          "WHERE stat_type_id = 1")
            .AsInt64();
    int64_t dumped = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_root.Root() + "/data")) {
      if (entry.path().filename().string().rfind(kStatPageDumpFile, 0) == 0) {
        dumped += static_cast<int64_t>(entry.file_size() / 16);
      }
    }
    return written + dumped;
  }

 private:
  CAdminTestRoot m_root;
  std::unique_ptr<CServiceModule> m_module;
  std::thread m_run;
};

CServiceSite& Site(int dbKind) {
  static std::unique_ptr<CServiceSite> site;
  static int siteKind = -1;
  if (siteKind != dbKind) {
    site.reset();
    site = std::make_unique<CServiceSite>(dbKind);
    siteKind = dbKind;
  }
  return *site;
}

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

// The keys a flush of the pending page views writes.
void CountKeys(benchmark::State& state, CStatList& pending) {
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
  pending.PutBack(std::move(items));
}

void BM_Flush(benchmark::State& state, int dbKind) {
  CServiceSite& site = Site(dbKind);
  CPendingStatistics& statistics = site.Module().PendingStatistics();
  for (auto _ : state) {
    for (const char* counter : {"flush_s", "flush_again_s"}) {
      state.PauseTiming();
      MakeViewsPending(site.Module());
      CountKeys(state, statistics.StatPageList());
      state.ResumeTiming();
      const steady_clock::time_point start = steady_clock::now();
      statistics.SaveStatPageList();
      state.counters[counter] = SecondsSince(start);
      if (statistics.StatPageList().GetCount() != 0) state.SkipWithError("the flush kept items");
    }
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

void RegisterCases() {
  for (const auto& [kind, name] : {std::pair{DB_KIND_SQLITE, "SQLite"},
                                   std::pair{DB_KIND_POSTGRESQL, "PostgreSQL"}}) {
    const std::string provider = name;
    benchmark::RegisterBenchmark((provider + "/Flush").c_str(), BM_Flush, kind)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((provider + "/Stop").c_str(), BM_Stop, kind)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((provider + "/StopDuringHeldFlush").c_str(),
                                 BM_StopDuringHeldFlush, kind)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  // The test support finds the database scripts and templates here.
  setenv("VELMORA_SOURCE_DIR", VELMORA_SOURCE_DIR, 0);
  velmora::RegisterCases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
