// The server routines against a running service module on the demo
// database: which answers come from the model and which from the
// default-banner cache, the request mask, the counting routines and the
// pacing period.
#include "service/host/rpc_procedures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rpc/rpc_call_deadline.h"
#include "service/host/service_host_test_support.h"
#include "service/selection/default_banners.h"
#include "shared/db/service_connection.h"
#include "shared/log/background_log_writer.h"
#include "shared/log/clock.h"
#include "shared/log/log_writer.h"
#include "shared/rpc/velmora_rpc_stubs.h"

namespace velmora {
namespace {

using BannerCall = std::function<int32_t(IVelmoraRpcHandler&)>;

// Runs `call` on another thread: a thread that holds the recursive model
// lock would get it again at once. The routine must not wait for the model.
int32_t CallElsewhere(IVelmoraRpcHandler& procedures, const BannerCall& call) {
  auto result = std::async(std::launch::async, [&] { return call(procedures); });
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the routine waited for the model";
  }
  return result.get();
}

// The events queued in `list` since the last call, oldest first.
std::vector<StatItem> TakeQueued(CStatList& list) {
  const CStatList::Items items = list.TakeAll();
  return std::vector<StatItem>(items.begin(), items.end());
}

class RpcProceduresTest : public RunningModuleTest {
 protected:
  std::vector<StatItem> TakePageViews() { return TakeQueued(Module().PendingStatistics().StatPageList()); }
};

// Each banner routine, with keys whose model answer (zone 7 on page 4) and
// cache answer (the first page's entry, or none) differ. The cache's entry
// is of a zone these keys do not name, so its answer counts under no zone.
struct BannerRoutine {
  const char* name;
  BannerCall call;
  std::optional<int32_t> cacheZoneId;  // the zone the cache counts; none for a cache miss
};

int32_t CallWithMask(IVelmoraRpcHandler& procedures, int routine) {
  RpcString cookie, image, redir, html;
  int32_t bannerTypeId = 0;
  switch (routine) {
    case 0:
      return procedures.RpcGetBanner(&cookie, kResultsPageId, 1, 7, &bannerTypeId, &image, &redir,
                                     &html);
    case 1:
      return procedures.RpcGetBannerEx(&cookie, "sports_results_top_banner", 7, &bannerTypeId,
                                       &image, &redir, &html);
    case 2:
      return procedures.RpcGetBannerAdWare(&cookie, "sports_results", 468, 60, 7, &bannerTypeId,
                                           &image, &redir, &html);
    default:
      return procedures.RpcGetBannerPageCodeName(&cookie, "sports_results", 1, 7, &bannerTypeId,
                                                 &image, &redir, &html);
  }
}

const BannerRoutine kBannerRoutines[] = {
    {"RpcGetBanner", [](IVelmoraRpcHandler& p) { return CallWithMask(p, 0); }, kNoZoneId},
    {"RpcGetBannerEx", [](IVelmoraRpcHandler& p) { return CallWithMask(p, 1); }, std::nullopt},
    {"RpcGetBannerAdWare", [](IVelmoraRpcHandler& p) { return CallWithMask(p, 2); }, kNoZoneId},
    {"RpcGetBannerPageCodeName", [](IVelmoraRpcHandler& p) { return CallWithMask(p, 3); },
     kNoZoneId},
};

enum class Condition { kReady, kBusy, kPaused, kLoading };

TEST_F(RpcProceduresTest, BannerRoutinesUseTheModelOnlyWhenItIsFreeReadyAndNotPaused) {
  const struct {
    Condition condition;
    bool fromModel;
  } cases[] = {
      {Condition::kReady, true},
      {Condition::kBusy, false},
      {Condition::kPaused, false},
      {Condition::kLoading, false},
  };
  for (const auto& c : cases) {
    for (const BannerRoutine& routine : kBannerRoutines) {
      SCOPED_TRACE(::testing::Message()
                   << routine.name << " condition " << static_cast<int>(c.condition));
      TakePageViews();
      std::unique_lock<CRecursiveMutex> model(g_csModel, std::defer_lock);
      if (c.condition == Condition::kBusy) model.lock();
      if (c.condition == Condition::kPaused) Module().Handler(SERVICE_CONTROL_PAUSE);
      if (c.condition == Condition::kLoading) {
        std::lock_guard<CRecursiveMutex> lock(g_csModel);
        Module().m_nModelState = kModelStateLoading;
      }

      EXPECT_EQ(CallElsewhere(Procedures(), routine.call), 0);

      if (model.owns_lock()) model.unlock();
      if (c.condition == Condition::kPaused) Module().Handler(SERVICE_CONTROL_CONTINUE);
      if (c.condition == Condition::kLoading) {
        std::lock_guard<CRecursiveMutex> lock(g_csModel);
        Module().m_nModelState = kModelStateReady;
      }
      const std::vector<StatItem> views = TakePageViews();
      if (c.fromModel) {
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].lZoneId, kResultsZoneId);
      } else if (routine.cacheZoneId.has_value()) {
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].lZoneId, *routine.cacheZoneId);
      } else {
        EXPECT_TRUE(views.empty());
      }
    }
  }
}

