// The demo inventory behind the demo page (templates/demo/index.html): every
// place the page asks for is served a banner of a campaign booked on it, on
// every request, at any point of a pacing interval, on either provider.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "service/core/model_loader.h"
#include "service/core/model_test_support.h"
#include "service/selection/banner_selection.h"
#include "service/selection/selection_test_support.h"
#include "service/selection/zone_lookup.h"
#include "shared/log/clock.h"

namespace velmora::testing {
namespace {

// One banner request of the page: its procedure and its arguments.
struct CPageRequest {
  std::string procedure;
  std::map<std::string, std::string> args;
};

std::vector<CPageRequest> DemoPageRequests() {
  std::ifstream in(DEMO_PAGE);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex call(R"(tessik\.dll\?(\w+)\?([^"]*))");
  const std::regex arg(R"(([A-Za-z]+)=([^&]*))");
  std::vector<CPageRequest> requests;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), call); it != std::sregex_iterator();
       ++it) {
    CPageRequest request{(*it)[1], {}};
    const std::string query = (*it)[2];
    for (auto a = std::sregex_iterator(query.begin(), query.end(), arg); a != std::sregex_iterator();
         ++a) {
      request.args[(*a)[1]] = (*a)[2];
    }
    requests.push_back(request);
  }
  return requests;
}

// The zone the service looks up for `request`; null for a procedure this
// test does not know.
const CZone* ZoneOf(const CAdModel& model, CRequestLineLog& misses,
                   const CPageRequest& request) {
  const auto arg = [&](const char* name) { return request.args.at(name); };
  if (request.procedure == "GetBanner") {
    return GetZone(model, misses, std::stoi(arg("PageId")), std::stoi(arg("PagePositionId")));
  }
  if (request.procedure == "GetBannerEx") return GetZone(model, misses, arg("ZoneCodeName"));
  if (request.procedure == "GetBannerPageCodeName") {
    return GetZone(model, misses, arg("PageCodeName"), std::stoi(arg("PagePositionId")));
  }
  ADD_FAILURE() << "a banner request the test does not know: " << request.procedure;
  return nullptr;
}

bool IsBookedOn(const CZone& zone, int32_t campId) {
  for (const auto& link : zone.m_listCampaigns) {
    if (link->pCampaign != nullptr && link->pCampaign->m_lCampId == campId) return true;
  }
  return false;
}

class DemoInventoryTest : public CModelDbTest {};

TEST_P(DemoInventoryTest, EveryPlaceOfTheDemoPageIsServedABannerOnEveryRequest) {
  RunScript("demo");
  // The model is loaded at the start of a pacing interval, when a paced
  // campaign has no share of the interval yet.
  CFixedClock clock(CDateTime::FromParts(2026, 5, 6, 12, 0, 0));
  SetClock(&clock);
  CAdModel model;
  const CIntervalPeriod period{1, 0, 0};
  ASSERT_EQ(LoadModel(model, period), 1);
  CRecordingSink sink;
  CVisibleLinkSigner signer;
  CServeParts parts;
  CServeContext context = parts.Context({"http://s", signer}, sink, period);
  CLogCapture log;

  const std::vector<CPageRequest> requests = DemoPageRequests();
  ASSERT_GE(requests.size(), 6u);
  for (const CPageRequest& request : requests) {
    const CZone* zone = ZoneOf(model, parts.requestLines, request);
    ASSERT_NE(zone, nullptr) << request.procedure;
    SCOPED_TRACE(zone->m_strZoneCodeName);
    for (int i = 0; i < 20; ++i) {
      CBannerReply reply;
      const size_t before = sink.views.size();
      GetBanner(context, model, zone, qvContextTypeHtml, reply);
      ASSERT_EQ(sink.views.size(), before + 1);
      EXPECT_EQ(sink.views.back()[0], zone->m_lZoneId);
      EXPECT_TRUE(IsBookedOn(*zone, sink.views.back()[1])) << "campaign " << sink.views.back()[1];
      EXPECT_FALSE(reply.html.empty());
    }
  }
  EXPECT_EQ(log.Take(), std::vector<std::string>{});
  SetClock(nullptr);
}

VELMORA_INSTANTIATE_DB_TEST(DemoInventoryTest);

}  // namespace
}  // namespace velmora::testing
