// The main of the administration's benchmarks: each registers its cases
// (BENCHMARK or a static registrar), this runs them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  // The test support finds the database scripts and templates here.
  setenv("VELMORA_SOURCE_DIR", VELMORA_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
