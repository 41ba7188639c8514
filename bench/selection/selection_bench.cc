// The cost of one banner request on the in-memory path: zone lookup, the
// campaign walk, the weighted banner draw, markup with tracking links and
// the Set-Cookie text, with logging off and the process clock and random
// source.
//
// The zone's links are all exhausted paced campaigns except the last, a
// free campaign that is served, so the walk visits every link. With a
// Cookie header the served campaign is capped by count and per period and
// its AKC and AKD cookies stand at the end of the header (the longest
// search); a browser without cookies can only be served uncapped
// campaigns, so without a header it is uncapped.
//
//   BM_Select/campaigns/markup/cookie   markup 0: ~200 bytes, 2 links;
//                                       markup 1: ~10 KB, 80 links
//   BM_MarkupScaling/blocks             markup of n link blocks (~250 bytes
//                                       and 2 links each), to show linear cost
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "service/selection/banner_markup.h"
#include "service/selection/banner_selection.h"
#include "service/selection/zone_lookup.h"
#include "shared/cookies/frequency_cookies.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

constexpr int32_t kServedCampId = 9000;
constexpr const char* kImageSource = "http://ads.example.com/bin";

const char* const kSmallMarkup =
    "<a href=\"http://advertiser.example.com/landing?src=banner&n={Counter}\" target=\"_blank\">"
    "<img src=\"http://cdn.example.com/banners/468x60.gif?r={Rnd}\" width=\"468\" height=\"60\" "
    "border=\"0\" alt=\"Advertisement\"></a>";

// One block of a long markup: a link around an image, ~250 bytes.
const char* const kLinkBlock =
    "<div class=\"ad-item\"><a href=\"http://advertiser.example.com/product/12345?src=banner\" "
    "target=\"_blank\"><img src=\"http://cdn.example.com/banners/item-12345.jpg\" width=\"120\" "
    "height=\"90\" border=\"0\" alt=\"Product\"></a><span>Offer</span></div>\n";

std::string LongMarkup(int blocks) {
  std::string markup = "<div class=\"ad\" data-n=\"{Counter}\">\n";
  for (int i = 0; i < blocks; ++i) markup += kLinkBlock;
  return markup + "</div>";
}

// Filler pairs of a typical Cookie header up to `bytes`, then the served
// campaign's cap cookies.
std::string CookieHeader(size_t bytes) {
  if (bytes == 0) return std::string();
  std::string header;
  for (int i = 0; header.size() + 120 < bytes; ++i) {
    header += "_ga_" + std::to_string(i) + "=GA1.2.1234567890.1700000000; ";
  }
  const std::string servedAt = FormatCookieDateTime(GetNow().AddSeconds(-3600));
  header += "AKC_" + std::to_string(kServedCampId) + "=1234; AKD_" +
            std::to_string(kServedCampId) + "_4=" + servedAt;
  return header;
}

class CNullSink final : public IPageViewSink {
 public:
  void AddPageView(int32_t, int32_t, int32_t, int32_t) override { ++count; }
  long count = 0;
};

