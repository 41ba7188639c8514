// Round trips through the whole RPC path (stub, pooled local-socket
// connection, the server's connection thread, call slot, dispatcher,
// handler) from 1 to 64 client threads, and the frame codec on its own.
//
// Reported per run: items_per_second (calls per second over all threads),
// p50_us / p99_us / max_us, each thread's latency percentile or slowest
// call averaged over the threads, and n_over_1ms, the calls per thread that
// took over a millisecond. The handler does no work, so this is the cost
// of the run time. BM_RpcGetBannerOneAtATime runs the banner routine under
// one lock, as the service's banner routines do, to show what that lock
// costs when calls meet in it.
//
// The run time aims at a p50 under 30 us for one client and, with 16
// clients, at least 4 times the calls per second of one. Figures vary with
// the machine's load: compare runs made back to back.
//
// BM_RpcGetBannerBatches sends banner requests in batches on one
// connection, as a loop of the web host sends the requests of one turn in
// one write, and reads their answers: the cost per call of a batch of 1, 4
// and 16 (the answers of a batch leave the server in one write).
//
// BM_ServiceGetBanner calls a running service instead (found through
// VELMORA_ROOT, as every client finds it) and is skipped unless
// VELMORA_BENCH_SERVICE_PID names that service's process: it reports the
// service's CPU time and context switches per banner (service_cpu_us and
// service_cs, from /proc); its run of 5000 iterations serves to count
// system calls. bench/rpc/run_service.sh starts a service on the demo
// database and runs it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rpc/rpc_binding.h"
#include "platform/rpc/rpc_client_connection.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_socket_wait.h"
#include "shared/rpc/velmora_rpc_server.h"
#include "shared/rpc/velmora_rpc_stubs.h"

namespace velmora {
namespace {

// Every routine answers 0 at once.
class CIdleHandler : public IVelmoraRpcHandler {
 public:
#define VELMORA_RPC_UNNAMED_PARAM(kind, name) ::velmora::rpc_param::kind::Arg
#define VELMORA_RPC_IDLE_METHOD(opnum, name, ...) \
  int32_t name(VELMORA_RPC_FOR_EACH(VELMORA_RPC_UNNAMED_PARAM, __VA_ARGS__)) override { return 0; }
  VELMORA_RPC_PROCEDURES(VELMORA_RPC_IDLE_METHOD)
#undef VELMORA_RPC_IDLE_METHOD
#undef VELMORA_RPC_UNNAMED_PARAM
};

// RpcGetBanner answers with fixed texts of a typical size; while
// `oneAtATime` is set, under one lock.
class CFixedBannerHandler : public CIdleHandler {
 public:
  std::atomic<bool> oneAtATime{false};

  int32_t RpcGetBanner(RpcString* bstrCookie, int32_t, int32_t, int32_t lContextTypes,
                       int32_t* plBannerTypeId, RpcString* pbstrImage, RpcString* pbstrRedir,
                       RpcString* pbstrHtml) override {
    std::unique_lock<std::mutex> lock(m_bannerLock, std::defer_lock);
    if (oneAtATime) lock.lock();
    *bstrCookie = "";
    *plBannerTypeId = 2;
    if (lContextTypes & 1) *pbstrHtml = std::string(400, 'h');
    if (lContextTypes & 2) *pbstrImage = std::string(120, 'i');
    if (lContextTypes & 4) *pbstrRedir = std::string(160, 'r');
    return 0;
  }

