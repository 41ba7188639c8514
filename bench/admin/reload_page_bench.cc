// The administration's "Reload server data" on the large site
// (large_inventory.h), end to end, on each provider: the velmora program and
// webhost with libadmin.so and libtessik.so in a machine root holding the
// site, the page asked for as a browser would (libcurl) with the default
// deadline of the service calls, and beside it the yardstick of the
// service's part of it.
//
//   <provider>/Read/yardsticks      the rows the service's load reads, read
//                                   by the database's own client
//                                   (table_read_yardstick.h)
//   <provider>/ReloadPage/idle      ReInitAllData with nothing else running
//   <provider>/ReloadPage/banners64 the same while wrk asks webhost for
//                                   banners on 64 connections (2 threads),
//                                   from a few seconds before the page to
//                                   its end
//
// Reported: page_s (from the request to the page's end), finished (1 when
// the page says "successfully finished", 0 otherwise: the page's last
// progress line is printed), tables_s, results_s and their rows for the
// yardsticks, and banners_per_s for wrk's rate beside the loaded reload.
//
// Run by hand, in a release tree with tests; setting up the site takes a
// few minutes per provider:
//   cmake --build build-bench --target reload_page_bench admin tessik webhost velmora
//   build-bench/bench/admin/reload_page_bench [--benchmark_filter=SQLite]
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin/core/request/login_sessions.h"
#include "admin/core/testing/admin_test_support.h"
#include "bench/admin/large_inventory.h"
#include "bench/admin/provider_cases.h"
#include "bench/admin/table_read_yardstick.h"
#include "shared/log/date_time.h"
#include "tests/support/extension_test_support.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using admin_testing::CAdminTestRoot;
using testing_support::CWebHostChild;
using testing_support::HttpGet;

const std::vector<std::string> kAdminPage = {"Cookie: SessionId=bench-admin", "Sec-Fetch-Site: same-origin"};
constexpr const char* kBannerRequest = "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html";
constexpr int kWarmUpSeconds = 3;

// The site of one provider with velmora and webhost running on it.
class CRunningSite {
 public:
  explicit CRunningSite(int dbKind) : m_root(dbKind) {
    bench::WriteLargeSite(m_root);
    m_root.Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (0, ?, ?)",
                   {SessionKey("bench-admin"), CDbValue(GetNow())});
    fs::create_directories(m_root.Root() + "/lib");
    fs::create_symlink(ADMIN_LIBRARY_PATH, m_root.Root() + "/lib/libadmin.so");
    fs::create_symlink(TESSIK_PATH, m_root.Root() + "/lib/libtessik.so");
    const std::string out = m_root.Root() + "/log/velmora.out";
    if (WaitForExit(Spawn({VELMORA_BIN, "-RegServer"}, out, out, true)) != 0) std::abort();
    m_velmora = Spawn({VELMORA_BIN}, out, out, true);
    if (m_velmora <= 0) std::abort();
    m_webhost = std::make_unique<CWebHostChild>(m_root.WebDir());
    m_port = m_webhost->WaitForPort();
    // Banners come once the service has loaded the site.
    const bool served = WaitUntil(
        [this] { return HttpGet(Address(kBannerRequest)).body.find("Banner ") != std::string::npos; },
        std::chrono::seconds(900));
    if (m_port == 0 || !served) std::abort();
  }
  ~CRunningSite() {
    m_webhost->Stop();
    kill(m_velmora, SIGTERM);  // started, or the constructor stopped the program
    waitpid(m_velmora, nullptr, 0);
  }

  std::string Address(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery;
  }
  const CAdminTestRoot& Root() const { return m_root; }

 private:
  CAdminTestRoot m_root;
  pid_t m_velmora = -1;
  std::unique_ptr<CWebHostChild> m_webhost;
  uint16_t m_port = 0;
};

CRunningSite& Site(int dbKind) { return bench::OneSiteAtATime<CRunningSite>(dbKind); }

// The whole page at `url`, however long it takes to end.
std::string FetchPage(const std::string& url, const std::vector<std::string>& headers) {
  std::string page;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, testing_support::kBrowserAgent);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
  curl_easy_perform(curl);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return page;
}

// The full name of `program` along PATH; empty when it is nowhere. A child
// is started by its full name: a pid of -1 from a start that failed must
// never reach kill(), which would signal every process there is.
std::string FindOnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= folders.size()) {
    const size_t end = std::min(folders.find(':', begin), folders.size());
    const std::string candidate = folders.substr(begin, end - begin) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return {};
}

// The reload page, timed; its outcome in the counters.
void AskForReload(benchmark::State& state, CRunningSite& site) {
  const auto start = std::chrono::steady_clock::now();
  const std::string page = FetchPage(site.Address("/admin.dll?ReInitAllData"), kAdminPage);
  state.counters["page_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool finished = page.find("successfully finished") != std::string::npos;
  state.counters["finished"] = finished ? 1 : 0;
  if (!finished) {
    const size_t end = page.rfind("<br>");
    const size_t line = page.rfind("<br>", end == std::string::npos ? end : end - 1);
    std::fprintf(stderr, "the reload page ended: %s\n",
                 line == std::string::npos ? page.c_str() : page.substr(line).c_str());
  }
}

// Both yardsticks (table_read_yardstick.h), one after the other.
void BM_ReadTables(benchmark::State& state, int dbKind) {
  auto& site = Site(dbKind);
  for (auto _ : state) bench::CountYardsticks(state, site.Root().Provider(), site.Root().ConnectionString());
}

void BM_ReloadPageIdle(benchmark::State& state, int dbKind) {
  CRunningSite& site = Site(dbKind);
  for (auto _ : state) AskForReload(state, site);
}

void BM_ReloadPageBesideBanners(benchmark::State& state, int dbKind) {
  CRunningSite& site = Site(dbKind);
  for (auto _ : state) {
    // wrk runs well past the page's end and is stopped there.
    const std::string wrkPath = FindOnPath("wrk");
    const std::string report = site.Root().Root() + "/log/wrk.out";
    const pid_t wrk = wrkPath.empty() ? -1 : Spawn({wrkPath, "-t2", "-c64", "-d600s", site.Address(kBannerRequest)},
                                                    report, report);
    if (wrk <= 0) {
      state.SkipWithError("wrk cannot be started");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
    const auto start = std::chrono::steady_clock::now();
    AskForReload(state, site);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(wrk, SIGINT);  // wrk prints its summary on SIGINT
    WaitForExit(wrk);
    const std::string summary = ReadFile(report);
    const size_t requests = summary.find(" requests in ");
    if (requests != std::string::npos) {
      const size_t begin = summary.rfind('\n', requests) + 1;
      state.counters["banners_per_s"] =
          std::stod(summary.substr(begin, requests - begin)) / (seconds + kWarmUpSeconds);
    }
  }
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  velmora::bench::RegisterOnEachProvider({{"/Read/yardsticks", velmora::BM_ReadTables},
                                          {"/ReloadPage/idle", velmora::BM_ReloadPageIdle},
                                          {"/ReloadPage/banners64", velmora::BM_ReloadPageBesideBanners}});
  return velmora::bench::RunProviderCases(argc, argv);
}
