// The log lines of one banner call as the service takes them with its log
// on: the call's trace line and its banner's line, as a line group. Into a
// temporary folder, on the process clock.
//
//   BM_BannerLines/background:1   under the background writer, as the
//                                 service runs: the request's thread only
//                                 takes the lines
//   BM_BannerLines/background:0   each line made and written at once, as
//                                 the programs without the writer do
//
// "Time" and "CPU" are the calling threads'; process_us is the CPU of the
// whole process per call, the writer's thread and the final write
// included, so moving the work off the request's thread shows apart from
// saving it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shared/log/background_log_writer.h"
#include "shared/log/log_line_group.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

double ProcessCpuMicroseconds() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const auto micros = [](const timeval& t) { return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec); };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// The lines RpcGetBanner takes for a served banner.
void TakeBannerLines(long viewedToday) {
  CLogLineGroup callLines;
  const char* const traceLine = "Remote Procedure Call: RpcGetBanner()\r\n";
  WriteLogLater(LOG_TRACE, [traceLine](CLogText& text) { text.Append(traceLine); });
  WriteLogLater(LOG_TRACE, [viewedToday](CLogText& text) {
    text.Format("lZoneId = %ld, lCampId = %ld, lOrderId = %ld, m_lBannerId = %ld\r\n"
                "lBannerTypeId = %ld\r\nm_lViewedToday = %ld\r\n",
                1L, 2L, 3L, 4L, 1L, viewedToday);
  });
}

std::string g_folder;
std::unique_ptr<CBackgroundLogWriter> g_writer;
double g_cpuAtStart = 0;

void BM_BannerLines(benchmark::State& state) {
  if (state.thread_index() == 0) {
    char pattern[] = "/tmp/velmora_log_bench_XXXXXX";
    g_folder = mkdtemp(pattern);
    SetLogDir(g_folder);
    SetLogEnabled(true);
    if (state.range(0) != 0) g_writer = std::make_unique<CBackgroundLogWriter>();
    g_cpuAtStart = ProcessCpuMicroseconds();
  }
  long calls = 0;
  for (auto _ : state) TakeBannerLines(++calls);
  if (state.thread_index() == 0) {
    if (g_writer) g_writer->Stop();
    g_writer.reset();
    const double totalCalls = static_cast<double>(state.iterations()) * state.threads();
    state.counters["process_us"] = (ProcessCpuMicroseconds() - g_cpuAtStart) / totalCalls;
    SetLogEnabled(false);
    SetLogDir("");
    std::filesystem::remove_all(g_folder);
  }
}
BENCHMARK(BM_BannerLines)->ArgName("background")->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
