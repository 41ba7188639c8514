// The reload of the service's data end to end: webhost loading the built
// libadmin.so and libtessik.so in a machine root with the demo database,
// libcurl as the browser. With the real velmora program, an edit made in the
// database reaches Tessik's answers only after ReInitAllData, and a stopped
// service is reported. With an RPC server in this process that holds the
// reload, the progress is seen in the browser before the reload ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "admin/core/testing/command_test_support.h"
#include "db/tool/db_create.h"
#include "platform/web/site_config.h"
#include "shared/log/log_writer.h"
#include "shared/rpc/velmora_rpc_stubs.h"
#include "tests/support/extension_test_support.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using admin_testing::CAdminTestRoot;
using admin_testing::CRowSet;
using admin_testing::ReadRowPairs;
using admin_testing::SourceDir;
using testing_support::CHttpAnswer;
using testing_support::CWebHostChild;
using testing_support::HttpGet;

// The Administrator's session, on a page of the administration (its writes
// by GET run only from there).
const std::vector<std::string> kAdminPage = {"Cookie: SessionId=e2e-admin", "Sec-Fetch-Site: same-origin"};
// db/common/demo.sql: zone 7 takes only campaign 7, whose only banner of
// the zone's size is banner 1.
constexpr const char* kZoneBannerRequest = "/tessik.dll?GetBannerEx?ZoneCodeName=sports_results_top_banner";
// The line of a reload whose test call had no answer.
constexpr const char* kNotAnswering =
    " The ad server does not answer (it is stopped, or busy with another reload): it was not asked to reload "
    "its "
    "data.";

// The demo's derived rows as the reload builds them (db/common/demo.sql).
const CRowSet kDemoPagesTree = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {3, 3}, {1, 3}, {4, 4}, {3, 4}, {1, 4}};
const CRowSet kDemoCampaignZones = {{1, 1}, {1, 4}, {1, 6}, {2, 3},   {3, 4},   {4, 2},   {5, 5},
                                    {6, 1}, {6, 4}, {6, 6}, {7, 7}, {21, 21}, {22, 22}, {23, 22},
                                    {24, 3}, {24, 5}};

// A browser's keep-alive connection. Its requests are all served by the
// one I/O loop of webhost that took the connection, and so reach the service
// on that loop's one connection, in order.
class CBrowserConnection {
 public:
  // `headers` go with every request ("Cookie: a=1").
  explicit CBrowserConnection(uint16_t port, const std::vector<std::string>& headers = {})
      : m_base("http://127.0.0.1:" + std::to_string(port)) {
    for (const std::string& line : headers) m_headers = curl_slist_append(m_headers, line.c_str());
  }
  ~CBrowserConnection() {
    curl_slist_free_all(m_headers);
    curl_easy_cleanup(m_curl);
  }
  CBrowserConnection(const CBrowserConnection&) = delete;
  CBrowserConnection& operator=(const CBrowserConnection&) = delete;

  // The page at `pathAndQuery` into *page, read as it comes: `seen` runs
  // with the page so far after each piece. CURLE_OK once it ended.
  CURLcode Get(const std::string& pathAndQuery, std::string* page,
               const std::function<void(const std::string& sofar)>& seen = {}) {
    struct CReader {
      std::string* page;
      const std::function<void(const std::string&)>* seen;
    } reader{page, &seen};
    const std::string url = m_base + pathAndQuery;
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_curl, CURLOPT_USERAGENT, testing_support::kBrowserAgent);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(m_curl, CURLOPT_PROXY, "");
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &reader);
    curl_easy_setopt(
        m_curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
          auto* r = static_cast<CReader*>(out);
          r->page->append(data, size * count);
          if (*r->seen) (*r->seen)(*r->page);
          return size * count;
        });
    return curl_easy_perform(m_curl);
  }

 private:
  const std::string m_base;
  curl_slist* m_headers = nullptr;
  CURL* m_curl = curl_easy_init();
};

