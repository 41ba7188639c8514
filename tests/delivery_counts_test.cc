// What the service counts for the requests of browsers and of everyone
// else, end to end: webhost loading the built libtessik.so and
// libcorvane.so, the velmora program on the demo database, libcurl as the
// client. The statistics tables and the dump files after the service's stop
// hold every count it took (the stop dumps what is pending), and its trace
// holds every call it answered, so a request that reached neither counted
// nothing and moved no campaign's pacing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "service/host/service_host_test_support.h"
#include "shared/rpc/velmora_rpc_stubs.h"
#include "shared/settings/settings_keys.h"
#include "tests/support/extension_test_support.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing_support::CHttpAnswer;
using testing_support::CWebHostChild;
using testing_support::HttpGet;
using testing_support::HttpHead;
using testing_support::SignedTrackingLink;
using testing_support::WriteFile;

// db/common/demo.sql: the sports results page's top banner (zone 7) has
// one campaign (7, of order 2) whose one banner of the zone's size is
// banner 1, its image and click both counted.
const CTrackingIds kResultsBanner{7, 7, 2, 1};
constexpr const char* kBannerImage = "GIF89a-acme";
constexpr const char* kBannerImagePath = "/demo/banner1.gif";
constexpr const char* kBannerClickTarget = "http://www.example.com/acme/";

// The one place named in each of Tessik's four ways, and the forms a page
// may ask for it in.
const char* const kPlaces[] = {
    "/tessik.dll?GetBanner?PageId=4&PagePositionId=1",
    "/tessik.dll?GetBannerPageCodeName?PageCodeName=sports_results&PagePositionId=1",
    "/tessik.dll?GetBannerEx?ZoneCodeName=sports_results_top_banner",
    "/tessik.dll?GetBannerAdWare?PageCategoryName=sports_results&Width=468&Height=60",
};
const char* const kForms[] = {"html", "iframe", "js", "image", "redir"};

// A machine root with the demo database and the service's trace on
// (PrepareDemoRoot), webhost with both extensions on web/, and the service
// running.
class DeliveryCountsTest : public RpcRootTest {
 protected:
  void SetUp() override {
    RpcRootTest::SetUp();
    PrepareDemoRoot(m_root);
    if (HasFatalFailure()) return;
    fs::create_directories(m_root + "/lib");
    fs::create_symlink(TESSIK_PATH, m_root + "/lib/libtessik.so");
    fs::create_symlink(CORVANE_PATH, m_root + "/lib/libcorvane.so");
    WriteFile(m_root + "/web" + kBannerImagePath, kBannerImage);

    m_webhost = std::make_unique<CWebHostChild>(m_root + "/web");
    m_port = m_webhost->WaitForPort();
    ASSERT_NE(m_port, 0) << "webhost did not start";
    // The tracking links lead to this host, as an installation writes them.
    CRegistry registry = CRegistry::ForMachineRoot();
    ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kParametersKey, kImageSourceValue, Url("")),
              RegStatus::kOk);

    ASSERT_EQ(WaitForExit(SpawnVelmora({"-RegServer"})), 0);
    m_velmora = SpawnVelmora({});
    ASSERT_GT(m_velmora, 0);
    ASSERT_TRUE(WaitUntil([] { return RpcServerTest() == 0; })) << "velmora did not answer";
  }
  void TearDown() override {
    if (m_webhost) {
      EXPECT_EQ(m_webhost->Stop(), 0) << "webhost did not stop cleanly";
    }
    m_webhost.reset();
    StopVelmora();
    RpcRootTest::TearDown();
  }

  std::string Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery;
  }
  pid_t SpawnVelmora(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VELMORA_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = m_root + "/log/velmora.out";
    return Spawn(argv, out, out, /*append=*/true);
  }
  // SIGTERM stops the service, which dumps what it counted; waits for its end.
  void StopVelmora() {
    if (m_velmora <= 0) return;
    kill(m_velmora, SIGTERM);
    EXPECT_EQ(WaitForExit(m_velmora), 0);
    m_velmora = -1;
  }

  // How many calls of the procedure the service's trace shows.
  size_t CallsInTrace(const std::string& procedure) {
    const std::string log = HourlyLog(m_root + "/log");
    const std::string line = "Remote Procedure Call: " + procedure + "()";
    size_t calls = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++calls;
    return calls;
  }

  std::unique_ptr<CWebHostChild> m_webhost;
  uint16_t m_port = 0;
  pid_t m_velmora = -1;
};

