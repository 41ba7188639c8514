// Banner requests while the service reloads the large site
// (large_inventory.h: 10 000 pages, 50 000 zones, 100 000 campaigns,
// 300 000 weights), on each provider, and the service's resident memory
// over ten reloads. The service runs in this process (CServiceModule::Run,
// as the program runs it); the banner routine is called directly, so the
// figures are the service's own, without socket or client.
//
//   <provider>/Reload/idle        one RpcReInitAllData, nothing else running
//   <provider>/GetBanner/idle     kClients threads ask for banners of random
//                                 zones for kIdleSeconds, no reload running
//   <provider>/GetBanner/reload   the same while one RpcReInitAllData runs,
//                                 from its call to its answer
//   <provider>/Memory/reloads     resident memory before the start, after the
//                                 start-up load and after each of ten reloads
//   <provider>/Read/yardsticks    the yardsticks of the reload: the rows the
//                                 load reads, read by the database's own
//                                 client (table_read_yardstick.h), while
//                                 nothing else runs
//
// Reported: calls, empty (answers without html: every zone of the site has
// campaigns, so only the default-banner cache answers empty), p50_us,
// p99_us, max_us, reload_s and reload_cpu_s (the reloading thread's CPU
// time: SQLite does its work there, PostgreSQL's server in processes of
// its own); rss_mb_start, rss_mb_0 (loaded) and rss_mb_1 .. rss_mb_10
// (after each reload); tables_s, results_s and their rows for the
// yardsticks.
//
// Run by hand, in a release tree with tests (setting up the site takes a
// few minutes per provider):
//   cmake --build build-bench --target reload_bench
//   build-bench/bench/admin/reload_bench [--benchmark_filter=SQLite]
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/admin/large_inventory.h"
#include "bench/admin/large_site_service.h"
#include "bench/admin/provider_cases.h"
#include "bench/admin/table_read_yardstick.h"
#include "service/host/service_module.h"

namespace velmora {
namespace {

using std::chrono::steady_clock;

constexpr int kClients = 2;
constexpr int kIdleSeconds = 10;
constexpr int kReloads = 10;

// The CPU time of the calling thread: a reload's own work, however busy the
// machine's other cores are.
double ThreadCpuSeconds() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

double ResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

// The site of one provider and the service on it, with the process's
// resident memory before the service's start and once it has loaded.
class CServiceSite : public bench::CLargeSiteService {
 public:
  explicit CServiceSite(int dbKind) : CLargeSiteService(dbKind) {
    m_rssBeforeStart = ResidentMegabytes();
    Start(std::chrono::milliseconds(100));
    m_rssLoaded = ResidentMegabytes();
  }

  double RssBeforeStart() const { return m_rssBeforeStart; }
  double RssLoaded() const { return m_rssLoaded; }

 private:
  double m_rssBeforeStart = 0;
  double m_rssLoaded = 0;
};

CServiceSite& Site(int dbKind) { return bench::OneSiteAtATime<CServiceSite>(dbKind); }

// Call latencies in steps of 10 ns up to 1 ms; slower calls one by one.
class CLatencies {
 public:
  void Add(double us) {
    const auto step = static_cast<size_t>(us * 100.0);
    if (step < m_steps.size()) {
      ++m_steps[step];
    } else {
      m_slow.push_back(us);
    }
    ++m_count;
  }
  void Merge(const CLatencies& other) {
    for (size_t k = 0; k < m_steps.size(); ++k) m_steps[k] += other.m_steps[k];
    m_slow.insert(m_slow.end(), other.m_slow.begin(), other.m_slow.end());
    m_count += other.m_count;
  }
  int64_t Count() const { return m_count; }
  // The latency below which the share `p` of the calls lies, in us.
  double Percentile(double p) {
    std::sort(m_slow.begin(), m_slow.end());
    const auto rank = static_cast<int64_t>(p * static_cast<double>(m_count - 1));
    int64_t seen = 0;
    for (size_t k = 0; k < m_steps.size(); ++k) {
      seen += m_steps[k];
      if (seen > rank) return static_cast<double>(k) / 100.0;
    }
    const auto slow = static_cast<size_t>(rank - seen);
    return slow < m_slow.size() ? m_slow[slow] : 0.0;
  }
  double Max() {
    if (!m_slow.empty()) return *std::max_element(m_slow.begin(), m_slow.end());
    for (size_t k = m_steps.size(); k > 0; --k) {
      if (m_steps[k - 1] != 0) return static_cast<double>(k - 1) / 100.0;
    }
    return 0.0;
  }

