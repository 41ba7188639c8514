// The cases of the benchmarks that run on each provider's large site:
// registered provider by provider, so that the cases of one provider run
// together on one site (OneSiteAtATime), and run by one main.
#ifndef VELMORA_BENCH_ADMIN_PROVIDER_CASES_H_
#define VELMORA_BENCH_ADMIN_PROVIDER_CASES_H_

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora::bench {

// A case: its run on the site of one provider's kind.
using CProviderCase = void (*)(benchmark::State& state, int dbKind);

// Registers every case of `cases` (its name, as "/Group/case", and its
// run) for SQLite, then for PostgreSQL, as "<provider><name>", each run
// once and timed by the wall clock in milliseconds.
void RegisterOnEachProvider(const std::vector<std::pair<std::string, CProviderCase>>& cases);

// One site at a time, as each holds a whole model: the site `S` of
// `dbKind`, made by `S(dbKind)` on first use; the one before is dropped.
template <typename S>
S& OneSiteAtATime(int dbKind) {
  static std::unique_ptr<S> site;
  static int siteKind = -1;
  if (siteKind != dbKind) {
    site.reset();
    site = std::make_unique<S>(dbKind);
    siteKind = dbKind;
  }
  return *site;
}

// The main of such a benchmark, once its cases are registered.
int RunProviderCases(int argc, char** argv);

}  // namespace velmora::bench

#endif  // VELMORA_BENCH_ADMIN_PROVIDER_CASES_H_