// A model with one zone, "bench_zone", of `campaigns` links.
std::unique_ptr<CAdModel> BuildModel(int campaigns, const std::string& markup, bool capped) {
  auto model = std::make_unique<CAdModel>();
  auto type = std::make_unique<CBannerType>();
  type->m_lBannerTypeId = 1;
  type->m_nBannerTypeWidth = 468;
  type->m_nBannerTypeHeight = 60;
  model->AddBannerType(std::move(type));
  auto position = std::make_unique<CPagePosition>();
  position->m_lPagePositionId = 1;
  position->m_nPagePositionWidth = 468;
  position->m_nPagePositionHeight = 60;
  model->AddPagePosition(std::move(position));
  auto page = std::make_unique<CPage>();
  page->m_lPageId = 1;
  page->m_strPageCodeName = "home";
  model->AddPage(std::move(page));

  auto zoneRecord = std::make_unique<CZone>();
  zoneRecord->m_lZoneId = 10;
  zoneRecord->m_lPageId = 1;
  zoneRecord->m_lPagePositionId = 1;
  zoneRecord->m_strZoneCodeName = "bench_zone";
  zoneRecord->m_dtDay = GetToday();
  zoneRecord->m_dtInterval = GetNow();
  CZone* zone = model->AddZone(std::move(zoneRecord));

  auto order = std::make_unique<COrder>();
  order->m_lOrderId = 5;
  model->AddOrder(std::move(order));

  // Three banners weighted 20/30/50 on the order; every campaign uses them.
  for (int32_t id = 1; id <= 3; ++id) {
    auto banner = std::make_unique<CBanner>();
    banner->m_lBannerId = 100 + id;
    banner->m_lBannerTypeId = 1;
    banner->m_lBannerFlagId = qvBannerFlagImage | qvBannerFlagClickThrough;
    banner->m_strBannerHtml = markup;
    banner->m_strBannerImageUrl = "http://cdn.example.com/banners/468x60.gif";
    banner->m_strBannerRedirUrl = "http://advertiser.example.com/landing?n={Counter}";
    CBanner* added = model->AddBanner(std::move(banner));
    auto weight = std::make_unique<CBannerWeight>();
    weight->m_lObjectId = 5;
    weight->m_lObjectTypeId = qvObjectTypeOrder;
    weight->m_lBannerId = added->m_lBannerId;
    weight->m_lBannerWeight = id == 1 ? 20 : id == 2 ? 30 : 50;
    weight->m_tmBannerWeightFrom = CDateTime();
    weight->m_tmBannerWeightTo = CDateTime();
    model->AddBannerWeight(std::move(weight));  // listed with the order
  }

  for (int i = 0; i < campaigns; ++i) {
    const bool served = i == campaigns - 1;
    auto campaign = std::make_unique<CCampaign>();
    campaign->m_lCampId = served ? kServedCampId : 1000 + i;
    campaign->m_lOrderId = 5;
    campaign->m_bCampTypeId = served ? qvCampTypeFree : qvCampTypeDay;
    campaign->m_tmCampFrom = CDateTime();
    campaign->m_tmCampTo = CDateTime();
    campaign->m_lCampWeekday = -1;
    campaign->m_nCampClientMaxCount = served && capped ? 30000 : -1;
    campaign->m_nCampClientPeriodCount = served && capped ? 10 : -1;
    campaign->m_nCampClientPeriodTime = served && capped ? 1 : -1;
    auto link = std::make_unique<CZoneCampaign>();
    link->lViewInterval = 0;  // exhausted: never due
    link->pCampaign = model->AddCampaign(std::move(campaign));
    zone->m_listCampaigns.push_back(std::move(link));
  }
  return model;
}

void RunSelection(benchmark::State& state, int campaigns, const std::string& markup,
                  size_t cookieBytes) {
  SetLogEnabled(false);
  const std::string header = CookieHeader(cookieBytes);
  std::unique_ptr<CAdModel> model = BuildModel(campaigns, markup, !header.empty());
  CNullSink sink;
  const CTrackingLinkSigner signer(std::string(64, 'k'));
  CDefaultBannerCache defaults;
  CPlaceholderCounter placeholders;
  CRequestLineLog requestLines;
  CServeContext context{defaults, placeholders, requestLines, {kImageSource, signer}, sink,
                        CIntervalPeriod{}};
  const std::string zoneCode = "bench_zone";
  CBannerReply reply;
  constexpr int32_t kMask = qvContextTypeHtml | qvContextTypeImage | qvContextTypeRedir;

  for (auto _ : state) {
    reply.cookie.assign(header);
    const CZone* zone = GetZone(*model, requestLines, zoneCode);
    GetBanner(context, *model, zone, kMask, reply);
    benchmark::DoNotOptimize(reply.html.data());
    benchmark::DoNotOptimize(reply.cookie.data());
  }
  if (sink.count != static_cast<long>(state.iterations())) {
    state.SkipWithError("a request was not served");
  }
  state.counters["html_bytes"] = static_cast<double>(reply.html.size());
  state.counters["set_cookie_bytes"] = static_cast<double>(reply.cookie.size());
}

void BM_Select(benchmark::State& state) {
  const std::string markup = state.range(1) == 0 ? kSmallMarkup : LongMarkup(40);
  RunSelection(state, static_cast<int>(state.range(0)), markup,
               static_cast<size_t>(state.range(2)));
}
BENCHMARK(BM_Select)
    ->ArgNames({"campaigns", "markup", "cookie"})
    ->ArgsProduct({{1, 10, 100}, {0, 1}, {0, 1024, 4096}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_MarkupScaling(benchmark::State& state) {
  RunSelection(state, 10, LongMarkup(static_cast<int>(state.range(0))), 1024);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MarkupScaling)->ArgName("blocks")->RangeMultiplier(4)->Range(4, 1024)->Complexity();

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