// A machine root with the demo inventory, the Administrator's session, the
// two extensions in lib/ and webhost on web/.
class ReInitEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CCreateOptions demo;
    demo.provider = "SQLite";
    demo.connectionString = m_root.ConnectionString();
    demo.scriptsDir = SourceDir() + "/db";
    demo.demo = true;
    demo.force = true;
    std::ostringstream out, err;
    ASSERT_EQ(CreateVelmoraDatabase(demo, out, err), kDbToolOk) << err.str();
    m_root.Execute(
        "INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (0, ?, ?)",
        {SessionKey("e2e-admin"), CDbValue(GetNow())});
    fs::create_directories(m_root.Root() + "/lib");
    fs::create_symlink(ADMIN_LIBRARY_PATH, m_root.Root() + "/lib/libadmin.so");
    fs::create_symlink(TESSIK_PATH, m_root.Root() + "/lib/libtessik.so");
  }
  void TearDown() override {
    if (m_webhost) {
      EXPECT_EQ(m_webhost->Stop(), 0) << "webhost did not stop cleanly";
    }
    m_webhost.reset();
  }

  void StartWebhost() {
    m_webhost = std::make_unique<CWebHostChild>(m_root.WebDir());
    m_port = m_webhost->WaitForPort();
    ASSERT_NE(m_port, 0) << "webhost did not start";
  }
  CHttpAnswer Get(const std::string& pathAndQuery, const std::vector<std::string>& headers = {}) {
    return HttpGet("http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery, headers);
  }

  CRowSet Rows(const std::string& sql) { return ReadRowPairs(m_root, sql); }
  void ClearDerivedTables() {
    m_root.Execute("DELETE FROM pages_tree");
    m_root.Execute("DELETE FROM campaign_zones");
  }

  CAdminTestRoot m_root;
  std::unique_ptr<CWebHostChild> m_webhost;
  uint16_t m_port = 0;
};

// ---- With the real service ----------------------------------------------

class ReInitWithVelmoraTest : public ReInitEndToEndTest {
 protected:
  void SetUp() override {
    ReInitEndToEndTest::SetUp();
    if (HasFatalFailure()) return;
    PrepareSettings();
    ASSERT_EQ(RunVelmora({"-RegServer"}), 0);
    m_velmora = SpawnVelmora({});
    ASSERT_GT(m_velmora, 0);
    ASSERT_TRUE(WaitUntil([] { return RpcServerTest() == 0; })) << "velmora did not answer";
    StartWebhost();
  }
  void TearDown() override {
    ReInitEndToEndTest::TearDown();
    StopVelmora();
  }
  // Settings the programs read as they start.
  virtual void PrepareSettings() {}

  // The service's outputs go into one file of the machine root's log folder.
  pid_t SpawnVelmora(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VELMORA_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = m_root.Root() + "/log/velmora.out";
    return Spawn(argv, out, out, /*append=*/true);
  }
  int RunVelmora(const std::vector<std::string>& args) { return WaitForExit(SpawnVelmora(args)); }
  // SIGTERM stops the service; waits for the program to end.
  void StopVelmora() {
    if (m_velmora <= 0) return;
    kill(m_velmora, SIGTERM);
    int status = 0;
    waitpid(m_velmora, &status, 0);
    m_velmora = -1;
  }

  pid_t m_velmora = -1;
};

TEST_F(ReInitWithVelmoraTest, EditReachesTessikAfterTheReload) {
  const CHttpAnswer before = Get(kZoneBannerRequest);
  ASSERT_EQ(before.status, 200);
  ASSERT_NE(before.body.find("Acme Outdoor"), std::string::npos) << before.body;

  m_root.Execute("UPDATE banners SET banner_html=? WHERE banner_id=1",
                 {"<p class=\"fresh\">Fresh spring markup</p>"});
  ClearDerivedTables();
  EXPECT_EQ(Get(kZoneBannerRequest).body.find("Fresh spring markup"), std::string::npos)
      << "the service serves from its model until the reload";

  const CHttpAnswer reload = Get("/admin.dll?ReInitAllData", kAdminPage);
  EXPECT_EQ(reload.status, 200);
  EXPECT_NE(reload.body.find("Renitializing pages tree ####<br>"), std::string::npos) << reload.body;
  EXPECT_NE(reload.body.find("Renitializing server data successfully finished"), std::string::npos);
  EXPECT_EQ(Rows("SELECT page_master_id, page_id FROM pages_tree"), kDemoPagesTree);
  EXPECT_EQ(Rows("SELECT camp_id, zone_id FROM campaign_zones"), kDemoCampaignZones);

  const CHttpAnswer after = Get(kZoneBannerRequest);
  EXPECT_EQ(after.status, 200);
  EXPECT_NE(after.body.find("Fresh spring markup"), std::string::npos) << after.body;
}