 private:
  std::mutex m_bannerLock;
};

// One server for the whole run, in a machine root of its own.
struct BenchService {
  BenchService() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rpc_bench.XXXXXX").string();
    root = mkdtemp(pattern.data());
    setenv("VELMORA_ROOT", root.c_str(), 1);
    server = std::make_unique<CVelmoraRpcServer>(&handler, [](const std::string&) {});
    if (server->RpcServerStartup() != 0) std::abort();
  }
  ~BenchService() {
    server.reset();
    std::filesystem::remove_all(root);
  }
  std::string root;
  CFixedBannerHandler handler;
  std::unique_ptr<CVelmoraRpcServer> server;
};

BenchService& Service() {
  static BenchService service;
  return service;
}

template <typename Call>
void RunRoundTrips(benchmark::State& state, Call call, bool ownService = true) {
  if (ownService) Service();
  std::vector<double> latencies;
  latencies.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (call() != 0) {
      state.SkipWithError("call failed");
      break;
    }
    latencies.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](double p) { return latencies[static_cast<size_t>(p * (latencies.size() - 1))]; };
  state.counters["p50_us"] = benchmark::Counter(percentile(0.50), benchmark::Counter::kAvgThreads);
  state.counters["p99_us"] = benchmark::Counter(percentile(0.99), benchmark::Counter::kAvgThreads);
  // The tail the percentiles hide: the slowest call, and how many took over 1 ms.
  const auto overOneMs = latencies.end() - std::lower_bound(latencies.begin(), latencies.end(), 1000.0);
  state.counters["max_us"] = benchmark::Counter(latencies.back(), benchmark::Counter::kAvgThreads);
  state.counters["n_over_1ms"] =
      benchmark::Counter(static_cast<double>(overOneMs), benchmark::Counter::kAvgThreads);
}

void BM_RpcServerTest(benchmark::State& state) {
  RunRoundTrips(state, [] { return RpcServerTest(); });
}
BENCHMARK(BM_RpcServerTest)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();

void GetBannerRoundTrips(benchmark::State& state, bool oneAtATime) {
  Service().handler.oneAtATime = oneAtATime;
  RpcString cookie, image, redir, html;
  int32_t bannerType = 0;
  RunRoundTrips(state, [&] {
    cookie = "visitor=1234567890; qv_12=3";
    return RpcGetBanner(&cookie, 10, 2, 7, &bannerType, &image, &redir, &html);
  });
}

void BM_RpcGetBanner(benchmark::State& state) { GetBannerRoundTrips(state, false); }
BENCHMARK(BM_RpcGetBanner)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();

void BM_RpcGetBannerOneAtATime(benchmark::State& state) { GetBannerRoundTrips(state, true); }
BENCHMARK(BM_RpcGetBannerOneAtATime)->Threads(1)->Threads(16)->UseRealTime();

// Waits in poll, as the web host's loop waits in epoll.
class CPollWaiter : public CRpcSocketWaiter {
 public:
  bool Wait(int fd, bool forWriting) override {
    if (!forWriting) return WaitForInput(fd, std::chrono::seconds(10));
    return true;
  }
};

void BM_RpcGetBannerBatches(benchmark::State& state) {
  Service();
  CPollWaiter waiter;
  CRpcClientConnection connection;
  if (connection.Open(CRpcEndpoint{LocalBinding("Velmora"), {}}, "", waiter) != kRpcOk) {
    state.SkipWithError("no connection");
    return;
  }
  using Proc = rpc_proc::RpcGetBanner;
  RpcString cookie = "visitor=1234567890; qv_12=3", image, redir, html;
  int32_t bannerType = 0;
  const std::string request =
      rpc_codec::EncodeRequest<Proc>(rpc_codec::Args<Proc>(&cookie, 10, 2, 1, &bannerType, &image, &redir, &html));
  const auto batch = static_cast<uint32_t>(state.range(0));
  std::string frames;
  for (uint32_t call = 1; call <= batch; ++call) {
    AppendRequestFrame(kVelmoraRpcVersion, Proc::kOpnum, call, request, std::nullopt, RpcClock::now(), &frames);
  }
  const int fd = connection.NativeHandle();
  std::string in(1 << 16, '\0');
  for (auto _ : state) {
    if (::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frames.size())) {
      state.SkipWithError("send failed");
      break;
    }
    // Every answer of the batch, read as the loop reads: what has come.
    uint32_t answered = 0;
    size_t held = 0;
    while (answered < batch) {
      if (!waiter.Wait(fd, false)) break;
      const ssize_t got = ::recv(fd, in.data() + held, in.size() - held, 0);
      if (got <= 0) break;
      held += static_cast<size_t>(got);
      size_t used = 0;
      RpcFrameHeader header;
      while (held - used >= kRpcFrameHeaderBytes &&
             DecodeFrameHeader(reinterpret_cast<const uint8_t*>(in.data() + used), kRpcMaxPayloadBytes, &header) ==
                 RpcFrameError::kNone &&
             held - used - kRpcFrameHeaderBytes >= header.payloadBytes) {
        used += kRpcFrameHeaderBytes + header.payloadBytes;
        ++answered;
      }
      in.erase(0, used);
      in.resize(1 << 16);
      held -= used;
    }
    if (answered < batch) {
      state.SkipWithError("answers missing");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_RpcGetBannerBatches)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

// The CPU time a process has used so far (user and system), in
// microseconds; -1 when unknown.
double ProcessCpuMicros(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Fields 3 to 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13 && fields >> field; ++i) {
  }
  double utime = 0, stime = 0;
  if (!(fields >> utime >> stime)) return -1;
  return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The context switches of a process's threads so far (voluntary and not);
// those of threads that have ended are not counted.
double ProcessContextSwitches(const std::string& pid) {
  double switches = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        switches += std::stod(line.substr(line.find(':') + 1));
      }
    }
  }
  return switches;
}