// A reload puts its new model in service under the model lock; a banner
// request that comes in that moment waits for the new model rather than
// answering from the default-banner cache.
TEST_F(RpcProceduresTest, ABannerDuringTheExchangeOfAReloadWaitsForTheModel) {
  TakePageViews();
  std::optional<CModelExchange::CMark> marked(std::in_place, Module().Exchange());
  std::unique_lock<CRecursiveMutex> exchange(g_csModel);
  auto answered = std::async(std::launch::async, [this] { return CallWithMask(Procedures(), 1); });
  // The request holds the banner lock once it is inside, waiting for the model.
  ASSERT_TRUE(WaitUntil([] {
    if (!g_csBanner.try_lock()) return true;
    g_csBanner.unlock();
    return false;
  }));
  exchange.unlock();
  marked.reset();
  EXPECT_EQ(answered.get(), 0);
  const std::vector<StatItem> views = TakePageViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].lZoneId, kResultsZoneId) << "answered from the model";
}

// Through the real client stubs, so what travels back is what the client sees.
TEST_F(RpcProceduresTest, RequestMaskDecidesWhichOutputsAreWritten) {
  const struct {
    int32_t mask;
    bool html, image, redir;
  } cases[] = {
      {0, false, false, false},
      {6, false, true, true},
      {7, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mask " << c.mask);
    RpcString cookie = std::nullopt;
    RpcString image = std::string("image as sent");
    RpcString redir = std::string("redir as sent");
    RpcString html;
    int32_t bannerTypeId = 99;
    // Zone 2 serves the skyscraper, banner type 2.
    ASSERT_EQ(RpcGetBannerEx(&cookie, std::string("home_side_skyscraper"), c.mask, &bannerTypeId,
                             &image, &redir, &html),
              0);
    EXPECT_EQ(cookie, std::optional<std::string>(""));
    EXPECT_EQ(bannerTypeId, 2);
    EXPECT_EQ(html.has_value(), c.html);
    if (c.html) {
      EXPECT_FALSE(html->empty());
    }
    if (c.image) {
      EXPECT_NE(image, std::optional<std::string>("image as sent"));
      EXPECT_FALSE(image.value_or("").empty());
    } else {
      EXPECT_EQ(image, std::optional<std::string>("image as sent"));
    }
    if (c.redir) {
      EXPECT_NE(redir, std::optional<std::string>("redir as sent"));
      EXPECT_FALSE(redir.value_or("").empty());
    } else {
      EXPECT_EQ(redir, std::optional<std::string>("redir as sent"));
    }
  }
}

// Through the client stubs: the place-name bit brings back, in the markup's
// place, the code name the model found the place by, and nothing for a
// place it does not know.
TEST_F(RpcProceduresTest, PlaceNameComesBackOnlyForAPlaceTheModelKnows) {
  const auto byZone = [](const std::string& name, int32_t mask) {
    RpcString cookie, image, redir, html;
    int32_t bannerTypeId = 0;
    EXPECT_EQ(RpcGetBannerEx(&cookie, name, mask, &bannerTypeId, &image, &redir, &html), 0);
    return html;
  };
  const auto byPage = [](const std::string& name, int32_t mask) {
    RpcString cookie, image, redir, html;
    int32_t bannerTypeId = 0;
    EXPECT_EQ(RpcGetBannerPageCodeName(&cookie, name, 1, mask, &bannerTypeId, &image, &redir, &html), 0);
    return html;
  };
  EXPECT_EQ(byZone("home_side_skyscraper", 14), std::optional<std::string>("home_side_skyscraper"));
  EXPECT_EQ(byZone("Home_Side_Skyscraper", 14), std::optional<std::string>(""));
  EXPECT_EQ(byZone("SessionId", 14), std::optional<std::string>(""));
  EXPECT_EQ(byPage("sports_results", 14), std::optional<std::string>("sports_results"));
  EXPECT_EQ(byPage("no_such_page", 14), std::optional<std::string>(""));
  EXPECT_FALSE(byZone("home_side_skyscraper", 6).has_value()) << "not asked";
  EXPECT_NE(byZone("home_side_skyscraper", 15), std::optional<std::string>("home_side_skyscraper"))
      << "the markup wins when it is asked for";
}

TEST_F(RpcProceduresTest, NothingServedGivesBannerTypeOne) {
  RpcString cookie, image, redir, html;
  int32_t bannerTypeId = 99;
  // Paused, and a code name the cache does not hold.
  Module().Handler(SERVICE_CONTROL_PAUSE);
  ASSERT_EQ(
      Procedures().RpcGetBannerEx(&cookie, "no_such_zone", 7, &bannerTypeId, &image, &redir, &html),
      0);
  EXPECT_EQ(bannerTypeId, kEmptyBannerTypeId);
  EXPECT_EQ(html, std::optional<std::string>(""));
  EXPECT_EQ(cookie, std::optional<std::string>(""));
}

struct Counters {
  int32_t interval, today, total;
};

Counters CountersOf(CServiceModule& module, int32_t lCampId) {
  CLock<CRecursiveMutex> lock(g_csModel);
  const CCampaign& campaign = *module.Model().FindCampaign(lCampId);
  return {campaign.m_lViewedInterval, campaign.m_lViewedToday, campaign.m_lViewed};
}

TEST_F(RpcProceduresTest, CountingAdvancesOnlyCampaignsPaidByThatEvent) {
  const struct {
    bool click;
    uint8_t campType;
    bool advances;
  } cases[] = {
      {false, qvCampTypeImages, true},
      {false, qvCampTypeClicks, false},
      {true, qvCampTypeClicks, true},
      {true, qvCampTypeImages, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.click ? "click" : "image") << " on type " << static_cast<int>(c.campType));
    {
      CLock<CRecursiveMutex> lock(g_csModel);
      Module().Model().FindCampaign(kClicksCampId)->m_bCampTypeId = c.campType;
    }
    const Counters before = CountersOf(Module(), kClicksCampId);
    const int32_t result = c.click ? Procedures().RpcAddClickCount(5, kClicksCampId, 3, 5)
                                   : Procedures().RpcAddImageCount(5, kClicksCampId, 3, 5);
    EXPECT_EQ(result, 0);
    const Counters after = CountersOf(Module(), kClicksCampId);
    const int step = c.advances ? 1 : 0;
    EXPECT_EQ(after.interval, before.interval + step);
    EXPECT_EQ(after.today, before.today + step);
    EXPECT_EQ(after.total, before.total + step);

    CStatList& list = c.click ? Module().PendingStatistics().StatClickList()
                              : Module().PendingStatistics().StatImageList();
    const std::vector<StatItem> queued = TakeQueued(list);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], (StatItem{5, kClicksCampId, 3, 5}));
  }
}