TEST_F(ReInitWithVelmoraTest, CampaignWrittenByTheCommandsIsServedAfterTheReload) {
  // Campaign 7 gives way to a new one of order 3, whose banners weighted on
  // the order include one of the zone's size.
  EXPECT_NE(Get("/admin.dll?DeleteCampaign?CampId=7", kAdminPage).body.find("The campaign was deleted."),
            std::string::npos);
  const CHttpAnswer added = Get(
      "/admin.dll?AddCampaign?ZoneId=7&OrderId=3&CampTypeId=50&CampFromDt=2020-01-01&CampToDt=2099-12-31"
      "&CampFromTm=00:00&CampToTm=23:59&CampWeekday=254&CampImprCount=0&CampDesc=e2e",
      kAdminPage);
  EXPECT_NE(added.body.find("The campaign was added."), std::string::npos) << added.body;
  EXPECT_NE(Get(kZoneBannerRequest).body.find("Acme Outdoor"), std::string::npos)
      << "the service serves from its model until the reload";

  const CHttpAnswer reload = Get("/admin.dll?ReInitAllData", kAdminPage);
  EXPECT_NE(reload.body.find("Renitializing server data successfully finished"), std::string::npos);
  const int32_t campId = m_root.QueryValue("SELECT camp_id FROM campaigns WHERE camp_desc='e2e'").AsLong();
  EXPECT_EQ(Rows("SELECT camp_id, zone_id FROM campaign_zones WHERE zone_id=7"), (CRowSet{{campId, 7}}));
  const CHttpAnswer after = Get(kZoneBannerRequest);
  EXPECT_EQ(after.status, 200);
  EXPECT_NE(after.body.find("Blue Harbor Travel: a week by the sea"), std::string::npos) << after.body;
}

TEST_F(ReInitWithVelmoraTest, ZoneMadeByTheSitePagesIsServedByItsCodeNameAfterTheReload) {
  // A new position of the medium rectangle's size gets its zones on every
  // page; a campaign of order 2 (whose banners include the rectangle) goes
  // into the one on the sports results page.
  constexpr const char* kNewZoneRequest = "/tessik.dll?GetBannerEx?ZoneCodeName=sports_results_rectangle";
  const CHttpAnswer position = Get(
      "/admin.dll?AddPagePosition?PagePositionName=Rectangle&PagePositionWidth=300&PagePositionHeight=250"
      "&CreateZones=on",
      kAdminPage);
  EXPECT_NE(position.body.find("The page position was added."), std::string::npos) << position.body;
  const int32_t zoneId =
      m_root.QueryValue("SELECT zone_id FROM zones WHERE zone_code_name='sports_results_rectangle'").AsLong();
  ASSERT_GT(zoneId, 7) << "the zone was not made";
  const CHttpAnswer campaign = Get("/admin.dll?AddCampaign?ZoneId=" + std::to_string(zoneId) +
                                       "&OrderId=2&CampTypeId=50&CampFromDt=2020-01-01&CampToDt=2099-12-31"
                                       "&CampFromTm=00:00&CampToTm=23:59&CampWeekday=254&CampImprCount=0",
                                   kAdminPage);
  EXPECT_NE(campaign.body.find("The campaign was added."), std::string::npos) << campaign.body;
  EXPECT_EQ(Get(kNewZoneRequest).body.find("Acme boots"), std::string::npos)
      << "the service knows no such zone until the reload";

  const CHttpAnswer reload = Get("/admin.dll?ReInitAllData", kAdminPage);
  EXPECT_NE(reload.body.find("Renitializing server data successfully finished"), std::string::npos);
  const CHttpAnswer after = Get(kNewZoneRequest);
  EXPECT_EQ(after.status, 200);
  EXPECT_NE(after.body.find("Acme boots"), std::string::npos) << after.body;
}