// Link checkers, mail scanners and previewers send HEAD: it is answered
// with the headers of its form, counts nothing and reaches no procedure
// that moves a campaign's pacing; the GET beside each still counts once.
TEST_F(DeliveryCountsTest, HeadCountsNothingAndGetCountsOnce) {
  const std::string clickLink = "/corvane.dll?" + SignedTrackingLink(kClickCountVerb, kResultsBanner, kBannerClickTarget);
  const std::string imageLink = "/corvane.dll?" + SignedTrackingLink(kImageCountVerb, kResultsBanner, kBannerImagePath);
  int64_t pageViews = 0, imageLoads = 0;
  for (const char* place : kPlaces) {
    for (const std::string form : kForms) {
      const std::string request = std::string(place) + "&ContextType=" + form;
      for (int i = 0; i < 3; ++i) {
        const CHttpAnswer head = HttpHead(Url(request));
        EXPECT_EQ(head.status, 200) << request;
        EXPECT_FALSE(head.Header("Set-Cookie").has_value()) << request;
        if (form == "redir") continue;  // no cookie: the empty page, as its GET
        EXPECT_TRUE(head.Header("Content-type").has_value()) << request;
        // Only a chosen banner says how long the GET's answer is.
        EXPECT_FALSE(head.Header("Content-Length").has_value()) << request;
      }
      const CHttpAnswer get = HttpGet(Url(request));
      EXPECT_EQ(get.status, 200) << request;
      if (form == "redir") continue;
      ++pageViews;
      if (form == "image") {
        EXPECT_EQ(get.body, kBannerImage) << request << ": relayed through the image's tracking link";
        ++imageLoads;
      } else {
        EXPECT_NE(get.body.find("/corvane.dll?AddClickCount?7/7/2/1/"), std::string::npos) << request << get.body;
      }
    }
  }
  for (const auto& [link, target] : {std::pair{clickLink, kBannerClickTarget}, {imageLink, kBannerImagePath}}) {
    for (int i = 0; i < 3; ++i) {
      const CHttpAnswer head = HttpHead(Url(link));
      EXPECT_EQ(head.status, 302) << link;
      EXPECT_EQ(head.Header("Location").value_or("none"), target) << link;
    }
    EXPECT_EQ(HttpGet(Url(link)).status, 302) << link;
  }
  ++imageLoads;

  StopVelmora();
  EXPECT_EQ(StatsTotal(m_root, "stat_page_count") + DumpRecords(m_root, kStatPageDumpFile),
            pageViews);
  EXPECT_EQ(StatsTotal(m_root, "stat_image_count") + DumpRecords(m_root, kStatImageDumpFile),
            imageLoads);
  EXPECT_EQ(StatsTotal(m_root, "stat_click_count") + DumpRecords(m_root, kStatClickDumpFile), 1);
  // The procedures were called by the GETs alone.
  EXPECT_EQ(CallsInTrace("RpcGetBanner") + CallsInTrace("RpcGetBannerPageCodeName") +
                CallsInTrace("RpcGetBannerEx") + CallsInTrace("RpcGetBannerAdWare"),
            static_cast<size_t>(pageViews));
  EXPECT_EQ(CallsInTrace("RpcAddImageCount"), static_cast<size_t>(imageLoads));
  EXPECT_EQ(CallsInTrace("RpcAddClickCount"), 1u);
}

}  // namespace
}  // namespace velmora