TEST_F(RpcProceduresTest, CountingNeverWaitsForTheModelAndQueuesAnyIds) {
  const Counters before = CountersOf(Module(), kClicksCampId);
  {
    std::unique_lock<CRecursiveMutex> busy(g_csModel);
    EXPECT_EQ(CallElsewhere(
                  Procedures(),
                  [](IVelmoraRpcHandler& p) { return p.RpcAddClickCount(5, kClicksCampId, 3, 5); }),
              0);
  }
  const Counters after = CountersOf(Module(), kClicksCampId);
  EXPECT_EQ(after.total, before.total);
  EXPECT_EQ(after.today, before.today);

  EXPECT_EQ(Procedures().RpcAddClickCount(-1, 424242, 0, 0), 0);
  const std::vector<StatItem> queued = TakeQueued(Module().PendingStatistics().StatClickList());
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[1], (StatItem{-1, 424242, 0, 0}));
}

// Image loads and clicks arrive beside banner requests all the time: the
// model is ready throughout, so every banner comes from it and every count
// advances the campaign it pays, however the two meet.
TEST_F(RpcProceduresTest, BannersAndCountsAtOnceNeverFindTheModelBusy) {
  constexpr int kBanners = 2000;
  // No pacing step or reload may take the model meanwhile.
  CLock<CMutex> noReload(g_csReload);
  TakePageViews();
  const Counters before = CountersOf(Module(), kClicksCampId);
  std::atomic<bool> bannersDone{false};
  int clicks = 0;
  std::thread clicker([&] {
    for (; !bannersDone.load(); ++clicks) Procedures().RpcAddClickCount(5, kClicksCampId, 3, 5);
  });
  for (int i = 0; i < kBanners; ++i) CallWithMask(Procedures(), 1);
  bannersDone = true;
  clicker.join();

  EXPECT_EQ(TakePageViews().size(), static_cast<size_t>(kBanners)) << "banners answered from the default cache";
  EXPECT_EQ(CountersOf(Module(), kClicksCampId).today - before.today, clicks)
      << "clicks that skipped the counters of the campaign they pay";
  Module().PendingStatistics().StatClickList().TakeAll();
}