TEST_F(ReInitWithVelmoraTest, StoppedServiceIsReportedAfterTheRebuilds) {
  StopVelmora();
  ClearDerivedTables();
  const CHttpAnswer reload = Get("/admin.dll?ReInitAllData", kAdminPage);
  EXPECT_EQ(reload.status, 200);
  EXPECT_EQ(reload.body.find("wait please)<br>"), std::string::npos);
  EXPECT_NE(reload.body.find(kNotAnswering), std::string::npos) << reload.body;
  EXPECT_EQ(reload.body.find("successfully finished"), std::string::npos);
  EXPECT_EQ(Rows("SELECT camp_id, zone_id FROM campaign_zones"), kDemoCampaignZones);
}

// A reload that cannot read the whole database is reported as failed, and
// the site goes on with the banners it had until a reload succeeds.
TEST_F(ReInitWithVelmoraTest, FailedReloadIsReportedAndTheSiteKeepsItsBanners) {
  m_root.Execute("ALTER TABLE banner_weights RENAME TO banner_weights_away");
  const CHttpAnswer reload = Get("/admin.dll?ReInitAllData", kAdminPage);
  EXPECT_EQ(reload.status, 200);
  EXPECT_NE(reload.body.find(" The ad server did not reload its data.<br></p>"), std::string::npos)
      << reload.body;
  EXPECT_EQ(reload.body.find("successfully finished"), std::string::npos);
  const CHttpAnswer kept = Get(kZoneBannerRequest);
  EXPECT_EQ(kept.status, 200);
  EXPECT_NE(kept.body.find("Acme Outdoor"), std::string::npos) << kept.body;

  m_root.Execute("ALTER TABLE banner_weights_away RENAME TO banner_weights");
  m_root.Execute("UPDATE banners SET banner_html=? WHERE banner_id=1",
                 {"<p class=\"fresh\">Fresh spring markup</p>"});
  EXPECT_NE(Get("/admin.dll?ReInitAllData", kAdminPage).body.find("successfully finished"),
            std::string::npos);
  EXPECT_NE(Get(kZoneBannerRequest).body.find("Fresh spring markup"), std::string::npos);
}

// ---- A service that stops answering --------------------------------------

// The real service, stopped (SIGSTOP) and continued while webhost and the
// administration call it. Each banner request waits for the service a
// short budget, and an administration command a short deadline, so that
// the stop need not be long.
class StalledVelmoraTest : public ReInitWithVelmoraTest {
 protected:
  static constexpr uint32_t kBannerBudgetMs = 1500;
  static constexpr uint32_t kAdminServiceSeconds = 3;

  void PrepareSettings() override {
    CRegistry registry = CRegistry::ForMachineRoot();
    ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kWebSitesKey, "ServiceCallTimeout", kBannerBudgetMs),
              RegStatus::kOk);
    ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kParametersKey, kAdminServiceCallSecondsValue,
                                  kAdminServiceSeconds),
              RegStatus::kOk);
  }
  void TearDown() override {
    if (m_stopped) Continue();
    ReInitWithVelmoraTest::TearDown();
  }
  // Returns once every thread of the service has stopped: the kernel stops
  // them one after another, and a call that comes meanwhile may still be
  // served.
  void Stop() {
    ASSERT_EQ(kill(m_velmora, SIGSTOP), 0);
    m_stopped = true;
    ASSERT_TRUE(WaitUntil([&] { return AllThreadsStopped(m_velmora); })) << "the service did not stop";
  }
  void Continue() {
    ASSERT_EQ(kill(m_velmora, SIGCONT), 0);
    m_stopped = false;
  }
  // The page views of zone 7 in the daily statistics, once the service has
  // written what it holds (a reload writes it first).
  int32_t CountedPageViews() {
    EXPECT_NE(Get("/admin.dll?ReInitAllData", kAdminPage).body.find("successfully finished"), std::string::npos);
    return m_root
        .QueryValue("SELECT COALESCE(SUM(stat_page_count), 0) FROM stats WHERE object_id=7 AND object_type_id=1 "
                    "AND stat_type_id=1")
        .AsLong();
  }

  bool m_stopped = false;
};

