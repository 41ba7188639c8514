/*
 * Registers every case once per provider and runs them all from one main. With the provider loop
 * outermost, all of SQLite's cases run before PostgreSQL's, so OneSiteAtATime builds each
 * provider's site just once.
 */
#include "bench/admin/provider_cases.h"

#include <stdlib.h>

#include "shared/db/sql_date.h"

namespace velmora::bench {

void RegisterOnEachProvider(const std::vector<std::pair<std::string, CProviderCase>>& cases) {
  for (const auto& [kind, provider] :
       {std::pair{DB_KIND_SQLITE, "SQLite"}, std::pair{DB_KIND_POSTGRESQL, "PostgreSQL"}}) {
    for (const auto& [name, run] : cases) {
      // provider + name gives names such as "SQLite/Reload/idle", and kind reaches the run as its
      // dbKind.
      benchmark::RegisterBenchmark((provider + name).c_str(), run, kind)
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

int RunProviderCases(int argc, char** argv) {
  // The test support finds the database scripts and templates here.
  setenv("VELMORA_SOURCE_DIR", VELMORA_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace velmora::bench