 private:
  std::vector<int64_t> m_steps = std::vector<int64_t>(100000);
  std::vector<double> m_slow;
  int64_t m_count = 0;
};

struct CBannerFigures {
  CLatencies latencies;
  int64_t empty = 0;
};

// Banners of random zones, one after another, until `stop`.
void AskForBanners(IVelmoraRpcHandler& procedures, const std::atomic<bool>& stop, uint32_t seed,
                   CBannerFigures* figures) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> page(1, bench::kPages);
  std::uniform_int_distribution<int32_t> position(1, bench::kPositions);
  while (!stop.load(std::memory_order_relaxed)) {
    RpcString cookie, image, redir, html;
    int32_t bannerTypeId = 0;
    const steady_clock::time_point start = steady_clock::now();
    procedures.RpcGetBanner(&cookie, page(random), position(random), 7, &bannerTypeId, &image,
                            &redir, &html);
    figures->latencies.Add(
        std::chrono::duration<double, std::micro>(steady_clock::now() - start).count());
    if (!html.has_value() || html->empty()) ++figures->empty;
  }
}

// Runs `during` while kClients threads ask for banners, then reports them.
template <typename During>
void MeasureBanners(benchmark::State& state, CServiceSite& site, During during) {
  // Page views of earlier cases would make the reload's flush longer.
  site.Module().PendingStatistics().SaveStatPageList();
  std::atomic<bool> stop{false};
  std::vector<CBannerFigures> figures(kClients);
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k) {
    clients.emplace_back(AskForBanners, std::ref(site.Module().Procedures()), std::cref(stop),
                         1234u + k, &figures[k]);
  }
  during();
  stop = true;
  for (std::thread& client : clients) client.join();

  CLatencies latencies;
  int64_t empty = 0;
  for (const CBannerFigures& one : figures) {
    latencies.Merge(one.latencies);
    empty += one.empty;
  }
  state.counters["calls"] = static_cast<double>(latencies.Count());
  state.counters["empty"] = static_cast<double>(empty);
  state.counters["p50_us"] = latencies.Percentile(0.50);
  state.counters["p99_us"] = latencies.Percentile(0.99);
  state.counters["max_us"] = latencies.Max();
}

void BM_GetBannerIdle(benchmark::State& state, int dbKind) {
  CServiceSite& site = Site(dbKind);
  for (auto _ : state) {
    MeasureBanners(state, site,
                   [] { std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds)); });
  }
}

void BM_GetBannerDuringReload(benchmark::State& state, int dbKind) {
  CServiceSite& site = Site(dbKind);
  for (auto _ : state) {
    MeasureBanners(state, site, [&] {
      const steady_clock::time_point start = steady_clock::now();
      const double startCpu = ThreadCpuSeconds();
      if (site.Module().Procedures().RpcReInitAllData() != 0) state.SkipWithError("reload failed");
      state.counters["reload_s"] =
          std::chrono::duration<double>(steady_clock::now() - start).count();
      state.counters["reload_cpu_s"] = ThreadCpuSeconds() - startCpu;
    });
  }
}

// One reload with nothing else running: the yardsticks' case.
void BM_ReloadIdle(benchmark::State& state, int dbKind) {
  CServiceSite& site = Site(dbKind);
  for (auto _ : state) {
    site.Module().PendingStatistics().SaveStatPageList();  // what earlier cases left
    const steady_clock::time_point start = steady_clock::now();
    const double startCpu = ThreadCpuSeconds();
    if (site.Module().Procedures().RpcReInitAllData() != 0) state.SkipWithError("reload failed");
    state.counters["reload_s"] = std::chrono::duration<double>(steady_clock::now() - start).count();
    state.counters["reload_cpu_s"] = ThreadCpuSeconds() - startCpu;
  }
}

void BM_MemoryOverReloads(benchmark::State& state, int dbKind) {
  CServiceSite& site = Site(dbKind);
  for (auto _ : state) {
    state.counters["rss_mb_start"] = site.RssBeforeStart();
    state.counters["rss_mb_0"] = site.RssLoaded();
    for (int k = 1; k <= kReloads; ++k) {
      if (site.Module().Procedures().RpcReInitAllData() != 0) state.SkipWithError("reload failed");
      state.counters["rss_mb_" + std::to_string(k)] = ResidentMegabytes();
    }
  }
}

// Both yardsticks (table_read_yardstick.h), one after the other.
void BM_ReadTables(benchmark::State& state, int dbKind) {
  auto& site = Site(dbKind);
  for (auto _ : state) bench::CountYardsticks(state, site.Root().Provider(), site.Root().ConnectionString());
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  // Memory first: the banner cases leave the allocator larger.
  velmora::bench::RegisterOnEachProvider({{"/Memory/reloads", velmora::BM_MemoryOverReloads},
                                          {"/Read/yardsticks", velmora::BM_ReadTables},
                                          {"/Reload/idle", velmora::BM_ReloadIdle},
                                          {"/GetBanner/idle", velmora::BM_GetBannerIdle},
                                          {"/GetBanner/reload", velmora::BM_GetBannerDuringReload}});
  return velmora::bench::RunProviderCases(argc, argv);
}
