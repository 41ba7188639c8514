// The import run as an operator starts it, statistics included: an old
// database file with the sample inventory plus 10,000 campaigns (each with
// its campaign_zones row) and 100,000 rows of daily statistics, imported into
// a new database file of the current schema. The target is made anew for
// every iteration, outside the timing. Target: under 10 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "shared/log/log_writer.h"
#include "tools/import/import_run.h"
#include "tools/import/import_database_test_support.h"

namespace velmora {
namespace {

constexpr int kCampaigns = 10000;
constexpr int kStatRows = 100000;

// Picks the two files, confirms, asks for the statistics; shows nothing.
class CBenchUi : public IImportUi {
 public:
  CBenchUi(std::string source, std::string target)
      : m_source(std::move(source)), m_target(std::move(target)) {}
  bool ChooseFile(const CFileDialogRequest& request, std::string* path) override {
    *path = request.role == CFileDialogRequest::Role::kSource ? m_source : m_target;
    return true;
  }
  CMessageAnswer ShowMessage(const CMessageRequest& request) override {
    return request.buttons == CMessageButtons::kOk ? CMessageAnswer::kOk : CMessageAnswer::kYes;
  }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void SetStatusText(const std::string&) override {}

 private:
  std::string m_source;
  std::string m_target;
};

void BM_ImportCampaignsAndStatistics(benchmark::State& state) {
  char pattern[] = "/tmp/velmora-import-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const std::string dir = pattern;
  setenv("VELMORA_ROOT", dir.c_str(), 1);
  const std::string oldPath = dir + "/old.db";
  std::string error;
  if (!CreateOldDatabaseFile(oldPath, true, &error) ||
      !AddBulkRows(oldPath, kCampaigns, kStatRows, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CRegistry registry = CRegistry::ForMachineRoot();
  int run = 0;
  bool allCopied = true;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string newPath = dir + "/new" + std::to_string(++run) + ".db";
    if (!CreateCurrentDatabaseFile(newPath, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    CBenchUi ui(oldPath, newPath);
    state.ResumeTiming();
    const CImportOutcome outcome = CImportWizard(&ui, &registry).OnImportWizard();
    allCopied &= outcome.failedTables.empty();
  }
  if (!allCopied) state.SkipWithError("a table was not imported; see the log");
  state.counters["campaigns"] = kCampaigns;
  state.counters["stat_rows"] = kStatRows;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_ImportCampaignsAndStatistics)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