// A routine takes its call up once it holds its lock: a call whose caller
// has given up by then is neither served nor counted, and changes nothing.
TEST_F(RpcProceduresTest, ACallTakenUpAfterItsCallersDeadlineDoesNothing) {
  const auto gaveUp = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  const auto waits = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (const BannerRoutine& routine : kBannerRoutines) {
    SCOPED_TRACE(routine.name);
    TakePageViews();
    {
      const CRpcServedCallScope served(gaveUp);
      EXPECT_EQ(routine.call(Procedures()), kRpcCallTimedOut);
    }
    EXPECT_TRUE(TakePageViews().empty());
    {
      const CRpcServedCallScope served(waits);
      EXPECT_EQ(routine.call(Procedures()), 0);
    }
    EXPECT_EQ(TakePageViews().size(), 1u);
  }
  {
    const CRpcServedCallScope served(gaveUp);
    EXPECT_EQ(Procedures().RpcSetAdvInterval(30), kRpcCallTimedOut);
    EXPECT_EQ(Procedures().RpcServerTest(), kRpcCallTimedOut);
    EXPECT_EQ(Procedures().RpcReInitAllData(), kRpcCallTimedOut);
    EXPECT_EQ(Procedures().RpcAddImageCount(5, kClicksCampId, 3, 5), kRpcCallTimedOut);
    EXPECT_EQ(Procedures().RpcAddClickCount(5, kClicksCampId, 3, 5), kRpcCallTimedOut);
  }
  EXPECT_TRUE(Module().PendingStatistics().StatImageList().TakeAll().empty());
  EXPECT_TRUE(Module().PendingStatistics().StatClickList().TakeAll().empty());
  EXPECT_EQ(Module().ReInitPeriod().hours, 1) << "an expired call changed the pacing period";
}

TEST_F(RpcProceduresTest, SetAdvIntervalAcceptsOneToSixtyMinutes) {
  const struct {
    int32_t minutes;
    int32_t result;
    CIntervalPeriod period;
  } cases[] = {
      {0, E_FAIL, {1, 0, 0}}, {1, 0, {0, 1, 0}},        {60, 0, {1, 0, 0}},
      {30, 0, {0, 30, 0}},    {61, E_FAIL, {0, 30, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.minutes << " minutes");
    EXPECT_EQ(Procedures().RpcSetAdvInterval(c.minutes), c.result);
    const CIntervalPeriod period = Module().ReInitPeriod();
    EXPECT_EQ(period.hours, c.period.hours);
    EXPECT_EQ(period.minutes, c.period.minutes);
    EXPECT_EQ(period.seconds, c.period.seconds);
  }
}

TEST_F(RpcProceduresTest, ModelRoutinesAnswerTheirWorkersResults) {
  EXPECT_EQ(Procedures().RpcServerTest(), 0);
  EXPECT_EQ(Procedures().RpcReInitIntervals(), 0);
  EXPECT_EQ(Procedures().RpcDeleteZone(999), 0);    // not in the model
  EXPECT_EQ(Procedures().RpcAddZone(999), E_FAIL);  // no such row
  EXPECT_EQ(Procedures().RpcUpdateAdvertiser(1), 0);
  EXPECT_EQ(Procedures().RpcReInitAllData(), 0);
  // The reload keeps serving from the model.
  TakePageViews();
  EXPECT_EQ(CallWithMask(Procedures(), 1), 0);
  const std::vector<StatItem> views = TakePageViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].lZoneId, kResultsZoneId);
}