// Banners answered empty while the service was stopped are never counted
// when it goes on: what the tables count is what the browsers got.
TEST_F(StalledVelmoraTest, BannersAnsweredEmptyDuringAStopAreNeverCounted) {
  const int32_t before = CountedPageViews();
  CBrowserConnection browser(m_port);
  int delivered = 0;
  const auto ask = [&] {
    std::string page;
    EXPECT_EQ(browser.Get(kZoneBannerRequest, &page), CURLE_OK);
    const bool got = page.find("Acme Outdoor") != std::string::npos;
    delivered += got ? 1 : 0;
    return got;
  };
  EXPECT_TRUE(ask());
  Stop();
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(ask()) << "a banner while the service is stopped";
  Continue();
  // Answered after those the service found in its socket, on the same
  // connection, as it went on.
  EXPECT_TRUE(ask());
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(CountedPageViews() - before, delivered);
}

// The test call ends by its deadline when the service does not answer: the
// page says so without asking for a reload, and the pages waiting for the
// command lock behind it are answered right after.
TEST_F(StalledVelmoraTest, AReloadEndsByItsDeadlineWhenTheServiceDoesNotAnswer) {
  Stop();
  std::thread other;
  CHttpAnswer otherAnswer;
  std::string page;
  const CURLcode result = CBrowserConnection(m_port, kAdminPage).Get(
      "/admin.dll?ReInitAllData", &page, [&](const std::string&) {
        // The reload holds the command lock from its first byte on: another
        // page asked now waits behind it.
        if (!other.joinable()) other = std::thread([&] { otherAnswer = Get("/admin.dll?Advertiser", kAdminPage); });
      });
  if (other.joinable()) other.join();
  ASSERT_EQ(result, CURLE_OK) << "the reload page did not end";
  EXPECT_EQ(page.find("wait please)<br>"), std::string::npos);
  EXPECT_NE(page.find(kNotAnswering), std::string::npos) << page;
  EXPECT_EQ(page.find("successfully finished"), std::string::npos);
  EXPECT_EQ(otherAnswer.status, 200);
  EXPECT_NE(otherAnswer.body.find("</html>"), std::string::npos);

  // The service, going on, dropped the call the page gave up on; the next
  // reload is its own.
  Continue();
  EXPECT_NE(Get("/admin.dll?ReInitAllData", kAdminPage).body.find("successfully finished"), std::string::npos);
}

// ---- A service that takes calls and answers none --------------------------

// Holds RpcServerTest until the test lets it go, as a stalled service, or
// one busy with its stop, holds every call; counts the reloads asked for.
class CSilentService : public CRecordingHandler {
 public:
  int32_t RpcServerTest() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_tested = true;
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::seconds(120), [this] { return m_letGo; });
    return 0;
  }
  int32_t RpcReInitAllData() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_reloads;
    return 0;
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_letGo = true;
    m_changed.notify_all();
  }
  bool Tested() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tested;
  }
  int Reloads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reloads;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_tested = false;
  bool m_letGo = false;
  int m_reloads = 0;
};

