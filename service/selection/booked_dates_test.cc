// Delivery keeps to the booked days: a campaign joins its zones, and a
// banner weight its owner's draw, only from its first day to its last, by
// the service's clock, after a load, a day's reload and a refresh alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/core/model_loader.h"
#include "service/core/model_reload.h"
#include "service/core/model_test_support.h"
#include "service/core/object_refresh.h"
#include "service/selection/banner_selection.h"
#include "service/selection/selection_test_support.h"
#include "shared/log/clock.h"

namespace velmora::testing {
namespace {

constexpr long long kSecondsPerDay = 86400;

class CNoStatistics : public IPendingStatistics {
 public:
  int SaveStatPageList() override { return 1; }
  int SaveStatImageList() override { return 1; }
  int SaveStatClickList() override { return 1; }
};

// One zone of a 468x60 position on page 1, an active order of four banners
// of its size. Campaigns and weights are booked around day B, ten days
// after the database's today, so that the database's own clock leaves
// every row in and only the service's clock decides.
class BookedDatesTest : public CModelDbTest {
 protected:
  void SetUp() override {
    CModelDbTest::SetUp();
    if (HasFatalFailure()) return;
    m_dayB = GetToday().AddDays(10);
    Exec("INSERT INTO page_positions (page_position_id, page_position_name, page_position_width, "
         "page_position_height) VALUES (1, 'Top', 468, 60)");
    Exec("INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, "
         "banner_type_height) VALUES (1, 'Full', 468, 60)");
    Exec("INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, "
         "page_name) VALUES (1, NULL, 10, 'home', 'home')");
    Exec("INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
         "zone_master_zones_active) VALUES (1, 1, 1, 'top', 'top', 0)");
    Exec("INSERT INTO advertisers (ad_id, ad_name) VALUES (1, 'Ad')");
    Exec("INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active) VALUES "
         "(1, 1, 'O1', -1, -1)");
    Exec("INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, "
         "banner_html) VALUES (1, 1, 0, 'b1', 'one'), (2, 1, 0, 'b2', 'two'), "
         "(3, 1, 0, 'b3', 'three'), (4, 1, 0, 'b4', 'four')");
  }
  void TearDown() override {
    SetClock(nullptr);
    CModelDbTest::TearDown();
  }

  // Day B + `days` as an SQL literal; "NULL" for no day.
  std::string B(int days) const {
    return "'" + m_dayB.AddDays(days).ToIsoText() + "'";
  }

  // A campaign of zone 1 and order 1 with its link row.
  void AddCampaign(int id, int type, const std::string& from, const std::string& to,
                   int priority, int quantity = 1000) {
    Exec("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
         "camp_from_dt, camp_to_dt, camp_impr_count, camp_priority) VALUES (" +
         std::to_string(id) + ", 1, 1, " + std::to_string(type) + ", 0, " + from + ", " + to +
         ", " + std::to_string(quantity) + ", " + std::to_string(priority) + ")");
    Exec("INSERT INTO campaign_zones (camp_id, zone_id) VALUES (" + std::to_string(id) + ", 1)");
  }

  void AddWeight(int ownerId, int ownerType, int bannerId, int weight, const std::string& from,
                 const std::string& to) {
    Exec("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, "
         "banner_weight_from_dt, banner_weight_to_dt) VALUES (" +
         std::to_string(ownerId) + ", " + std::to_string(ownerType) + ", " +
         std::to_string(bannerId) + ", " + std::to_string(weight) + ", " + from + ", " + to + ")");
  }

  // The clock at B + `days`, `seconds` into that day.
  void StandAt(int days, long long seconds) {
    m_clock.Set(m_dayB.AddDays(days).AddSeconds(seconds));
    SetClock(&m_clock);
  }

