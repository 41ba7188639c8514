// The main of the administration's benchmarks: each registers its cases
// (BENCHMARK or a static registrar), this runs them.
//
// Cases named "<provider>/<login>/<page>" (the page benchmark) are also
// gathered into one table after the runs: a row per page, a column per
// provider and login, the mean time of a request in milliseconds: wall
// time, with the CPU time of the benchmark's process in brackets (on a
// loaded machine the wall time waits for cores; CPU is the figure to read).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

class CPageTableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const size_t first = name.find('/');
      const size_t second = first == std::string::npos ? first : name.find('/', first + 1);
      if (second == std::string::npos) continue;
      const std::string column = name.substr(0, second);
      const std::string row = name.substr(second + 1);
      if (m_rows.emplace(row, m_rowOrder.size()).second) m_rowOrder.push_back(row);
      if (m_columns.emplace(column, m_columnOrder.size()).second) m_columnOrder.push_back(column);
      m_cells[{row, column}] = run.error_occurred ? "error" : Millis(run);
    }
  }

  void PrintTable() const {
    if (m_cells.empty()) return;
    size_t rowWidth = 4;
    for (const std::string& row : m_rowOrder) rowWidth = std::max(rowWidth, row.size());
    std::printf("\n%-*s", static_cast<int>(rowWidth), "page");
    for (const std::string& column : m_columnOrder) std::printf(" | %s", column.c_str());
    std::printf("\n");
    for (const std::string& row : m_rowOrder) {
      std::printf("%-*s", static_cast<int>(rowWidth), row.c_str());
      for (const std::string& column : m_columnOrder) {
        const auto cell = m_cells.find({row, column});
        std::printf(" | %*s", static_cast<int>(column.size()),
                    cell == m_cells.end() ? "-" : cell->second.c_str());
      }
      std::printf("\n");
    }
  }

 private:
  static std::string Millis(const Run& run) {
    // The adjusted time is in the run's unit; the multiplier turns seconds into it.
    const double multiplier = benchmark::GetTimeUnitMultiplier(run.time_unit);
    const double wall = run.GetAdjustedRealTime() / multiplier * 1000.0;
    const double cpu = run.GetAdjustedCPUTime() / multiplier * 1000.0;
    char text[48];
    std::snprintf(text, sizeof text, "%.1f (%.1f)", wall, cpu);
    return text;
  }

  std::map<std::string, size_t> m_rows;
  std::map<std::string, size_t> m_columns;
  std::vector<std::string> m_rowOrder;
  std::vector<std::string> m_columnOrder;
  std::map<std::pair<std::string, std::string>, std::string> m_cells;
};

}  // namespace

int main(int argc, char** argv) {
  // The test support finds the database scripts and templates here.
  setenv("VELMORA_SOURCE_DIR", VELMORA_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CPageTableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