void BM_ServiceGetBanner(benchmark::State& state) {
  const char* pid = std::getenv("VELMORA_BENCH_SERVICE_PID");
  if (pid == nullptr) {
    state.SkipWithError("VELMORA_BENCH_SERVICE_PID is not set");
    return;
  }
  RpcString cookie, image, redir, html;
  int32_t bannerType = 0;
  const double cpuBefore = state.thread_index() == 0 ? ProcessCpuMicros(pid) : 0;
  const double switchesBefore = state.thread_index() == 0 ? ProcessContextSwitches(pid) : 0;
  RunRoundTrips(state, [&] {
    cookie = "visitor=1234567890; qv_12=3";
    return RpcGetBanner(&cookie, 1, 1, 1, &bannerType, &image, &redir, &html);
  }, false);
  if (state.thread_index() == 0) {
    // Thread 0 reads the service's CPU before and after the run (every
    // thread starts and ends the loop together); the counter is divided by
    // the calls of all threads.
    state.counters["service_cpu_us"] =
        benchmark::Counter(ProcessCpuMicros(pid) - cpuBefore, benchmark::Counter::kAvgIterations);
    state.counters["service_cs"] = benchmark::Counter(ProcessContextSwitches(pid) - switchesBefore,
                                                      benchmark::Counter::kAvgIterations);
  }
}
BENCHMARK(BM_ServiceGetBanner)->Threads(1)->Threads(16)->Threads(64)->UseRealTime();
// A fixed number of banners, for counting the service's system calls.
BENCHMARK(BM_ServiceGetBanner)->Iterations(5000)->UseRealTime();

// The codec alone: a frame header, and a banner request encoded and decoded.
void BM_DecodeFrameHeader(benchmark::State& state) {
  const RpcFrameHeaderBytes bytes = EncodeFrameHeader({1, 2, RpcFrameType::kRequest, 2, 77, 120});
  RpcFrameHeader header;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeFrameHeader(bytes.data(), kRpcMaxPayloadBytes, &header));
    benchmark::DoNotOptimize(header);
  }
}
BENCHMARK(BM_DecodeFrameHeader);

void BM_GetBannerRequestCodec(benchmark::State& state) {
  using Proc = rpc_proc::RpcGetBanner;
  RpcString cookie = "visitor=1234567890; qv_12=3", image, redir, html;
  int32_t bannerType = 0;
  const rpc_codec::Args<Proc> args(&cookie, 10, 2, 7, &bannerType, &image, &redir, &html);
  rpc_codec::Values<Proc> values;
  for (auto _ : state) {
    const std::string request = rpc_codec::EncodeRequest<Proc>(args);
    benchmark::DoNotOptimize(rpc_codec::DecodeRequest<Proc>(request, &values));
  }
}
BENCHMARK(BM_GetBannerRequestCodec);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
