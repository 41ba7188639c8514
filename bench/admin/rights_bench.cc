// Time of one rights question on a site of 10 000 pages in a tree 10 levels
// deep: every administration page asks several of them (the header's menu,
// the list or form it shows), and each reads the database afresh.
//
// The tree has 1 000 pages per level; a page below the top level hangs under
// a page of the level above chosen by a fixed formula, so some pages have no
// child and others several. Each page of the lowest level has a zone. The
// login evaluated holds read rights on every 97th page.
//
// Cases (argument: 2 SQLite, 1 PostgreSQL on a throwaway cluster):
//   PageRights/deepest  GetObjectRights of a page of the lowest level: its
//                       master chain of 10 pages
//   ZoneRights/deepest  GetObjectRights of a zone there: the zone's page,
//                       then the same chain
//   PageRights/top      GetObjectRights of a top-level page
//   AnythingOnPages     GetRightsOrBelow(-1, page): the header's question,
//                       one row lookup per page of the site
#include <benchmark/benchmark.h>

#include <memory>

#include "admin/core/extension/admin_extension.h"
#include "admin/core/frame/command_frame.h"
#include "admin/core/testing/admin_test_support.h"
#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

constexpr int kLevels = 10;
constexpr int kPagesPerLevel = 1000;
constexpr int32_t kLogin = 100;
constexpr int32_t kDeepestPage = (kLevels - 1) * kPagesPerLevel + 500 + 1;
constexpr int32_t kTopPage = 500 + 1;

// The site and a running command on it, built once per provider.
class CSite {
 public:
  explicit CSite(int dbKind) : m_root(dbKind), m_request("", 1) {
    // Page i + 1 is on level i / 1000; below the top its master is on the
    // level above.
    m_root.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
        "INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name) "
        "SELECT i + 1, CASE WHEN i < 1000 THEN NULL "
        "ELSE (i / 1000 - 1) * 1000 + ((i % 1000) * (i % 1000)) % 997 + 1 END, "
        "15, 'p' || i, 'Page ' || i FROM n");
    m_root.Execute(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active) SELECT page_id, page_id, 1, 'z' || page_id, 'Zone ' || page_id, "
        "0 "
        "FROM pages WHERE page_id > 9000");
    m_root.Execute(
        "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, "
        "perm_binary) "
        "SELECT ?, 4, page_id, 6, 16 FROM pages WHERE page_id % 97 = 0",
        {kLogin});
    m_extension = std::make_unique<CAdminExtension>();
    m_context = std::make_unique<CHttpServerContext>(&m_request);
    m_scope = std::make_unique<CRequestScope>(m_extension->Contexts(), m_context.get());
  }

  CRights& Rights() { return m_extension->Rights(); }
  // The command's request with its context, as the runner hands them on.
  CAdminRequest Request() { return {m_context.get(), m_scope->Context()}; }

 private:
  admin_testing::CAdminTestRoot m_root;
  admin_testing::CFakeRequest m_request;
  std::unique_ptr<CAdminExtension> m_extension;
  std::unique_ptr<CHttpServerContext> m_context;
  std::unique_ptr<CRequestScope> m_scope;
};

CSite& Site(int dbKind) {
  static std::unique_ptr<CSite> sites[3];
  if (sites[dbKind] == nullptr) sites[dbKind] = std::make_unique<CSite>(dbKind);
  return *sites[dbKind];
}

void RunObjectRights(benchmark::State& state, int32_t objectId, uint8_t objectType) {
  CSite& site = Site(static_cast<int>(state.range(0)));
  const uint8_t permType = objectType == qvObjectTypePage ? PERM_TYPE_PAGES : 0;
  const CAdminRequest request = site.Request();
  int32_t rights = 0;
  for (auto _ : state) {
    rights = site.Rights().GetObjectRights(request, kLogin, objectId, objectType, permType);
    benchmark::DoNotOptimize(rights);
  }
  state.counters["rights"] = rights;
}

void BM_PageRightsDeepest(benchmark::State& state) {
  RunObjectRights(state, kDeepestPage, qvObjectTypePage);
}
void BM_ZoneRightsDeepest(benchmark::State& state) {
  RunObjectRights(state, kDeepestPage, qvObjectTypeZone);
}
void BM_PageRightsTop(benchmark::State& state) {
  RunObjectRights(state, kTopPage, qvObjectTypePage);
}

void BM_AnythingOnPages(benchmark::State& state) {
  CSite& site = Site(static_cast<int>(state.range(0)));
  const CAdminRequest request = site.Request();
  int32_t rights = 0;
  for (auto _ : state) {
    rights = site.Rights().GetRightsOrBelow(request, kLogin, -1, qvObjectTypePage, PERM_TYPE_PAGES);
    benchmark::DoNotOptimize(rights);
  }
  state.counters["rights"] = rights;
}

const auto kProviders = {int64_t{DB_KIND_SQLITE}, int64_t{DB_KIND_POSTGRESQL}};

BENCHMARK(BM_PageRightsDeepest)->ArgsProduct({kProviders})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoneRightsDeepest)->ArgsProduct({kProviders})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageRightsTop)->ArgsProduct({kProviders})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnythingOnPages)->ArgsProduct({kProviders})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
