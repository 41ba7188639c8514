// A busy five minutes of the statistics: 100,000 page views over 1,000
// zone/campaign/order/banner combinations flushed to a new SQLite file and
// to a throwaway PostgreSQL cluster, and the cost of one append while flushes
// run on another thread (the request path must never wait on the database).
//
// Each flush run gets a database of its own; the clock moves one hour per
// iteration, so every flush inserts its hourly rows and updates the daily
// ones. "distinct:1" gives every combination its own zone, campaign and
// order too (the most rows a flush of this load can write).
//
// BM_PendingCountMemory: what the pending counts cost in memory. Appender
// threads (the RPC threads of the service) count 1, 6 or 10 million page views, then
// one flush writes them; reported are the resident bytes each pending count
// adds (bytes_per_count), the highest resident size during the flush above
// the start (flush_peak_bytes_per_count) and what stays resident after the
// flush above the start (after_flush_MB). A dump record is 16 bytes. Run it
// alone: the figures are the process's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/tool/db_create.h"
#include "service/stats/pending_statistics.h"
#include "shared/db/service_connection.h"
#include "shared/db/sql_date.h"
#include "shared/log/clock.h"
#include "shared/log/log_writer.h"
#include "tests/support/pg_test_cluster.h"

namespace velmora {
namespace {

constexpr int kPageViews = 100000;
constexpr int kCombinations = 1000;

StatItem Combination(int k, bool distinct) {
  k %= kCombinations;
  if (distinct) return {k + 1, 1000 + k + 1, 2000 + k + 1, 3000 + k + 1};
  return {k % 100 + 1, k % 250 + 1, k % 125 + 1, k + 1};
}

// A scratch directory (also the machine root velmora-db reads) and the
// PostgreSQL cluster, kept for the whole run.
class CBenchPlace {
 public:
  static CBenchPlace& Get() {
    static CBenchPlace place;
    return place;
  }
  ~CBenchPlace() {
    m_cluster.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  const std::string& Dir() const { return m_dir; }

  // A new database of `kind` with the schema, its settings made the
  // service's; false with *error when it cannot be made.
  bool UseNewDatabase(int kind, std::string* error) {
    CCreateOptions options;
    options.scriptsDir = std::string(VELMORA_SOURCE_DIR) + "/db";
    if (kind == DB_KIND_POSTGRESQL) {
      if (m_cluster == nullptr) {
        m_cluster = std::make_unique<testing::CPgTestCluster>();
        if (!m_cluster->Start(error)) return false;
      }
      const std::string name = m_cluster->CreateDatabase(error);
      if (name.empty()) return false;
      options.provider = "PostgreSQL";
      options.connectionString = m_cluster->ConnectionString(name);
    } else {
      options.provider = "SQLite";
      options.connectionString = m_dir + "/bench" + std::to_string(++m_files) + ".db";
    }
    std::ostringstream out, err;
    if (CreateVelmoraDatabase(options, out, err) != kDbToolOk) {
      *error = err.str();
      return false;
    }
    SetDbSettings({options.provider, options.connectionString});
    return true;
  }

 private:
  CBenchPlace() {
    char pattern[] = "/tmp/velmora-stats-bench-XXXXXX";
    m_dir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    setenv("VELMORA_ROOT", m_dir.c_str(), 1);
  }

  std::string m_dir;
  int m_files = 0;
  std::unique_ptr<testing::CPgTestCluster> m_cluster;
};

// Args: database kind (1 PostgreSQL, 2 SQLite), distinct.
void BM_FlushPageViews(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool distinct = state.range(1) != 0;
  std::string error;
  if (!CBenchPlace::Get().UseNewDatabase(kind, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CFixedClock clock(CDateTime::FromParts(2024, 3, 5, 0, 30, 0));
  SetClock(&clock);
  CPendingStatistics stats(CBenchPlace::Get().Dir());
  for (auto _ : state) {
    state.PauseTiming();
    clock.Advance(3600);
    for (int k = 0; k < kPageViews; ++k) stats.StatPageList().Append(Combination(k, distinct));
    state.ResumeTiming();
    stats.SaveStatPageList();
    if (stats.StatPageList().GetCount() != 0) {
      state.SkipWithError("the flush failed");
      break;
    }
  }
  SetClock(nullptr);
  state.counters["page_views"] = kPageViews;
}
BENCHMARK(BM_FlushPageViews)
    ->ArgsProduct({{DB_KIND_SQLITE, DB_KIND_POSTGRESQL}, {0, 1}})
    ->ArgNames({"kind", "distinct"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One append, timed alone, while another thread flushes without pause (arg:
// database kind; 0 for no flush at all, the baseline). The counters give the
// distribution of single appends, clock reading included.
void BM_AppendWhileFlushing(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  std::string error;
  if (kind != 0 && !CBenchPlace::Get().UseNewDatabase(kind, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CPendingStatistics stats(CBenchPlace::Get().Dir());
  for (int k = 0; k < kPageViews; ++k) stats.StatPageList().Append(Combination(k, false));
  std::atomic<bool> stop{false};
  std::atomic<int> flushes{0};
  std::thread flusher;
  if (kind != 0) {
    flusher = std::thread([&] {
      while (!stop) {
        stats.SaveStatPageList();
        ++flushes;
      }
    });
    while (stats.StatPageList().GetCount() >= static_cast<size_t>(kPageViews)) {
      std::this_thread::yield();  // the first flush has taken its items
    }
  }

  std::vector<int64_t> nanoseconds;
  nanoseconds.reserve(static_cast<size_t>(state.max_iterations));
  int k = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    stats.AddPageView(k % 100 + 1, k % 250 + 1, k % 125 + 1, k % kCombinations + 1);
    const auto end = std::chrono::steady_clock::now();
    nanoseconds.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    ++k;
  }
  stop = true;
  if (flusher.joinable()) flusher.join();

  std::sort(nanoseconds.begin(), nanoseconds.end());
  auto at = [&](double share) {
    return static_cast<double>(nanoseconds[static_cast<size_t>(share * (nanoseconds.size() - 1))]);
  };
  state.counters["p50_ns"] = at(0.5);
  state.counters["p99_ns"] = at(0.99);
  state.counters["p999_ns"] = at(0.999);
  state.counters["max_ns"] = static_cast<double>(nanoseconds.back());
  state.counters["flushes"] = flushes.load();
}
BENCHMARK(BM_AppendWhileFlushing)
    ->Arg(0)
    ->Arg(DB_KIND_SQLITE)
    ->Arg(DB_KIND_POSTGRESQL)
    ->ArgName("kind")
    ->Iterations(3000000)
    ->UseRealTime();

// The process's resident bytes now ("VmRSS") or at their highest since the
// last ResetPeakResident ("VmHWM").
int64_t ResidentBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;  // kB
  }
  return -1;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Args: appender threads, page views counted.
void BM_PendingCountMemory(benchmark::State& state) {
  const int kCounts = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(0));
  std::string error;
  if (!CBenchPlace::Get().UseNewDatabase(DB_KIND_SQLITE, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    CPendingStatistics stats(CBenchPlace::Get().Dir());
    const int64_t start = ResidentBytes("VmRSS");
    std::vector<std::thread> appenders;
    for (int t = 0; t < threads; ++t) {
      appenders.emplace_back([&, t] {
        for (int k = t; k < kCounts; k += threads) {
          stats.AddPageView(k % 100 + 1, k % 250 + 1, k % 125 + 1, k % kCombinations + 1);
        }
      });
    }
    for (std::thread& appender : appenders) appender.join();
    const int64_t pending = ResidentBytes("VmRSS");
    ResetPeakResident();
    stats.SaveStatPageList();
    const int64_t peak = ResidentBytes("VmHWM");
    const int64_t after = ResidentBytes("VmRSS");
    if (stats.StatPageList().GetCount() != 0) {
      state.SkipWithError("the flush failed");
      break;
    }
    state.counters["bytes_per_count"] = static_cast<double>(pending - start) / kCounts;
    state.counters["flush_peak_bytes_per_count"] = static_cast<double>(peak - start) / kCounts;
    state.counters["after_flush_MB"] = static_cast<double>(after - start) / (1 << 20);
    state.counters["start_MB"] = static_cast<double>(start) / (1 << 20);
  }
}
BENCHMARK(BM_PendingCountMemory)
    ->Args({4, 1000000})
    ->Args({4, 6000000})
    ->Args({4, 10000000})
    ->ArgNames({"threads", "counts"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