// The test call ends by its own short deadline: the page says at once that
// the service does not answer, asks it nothing more (so it never claims a
// reload under way), and a page another operator asks for meanwhile is not
// held behind it for the command's whole deadline.
TEST_F(ReInitEndToEndTest, AServiceThatDoesNotAnswerItsTestIsAskedNothingMore) {
  CRegistry registry = CRegistry::ForMachineRoot();
  // Ten minutes for the command, which no page here may take; a second for
  // the test.
  ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kParametersKey, kAdminServiceCallSecondsValue, 600),
            RegStatus::kOk);
  ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kParametersKey, kAdminServiceTestSecondsValue, 1),
            RegStatus::kOk);
  CSilentService service;
  CVelmoraRpcServer server(&service, [](const std::string&) {});
  ASSERT_EQ(server.RpcServerStartup(), 0);
  StartWebhost();
  ClearDerivedTables();

  std::string page;
  CURLcode result = CURLE_OK;
  std::thread reload(
      [&] { result = CBrowserConnection(m_port, kAdminPage).Get("/admin.dll?ReInitAllData", &page); });
  const bool tested = WaitUntil([&] { return service.Tested(); });
  // Asked while the reload holds the command lock for its test call.
  const CHttpAnswer other = tested ? Get("/admin.dll?Advertiser", kAdminPage) : CHttpAnswer{};
  reload.join();
  service.LetGo();

  ASSERT_TRUE(tested);
  EXPECT_EQ(other.status, 200) << "the other page was held";
  EXPECT_EQ(other.body.rfind("</html>\n"), other.body.size() - 8);
  ASSERT_EQ(result, CURLE_OK) << "the reload page did not end";
  EXPECT_NE(page.find("Renitializing campaign zones "), std::string::npos) << page;
  EXPECT_NE(page.find(kNotAnswering), std::string::npos) << page;
  EXPECT_EQ(page.find("wait please"), std::string::npos);
  EXPECT_EQ(page.find("goes on by itself"), std::string::npos);
  EXPECT_EQ(service.Reloads(), 0);
  EXPECT_EQ(Rows("SELECT camp_id, zone_id FROM campaign_zones"), kDemoCampaignZones);
}

// ---- Progress on the wire ------------------------------------------------

// Holds RpcReInitAllData until the test lets it go (or a deadline passes).
class CHeldReload : public CRecordingHandler {
 public:
  int32_t RpcReInitAllData() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_held = true;
    m_released.wait_for(lock, std::chrono::seconds(20), [this] { return m_letGo; });
    return 0;
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_letGo = true;
    m_released.notify_all();
  }
  bool Held() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_held = false;
  bool m_letGo = false;
};

// A reload the service took up and did not end by the deadline: the page
// says it goes on by itself, which it does.
TEST_F(ReInitEndToEndTest, AReloadNotEndedByTheDeadlineGoesOnByItself) {
  CRegistry registry = CRegistry::ForMachineRoot();
  ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kParametersKey, kAdminServiceCallSecondsValue, 1),
            RegStatus::kOk);
  CHeldReload service;
  CVelmoraRpcServer server(&service, [](const std::string&) {});
  ASSERT_EQ(server.RpcServerStartup(), 0);
  StartWebhost();

  const CHttpAnswer reload = Get("/admin.dll?ReInitAllData", kAdminPage);
  const bool held = service.Held();
  service.LetGo();
  EXPECT_TRUE(held) << "the reload was never asked for";
  EXPECT_NE(reload.body.find("wait please)<br>"), std::string::npos);
  EXPECT_NE(
      reload.body.find(" The ad server did not answer in time. A reload it has begun goes on by itself"),
      std::string::npos)
      << reload.body;
}

TEST_F(ReInitEndToEndTest, ProgressReachesTheBrowserWhileTheServiceReloads) {
  CHeldReload service;
  CVelmoraRpcServer server(&service, [](const std::string&) {});
  ASSERT_EQ(server.RpcServerStartup(), 0);
  StartWebhost();

  // The browser: reads the page as it comes and lets the reload go once it
  // has seen the progress up to the service call.
  std::string page, seenWhileHeld;
  const CURLcode result = CBrowserConnection(m_port, kAdminPage).Get(
      "/admin.dll?ReInitAllData", &page, [&](const std::string& sofar) {
        // The line is written just before the service is called.
        if (seenWhileHeld.empty() && sofar.find("wait please)<br>") != std::string::npos &&
            WaitUntil([&] { return service.Held(); })) {
          seenWhileHeld = sofar;
          service.LetGo();
        }
      });
  service.LetGo();
  ASSERT_EQ(result, CURLE_OK);

  EXPECT_NE(seenWhileHeld.find("Renitializing pages tree ####<br>"), std::string::npos)
      << "the progress arrived only after the reload:\n" << page;
  EXPECT_EQ(seenWhileHeld.find("successfully finished"), std::string::npos);
  EXPECT_NE(page.find("Renitializing server data successfully finished"), std::string::npos);
  EXPECT_EQ(page.rfind("</html>\n"), page.size() - 8);
}

}  // namespace
}  // namespace velmora