  std::vector<int32_t> Linked(const CAdModel& model) {
    std::vector<int32_t> ids;
    for (const auto& link : model.FindZone(1)->m_listCampaigns) {
      ids.push_back(link->pCampaign->m_lCampId);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  static std::vector<int32_t> Banners(const std::vector<CBannerWeight*>& weights) {
    std::vector<int32_t> ids;
    for (const CBannerWeight* weight : weights) ids.push_back(weight->m_lBannerId);
    return ids;
  }

  // The campaigns of `requests` banner requests to zone 1, in order.
  std::vector<int32_t> Serve(CAdModel& model, int requests) {
    CRecordingSink views;
    CVisibleLinkSigner signer;
    CServeParts parts;
    CServeContext context = parts.Context({"", signer}, views);
    for (int i = 0; i < requests; ++i) {
      CBannerReply reply;
      GetBanner(context, model, model.FindZone(1), qvContextTypeHtml, reply);
    }
    std::vector<int32_t> campaigns;
    for (const auto& view : views.views) campaigns.push_back(view[1]);
    return campaigns;
  }

  CDateTime m_dayB;
  CFixedClock m_clock{CDateTime()};
};

// Each delivery type, booked for B to B+2, is linked from the first second
// of its first day to the last second of its last day, and not a second
// outside; an open campaign always. Weights of an order and of a campaign
// follow their days likewise, and only the weights listed count in their
// owner's totals.
TEST_P(BookedDatesTest, CampaignsAndWeightsServeFromTheirFirstToTheirLastDay) {
  const int types[] = {qvCampTypeFixed, qvCampTypeDay,  qvCampTypeClicks,
                       qvCampTypeImages, qvCampTypePerc, qvCampTypeFree};
  for (int id = 1; id <= 6; ++id) AddCampaign(id, types[id - 1], B(0), B(2), id);
  AddCampaign(7, qvCampTypeFree, "NULL", "NULL", 0);
  AddWeight(1, qvObjectTypeOrder, 1, 10, "NULL", "NULL");
  AddWeight(1, qvObjectTypeOrder, 2, 30, B(0), B(2));
  AddWeight(7, qvObjectTypeCampaign, 3, 5, B(0), B(2));
  AddWeight(7, qvObjectTypeCampaign, 4, 7, "NULL", "NULL");

  const std::vector<int32_t> open = {7};
  const std::vector<int32_t> all = {1, 2, 3, 4, 5, 6, 7};
  struct Case {
    const char* when;
    int day;
    long long second;
    bool booked;  // the dated campaigns and weights are in service
  };
  const Case cases[] = {
      {"the last second before the first day", -1, kSecondsPerDay - 1, false},
      {"the first second of the first day", 0, 0, true},
      {"the last second of the last day", 2, kSecondsPerDay - 1, true},
      {"the first second after the last day", 3, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    StandAt(c.day, c.second);
    CAdModel model;
    ASSERT_EQ(LoadModel(model, CIntervalPeriod{}), 1);

    EXPECT_EQ(Linked(model), c.booked ? all : open);
    const COrder* order = model.FindOrder(1);
    EXPECT_EQ(Banners(order->m_listWeights),
              (c.booked ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{1}));
    EXPECT_EQ(order->m_mapTypeWeights, (CTypeWeights{{1, c.booked ? 40 : 10}}));
    const CCampaign* campaign = model.FindCampaign(7);
    EXPECT_EQ(Banners(campaign->m_listWeights),
              (c.booked ? std::vector<int32_t>{3, 4} : std::vector<int32_t>{4}));
    EXPECT_EQ(campaign->m_mapTypeWeights, (CTypeWeights{{1, c.booked ? 12 : 7}}));
    // Every dated record is held all the same, for refreshes and counting.
    EXPECT_EQ(model.Campaigns().size(), 7u);
    EXPECT_EQ(model.BannerWeights().size(), 4u);
  }
}

// Nobody reloads by hand: the hourly step that first runs on a new day
// reloads, and from then on a campaign that begins that day is served and
// one that ended the day before is not.
TEST_P(BookedDatesTest, TheFirstHourlyStepOfADayBringsItsCampaignsIntoService) {
  // Both pass every request while in service; the free one takes the rest.
  AddCampaign(1, qvCampTypePerc, B(0), "NULL", 50, 100);
  AddCampaign(2, qvCampTypePerc, "NULL", B(-1), 40, 100);
  AddCampaign(3, qvCampTypeFree, "NULL", "NULL", 10);
  AddWeight(1, qvObjectTypeOrder, 1, 100, "NULL", "NULL");

  StandAt(-1, 10 * 3600);
  CAdModel model;
  ASSERT_EQ(LoadModel(model, CIntervalPeriod{}), 1);
  CDateTime modelDay = GetToday();
  EXPECT_EQ(Serve(model, 10), std::vector<int32_t>(10, 2));

  StandAt(0, 5);
  CNoStatistics statistics;
  CRecursiveMutex modelLock;
  CModelExchange exchange;
  CPlaceholderCounter placeholders;
  CModelLoadStamp stamp;
  CServedModel served{model, modelLock, exchange, placeholders, stamp};
  ASSERT_EQ(ReInitAllIntervals(served, modelDay, statistics, CIntervalPeriod{}), 1);
  EXPECT_EQ(Serve(model, 10), std::vector<int32_t>(10, 1));
}

// A change written by the administration is refreshed by the same rules: a
// campaign moved to a later first day leaves its zone at once and comes back
// when moved back; a weight whose days no longer hold today leaves its
// owner's draw with its amount, and one that holds again rejoins it.
TEST_P(BookedDatesTest, RefreshedCampaignsAndWeightsKeepToTheirDays) {
  AddCampaign(1, qvCampTypeFixed, B(-5), B(5), 2);
  AddCampaign(2, qvCampTypeFree, "NULL", "NULL", 1);
  AddWeight(1, qvObjectTypeOrder, 1, 10, "NULL", "NULL");
  AddWeight(1, qvObjectTypeOrder, 2, 30, B(-5), B(5));
  StandAt(0, 12 * 3600);
  CAdModel model;
  ASSERT_EQ(LoadModel(model, CIntervalPeriod{}), 1);
  CRefreshContext context;
  context.nDbKind = IsPostgres() ? DB_KIND_POSTGRESQL : DB_KIND_SQLITE;
  const COrder* order = model.FindOrder(1);
  ASSERT_EQ(Linked(model), (std::vector<int32_t>{1, 2}));

  Exec("UPDATE campaigns SET camp_from_dt = " + B(1) + " WHERE camp_id = 1");
  EXPECT_EQ(UpdateCampaign(model, 1, context), 0);
  EXPECT_EQ(Linked(model), (std::vector<int32_t>{2}));
  Exec("UPDATE campaigns SET camp_from_dt = " + B(0) + " WHERE camp_id = 1");
  EXPECT_EQ(UpdateCampaign(model, 1, context), 0);
  EXPECT_EQ(Linked(model), (std::vector<int32_t>{1, 2}));

  struct Step {
    std::string change;
    std::vector<int32_t> listed;
    int32_t total;
  };
  const Step steps[] = {
      {"banner_weight = 50, banner_weight_to_dt = " + B(-1), {1}, 10},
      {"banner_weight = 60, banner_weight_to_dt = NULL", {1, 2}, 70},
      {"banner_weight = 20, banner_weight_from_dt = " + B(1), {1}, 10},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    Exec("UPDATE banner_weights SET " + step.change +
         " WHERE object_id = 1 AND object_type_id = 3 AND banner_id = 2");
    EXPECT_EQ(UpdateBannerWeight(model, 1, qvObjectTypeOrder, 2), 0);
    EXPECT_EQ(Banners(order->m_listWeights), step.listed);
    EXPECT_EQ(order->m_mapTypeWeights, (CTypeWeights{{1, step.total}}));
  }

  // A weight added for a later day waits for it.
  AddWeight(1, qvObjectTypeOrder, 3, 5, B(1), "NULL");
  EXPECT_EQ(AddBannerWeight(model, 1, qvObjectTypeOrder, 3), 0);
  EXPECT_EQ(Banners(order->m_listWeights), (std::vector<int32_t>{1}));
  EXPECT_EQ(order->m_mapTypeWeights, (CTypeWeights{{1, 10}}));
}

VELMORA_INSTANTIATE_DB_TEST(BookedDatesTest);

}  // namespace
}  // namespace velmora::testing