// When the model in service was loaded: the start-up load's, then each whole
// reload's, told also while a reload holds the model's locks; a reload that
// fails leaves the stamp of the model that stays.
TEST_F(RpcProceduresTest, ModelLoadTellsWhenTheModelInServiceWasLoaded) {
  const auto stamp = [this] {
    RpcString loadedAt;
    int32_t milliseconds = -1;
    EXPECT_EQ(Procedures().RpcGetModelLoad(&loadedAt, &milliseconds), 0);
    EXPECT_GE(milliseconds, 0);
    return loadedAt.value_or("none");
  };
  const std::string started = stamp();
  EXPECT_TRUE(CDbValue(started).AsDate().IsValid()) << started;
  {
    CLock<CMutex> reload(g_csReload);
    CLock<CRecursiveMutex> model(g_csModel);
    EXPECT_EQ(CallElsewhere(Procedures(),
                            [&](IVelmoraRpcHandler&) { return stamp() == started ? 0 : 1; }),
              0);
  }

  // An hour back, so the reload's stamp differs from the start's.
  CFixedClock clock(GetNow().AddSeconds(-3600));
  SetClock(&clock);
  CAdoConnection database;
  ASSERT_TRUE(OpenServiceConnection(&database));
  ASSERT_TRUE(database.Execute("ALTER TABLE zones RENAME TO zones_away", {}, nullptr));
  EXPECT_EQ(Procedures().RpcReInitAllData(), E_FAIL);
  EXPECT_EQ(stamp(), started);
  ASSERT_TRUE(database.Execute("ALTER TABLE zones_away RENAME TO zones", {}, nullptr));
  EXPECT_EQ(Procedures().RpcReInitAllData(), 0);
  EXPECT_EQ(stamp(), clock.Now().ToIsoText());
  SetClock(nullptr);
}

// Every line of the log directory, the hours' files in order.
std::vector<std::string> LogLines() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(GetLogDir())) {
    names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    std::ifstream in(name, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

// The counting routines' trace, made on the log writer's thread from the
// values the call took, keeps its text.
TEST_F(RpcProceduresTest, CountingTracesTheCallAndItsIds) {
  std::filesystem::create_directories(GetLogDir());
  SetLogEnabled(true);
  CBackgroundLogWriter logWriter;
  EXPECT_EQ(Procedures().RpcAddImageCount(5, kClicksCampId, 3, 6), 0);
  EXPECT_EQ(Procedures().RpcAddClickCount(-1, 424242, 0, 0), 0);
  SetLogEnabled(false);
  logWriter.Stop();

  std::string log;
  for (const std::string& line : LogLines()) log += line + "\n";
  const std::string ids = "lCampId = " + std::to_string(kClicksCampId);
  EXPECT_NE(log.find(" Remote Procedure Call: RpcAddImageCount()\r\nlZoneId = 5, " + ids +
                     ", lOrderId = 3, lBannerId = 6\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" Remote Procedure Call: RpcAddClickCount()\r\n"
                     "lZoneId = -1, lCampId = 424242, lOrderId = 0, lBannerId = 0\r\n"),
            std::string::npos)
      << log;
}

// Many clients at once through the real RPC path while the inventory
// reloads, logging on: every call is answered, and each call's trace line
// is followed by the line of the banner it served, never by another call's.
TEST_F(RpcProceduresTest, ConcurrentBannerCallsDuringReloadsAreAnsweredAndKeepTheirLogLinesTogether) {
  constexpr int kClients = 8;
  constexpr int kCallsEach = 150;
  std::filesystem::create_directories(GetLogDir());
  SetLogEnabled(true);
  // As the service writes its log.
  CBackgroundLogWriter logWriter(std::chrono::milliseconds(1));
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      for (int call = 0; call < kCallsEach; ++call) {
        RpcString cookie, image, redir, html;
        int32_t bannerTypeId = 0;
        const int32_t result =
            RpcGetBanner(&cookie, kResultsPageId, 1, 7, &bannerTypeId, &image, &redir, &html);
        if (result != 0 || html.value_or("").find("<IMG SRC=") == std::string::npos) ++wrong;
      }
    });
  }
  for (int reload = 0; reload < 3; ++reload) EXPECT_EQ(RpcReInitAllData(), 0);
  for (std::thread& client : clients) client.join();
  SetLogEnabled(false);
  logWriter.Stop();

  EXPECT_EQ(wrong.load(), 0);
  const std::vector<std::string> lines = LogLines();
  int traced = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("Remote Procedure Call: RpcGetBanner()") == std::string::npos) continue;
    ++traced;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_NE(lines[i + 1].find("m_lBannerId = "), std::string::npos) << lines[i + 1];
  }
  EXPECT_EQ(traced, kClients * kCallsEach);
}

TEST_F(RpcProceduresTest, ServiceShutdownEndsRunAndStopsTheServer) {
  EXPECT_EQ(RpcServiceShutdown(), 0);
  ASSERT_TRUE(WaitForRunToEnd());
  EXPECT_EQ(Module().RpcServer().RpcState(), kRpcStateStopped);
  EXPECT_EQ(Module().m_nModelState.load(), kModelStateStopped);
  // The signal is closed once the loop ends.
  EXPECT_EQ(Procedures().RpcServiceShutdown(), E_FAIL);
}

}  // namespace
}  // namespace velmora
