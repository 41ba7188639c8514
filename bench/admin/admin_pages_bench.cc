// Server time of the administration's pages on a large site
// (large_inventory.h), for the Administrator and for a login with read
// rights on a few advertisers and one page subtree, on each provider.
// A page is one whole request through the extension's dispatch, answer
// included; nothing of the network or the browser is in the figure.
//
// Run by hand: build/bench/admin/admin_pages_bench
// (--benchmark_filter=SQLite or =PostgreSQL picks one provider). Setting up
// the site takes a while per provider: the inventory is written once. The
// PostgreSQL site lives on a throwaway cluster on this machine, reached over
// its Unix socket. After the runs the main prints the table of pages by
// provider and login.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "admin/administration.h"
#include "admin/core/request/login_sessions.h"
#include "admin/core/testing/admin_test_support.h"
#include "bench/admin/large_inventory.h"
#include "shared/db/sql_date.h"
#include "shared/log/clock.h"

namespace velmora {
namespace {

using admin_testing::CAdminTestRoot;
using admin_testing::CFakeRequest;

struct CLogin {
  const char* name;
  int32_t loginId;
  const char* cookie;
};

const CLogin kLogins[] = {
    {"Administrator", 0, "SessionId=bench-administrator"},
    {"Limited", bench::kLimitedLogin, "SessionId=bench-limited"},
};

// The first and the last page of each list, and a detail page of an object
// the limited login may see.
std::vector<std::string> Pages() {
  const auto last = [](int count) { return std::to_string(count - 49); };
  return {
      "Default",
      "Advertiser?Position=1",
      "Advertiser?Position=" + last(bench::kAdvertisers),
      "ModifyAdvertiser?AdId=1",
      "Order?Position=1",
      "Order?Position=" + last(bench::kOrders),
      "ModifyOrder?OrderId=1",
      "Campaign?Position=1",
      "Campaign?Position=" + last(bench::kCampaigns),
      "ModifyCampaign?CampId=1",
      "Banner?Position=1",
      "Banner?Position=" + last(bench::kBanners),
      "ModifyBanner?BannerId=1",
      "BannerWeight?Position=1",
      "BannerWeight?Position=" + last(bench::kCampaigns * bench::kWeightsPerCampaign),
      "ModifyBannerWeight?ObjectId=1&ObjectTypeId=2&BannerId=1",
      "PagePosition?Position=1",
      "ModifyPagePosition?PagePositionId=1",
      "Page?Position=1",
      "Page?Position=" + last(bench::kPages),
      "ModifyPage?PageId=" + std::to_string(bench::kLimitedTopPage),
      "PageCapacity?Position=1",
      "Zone?Position=1",
      "Zone?Position=" + last(bench::kZones),
      "ModifyZone?ZoneId=" + std::to_string((bench::kLimitedTopPage - 1) * bench::kPositions + 1),
      "User?Position=1",
      "User?Position=" + last(bench::kLogins),
      "Permission?Position=1",
      "Stat",
      "SelectObjectType?ObjectTypeId=5",
      "ShowAdvertiserStat?AdId=1",
  };
}

// The site of one provider and the administration on it, built on first use.
class CSite {
 public:
  explicit CSite(int dbKind) : m_clock(GetClock().Now()), m_root(dbKind) {
    SetClock(&m_clock);
    bench::WriteLargeSite(m_root);
    for (const CLogin& login : kLogins) {
      const std::string sessionId = std::string(login.cookie).substr(sizeof("SessionId=") - 1);
      m_root.Execute(
          "INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) "
          "VALUES (?, ?, ?)",
          {login.loginId, SessionKey(sessionId), CDbValue(m_clock.Now())});
    }
  }

  ~CSite() { SetClock(nullptr); }
  CSite(const CSite&) = delete;
  CSite& operator=(const CSite&) = delete;

  // One request; its answer's status line.
  std::string Get(const std::string& query, const char* cookie) {
    CFakeRequest request(query);
    request.variables["QUERY_STRING"] = query;
    request.variables["HTTP_COOKIE"] = cookie;
    m_administration.Extension().HttpExtensionProc(&request);
    m_lastBodySize = request.body.size();
    return request.status;
  }
  size_t LastBodySize() const { return m_lastBodySize; }

 private:
  CFixedClock m_clock;
  CAdminTestRoot m_root;
  CAdministration m_administration;
  size_t m_lastBodySize = 0;
};

CSite& Site(int dbKind) {
  static std::unique_ptr<CSite> sites[3];
  if (sites[dbKind] == nullptr) sites[dbKind] = std::make_unique<CSite>(dbKind);
  return *sites[dbKind];
}

void RunPage(benchmark::State& state, int dbKind, const std::string& page, const CLogin& login) {
  CSite& site = Site(dbKind);
  for (auto _ : state) {
    const std::string status = site.Get(page, login.cookie);
    if (status.rfind("200", 0) != 0) {
      state.SkipWithError(("answered " + status).c_str());
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(site.LastBodySize());
}

// Registers every page for every login and provider before main runs them.
const bool kPagesRegistered = [] {
  const struct {
    int kind;
    const char* name;
  } providers[] = {{DB_KIND_SQLITE, "SQLite"}, {DB_KIND_POSTGRESQL, "PostgreSQL"}};
  for (const auto& provider : providers) {
    for (const std::string& page : Pages()) {
      for (const CLogin& login : kLogins) {
        const std::string name =
            std::string(provider.name) + "/" + login.name + "/" + page;
        benchmark::RegisterBenchmark(name.c_str(), RunPage, provider.kind, page, login)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return true;
}();

}  // namespace
}  // namespace velmora
