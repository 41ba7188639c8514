#include "service/selection/banner_selection.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string_view>

#include "service/selection/banner_markup.h"
#include "service/selection/default_banners.h"
#include "shared/cookies/frequency_cookies.h"
#include "shared/log/log_writer.h"
#include "shared/random/random_source.h"

namespace velmora {

namespace {

constexpr int kSecondsPerDay = 86400;
constexpr int kLastSecondOfDay = kSecondsPerDay - 1;

// r in 0..1, both ends included.
double Draw() { return GetRandomSource().Rand() / static_cast<double>(kRandMax); }

int SecondsOfDay(const CDateTime& value) {
  const long long seconds = std::llround(value.Days() * kSecondsPerDay);
  const long long ofDay = seconds % kSecondsPerDay;
  return static_cast<int>(ofDay < 0 ? ofDay + kSecondsPerDay : ofDay);
}

// What one request knows of the present, read from the clock once.
struct CRequestTime {
  explicit CRequestTime(const CDateTime& present)
      : now(present),
        today(present.DatePart()),
        timeOfDay(present.TimePart()),
        weekday(present.GetDayOfWeek()) {}
  CDateTime now;
  CDateTime today;
  CDateTime timeOfDay;
  int weekday;  // 1 Sunday .. 7 Saturday
};

// 1: a cap on the count of servings; 2: a cap per period.
int CapFlags(const CCampaign& campaign) {
  int flags = 0;
  if (campaign.m_nCampClientMaxCount >= 0) flags |= 1;
  if (campaign.m_nCampClientPeriodCount >= 0 && campaign.m_nCampClientPeriodTime >= 0) flags |= 2;
  return flags;
}

// What the cap test read from the cookies, kept for writing them back.
struct CCapState {
  int capFlags = 0;
  int16_t count = 0;  // servings so far (AKC), 0 without the cookie
  int slot = 0;       // the AKD slot of this serving: count mod period count
};

enum class CapResult { kPass, kFail, kBadCookie };

bool PassesDeliveryType(const CZoneCampaign& link, size_t n, size_t linkCount, double elapsed) {
  const CCampaign& campaign = *link.pCampaign;
  switch (campaign.m_bCampTypeId) {
    case qvCampTypePerc:
      return Draw() * 100 <= link.lDayQuota;
    case qvCampTypeFree:
      // The zone's last link takes whatever the others left.
      return n == linkCount || Draw() * 100 <= 50;
    default:
      // Paced: the interval's plan, pro rata, against the campaign's views
      // this interval (shared by all its zones).
      return static_cast<double>(link.lViewInterval) * elapsed >
             static_cast<double>(campaign.m_lViewedInterval);
  }
}

bool PassesWeekday(const CCampaign& campaign, int weekday) {
  return campaign.m_lCampWeekday < 0 || (campaign.m_lCampWeekday & (1 << weekday)) != 0;
}

// The period cap: fewer servings than the ring holds, or the serving that
// the ring slot recorded lies at least the period time back. A missing slot
// stands for now and one that cannot be read for 0 minutes ago.
bool PeriodOk(const CCampaign& campaign, std::string_view cookie, const CCapState& caps,
              const CDateTime& now) {
  if (caps.count < campaign.m_nCampClientPeriodCount) return true;
  long long minutes = 0;
  std::string_view text;
  if (FindCookieValue(cookie, CCookieName::Time(campaign.m_lCampId, caps.slot).View(), &text)) {
    const CDateTime servedAt = ParseCookieDateTime(text);
    if (servedAt.IsValid()) minutes = now.SecondsSince(servedAt) / 60;
  }
  return campaign.m_nCampClientPeriodTime <= minutes;
}

CapResult TestCaps(const CCampaign& campaign, std::string_view cookie, const CDateTime& now,
                   CCapState* caps) {
  caps->capFlags = CapFlags(campaign);
  if (caps->capFlags == 0) return CapResult::kPass;
  // A capped campaign is never served to a browser that sends no cookies.
  if (cookie.empty()) return CapResult::kFail;

  caps->count = 0;
  std::string_view text;
  if (FindCookieValue(cookie, CCookieName::Count(campaign.m_lCampId).View(), &text) &&
      !ParseCookieCount(text, &caps->count)) {
    return CapResult::kBadCookie;
  }
  const bool underMax =
      (caps->capFlags & 1) == 0 || caps->count < campaign.m_nCampClientMaxCount;
  if ((caps->capFlags & 2) == 0) return underMax ? CapResult::kPass : CapResult::kFail;

  // A ring of no slots admits nobody (and must not be divided by).
  if (campaign.m_nCampClientPeriodCount <= 0 || !underMax) return CapResult::kFail;
  caps->slot = caps->count % campaign.m_nCampClientPeriodCount;
  return PeriodOk(campaign, cookie, *caps, now) ? CapResult::kPass : CapResult::kFail;
}

void WriteCapCookies(const CCampaign& campaign, const CCapState& caps, const CRequestTime& time,
                     std::string& lines) {
  if (caps.capFlags == 0) return;
  // The count stays at the top of its 16 bits rather than wrapping negative,
  // which would read as "never served".
  const int16_t next = caps.count < std::numeric_limits<int16_t>::max()
                           ? static_cast<int16_t>(caps.count + 1)
                           : caps.count;
  AppendSetCookie(lines, CCookieName::Count(campaign.m_lCampId).View(), next, time.today);
  if ((caps.capFlags & 2) != 0) {
    AppendSetCookie(lines, CCookieName::Time(campaign.m_lCampId, caps.slot).View(), time.now,
                    time.today);
  }
}

void CountView(CCampaign& campaign) {
  // Click- and image-paid campaigns count when the click or image load arrives.
  if (campaign.m_bCampTypeId == qvCampTypeClicks || campaign.m_bCampTypeId == qvCampTypeImages) {
    return;
  }
  campaign.m_lViewedInterval = SaturatingAdd(campaign.m_lViewedInterval, 1);
  campaign.m_lViewedToday = SaturatingAdd(campaign.m_lViewedToday, 1);
  campaign.m_lViewed = SaturatingAdd(campaign.m_lViewed, 1);
}

const CBannerType* BannerTypeOf(const CAdModel& model, const CZone& zone) {
  const CPagePosition* position = zone.m_pPagePosition;
  if (position == nullptr) return nullptr;
  return model.FindBannerTypeBySize(
      {position->m_nPagePositionWidth, position->m_nPagePositionHeight});
}

// An error during selection: logged, and the zone's default answers.
void FailOver(CServeContext& context, const CZone* zone, int32_t lContextTypes,
              CBannerReply& reply, const char* what) {
  if (zone != nullptr) {
    WriteLog(LOG_ERROR, "[GetBanner, lZoneId = %ld] %s\r\n", static_cast<long>(zone->m_lZoneId),
             what);
  } else {
    WriteLog(LOG_ERROR, "[GetBanner] %s\r\n", what);
  }
  GetBannerDefault(context, zone, lContextTypes, reply);
}

void Serve(CServeContext& context, const CZone& zone, CCampaign& campaign,
           const CBannerWeight& weight, const CCapState& caps, const CRequestTime& time,
           bool hasCookie, int32_t lContextTypes, CBannerReply& reply) {
  if (hasCookie) WriteCapCookies(campaign, caps, time, reply.cookie);
  CountView(campaign);

  const CBanner& banner = *weight.m_pBanner;
  const CTrackingIds ids{zone.m_lZoneId, campaign.m_lCampId, campaign.m_lOrderId,
                         weight.m_lBannerId};
  PrepareServedBanner({banner.m_strBannerHtml, banner.m_strBannerImageUrl,
                       banner.m_strBannerRedirUrl, banner.m_lBannerFlagId},
                      ids, lContextTypes, context.links,
                      context.placeholders, reply);
  context.pageViews.AddPageView(ids.lZoneId, ids.lCampId, ids.lOrderId, ids.lBannerId);
  WriteLogLater(LOG_TRACE, [ids, lBannerTypeId = banner.m_lBannerTypeId,
                            lViewedToday = campaign.m_lViewedToday](CLogText& text) {
    text.Format("lZoneId = %ld, lCampId = %ld, lOrderId = %ld, m_lBannerId = %ld\r\n"
                "lBannerTypeId = %ld\r\nm_lViewedToday = %ld\r\n",
                static_cast<long>(ids.lZoneId), static_cast<long>(ids.lCampId),
                static_cast<long>(ids.lOrderId), static_cast<long>(ids.lBannerId),
                static_cast<long>(lBannerTypeId), static_cast<long>(lViewedToday));
  });
  reply.lBannerTypeId = banner.m_lBannerTypeId;
}

double PeriodSeconds(const CIntervalPeriod& period) {
  return static_cast<double>(period.hours) * 3600 + static_cast<double>(period.minutes) * 60 +
         static_cast<double>(period.seconds);
}

void SelectAndServe(CServeContext& context, const CAdModel& model, const CZone* zone,
                    int32_t lContextTypes, CBannerReply& reply) {
  const CRequestTime time(GetNow());
  // Links are computed for one day; until the reload after midnight the zone
  // counts as missing.
  const long long nowSeconds = time.now.SecondsSince(CDateTime::FromDays(0));
  if (zone == nullptr || !zone->m_dtDay.IsValid() || !(zone->m_dtDay == time.today)) {
    context.requestLines.Write("[GetBanner] Zone not found\r\n", nowSeconds);
    GetBannerDefault(context, nullptr, lContextTypes, reply);
    return;
  }
  // Above 1 when the interval's recomputation is late.
  const double elapsed =
      static_cast<double>(time.now.SecondsSince(zone->m_dtInterval)) / PeriodSeconds(context.period);
  const bool hasCookie = !reply.cookie.empty();

  CCampaign* chosen = nullptr;
  CCapState caps;
  const size_t linkCount = zone->m_listCampaigns.size();
  size_t n = 0;
  for (const auto& link : zone->m_listCampaigns) {
    ++n;
    if (link == nullptr || link->pCampaign == nullptr) continue;
    CCampaign& campaign = *link->pCampaign;
    if (!PassesDeliveryType(*link, n, linkCount, elapsed) ||
        !IsInTimeWindow(campaign.m_tmCampFrom, campaign.m_tmCampTo, time.timeOfDay) ||
        !PassesWeekday(campaign, time.weekday)) {
      continue;
    }
    const CapResult result = TestCaps(campaign, reply.cookie, time.now, &caps);
    if (result == CapResult::kBadCookie) {
      char what[64];
      std::snprintf(what, sizeof what, "cookie AKC_%ld holds no 16-bit number",
                    static_cast<long>(campaign.m_lCampId));
      FailOver(context, zone, lContextTypes, reply, what);
      return;
    }
    if (result == CapResult::kPass) {
      chosen = &campaign;
      break;
    }
  }
  reply.cookie.clear();  // from here on it collects the Set-Cookie lines

  const CBannerType* type = chosen != nullptr ? BannerTypeOf(model, *zone) : nullptr;
  const CBannerWeight* weight =
      type != nullptr ? GetBannerWeight(chosen, type->m_lBannerTypeId, time.timeOfDay,
                                        &context.requestLines)
                      : nullptr;
  if (weight == nullptr) {
    if (zone->m_nZoneMasterZonesActive != 0) {
      char line[128];
      const int length = std::snprintf(
          line, sizeof line, "[GetBanner, lZoneId = %ld] Banner weight is null, default banner sended\r\n",
          static_cast<long>(zone->m_lZoneId));
      context.requestLines.Write(std::string_view(line, static_cast<size_t>(length)), nowSeconds);
      GetBannerDefault(context, zone, lContextTypes, reply);
    } else {
      AnswerEmpty(lContextTypes, reply);
    }
    return;
  }
  Serve(context, *zone, *chosen, *weight, caps, time, hasCookie, lContextTypes, reply);
}

// The weight a draw picks from the owner's list, or null.
CBannerWeight* PickWeight(const CCampaign& campaign, int32_t lBannerTypeId,
                          const CDateTime& timeOfDay) {
  const std::vector<CBannerWeight*>* weights = &campaign.m_listWeights;
  const CTypeWeights* totals = &campaign.m_mapTypeWeights;
  if (weights->empty()) {
    if (campaign.m_pOrder == nullptr) return nullptr;
    weights = &campaign.m_pOrder->m_listWeights;
    totals = &campaign.m_pOrder->m_mapTypeWeights;
  }
  const auto matches = [&](const CBannerWeight* weight) {
    return weight != nullptr && weight->m_pBanner != nullptr &&
           weight->m_pBanner->m_lBannerTypeId == lBannerTypeId;
  };
  const auto inWindow = [&](const CBannerWeight* weight) {
    return IsInTimeWindow(weight->m_tmBannerWeightFrom, weight->m_tmBannerWeightTo, timeOfDay);
  };

  if (weights->size() == 1) {
    CBannerWeight* only = weights->front();
    return matches(only) && inWindow(only) ? only : nullptr;
  }
  if (weights->empty()) return nullptr;

  const auto total = totals->find(lBannerTypeId);
  const double totalWeight = total != totals->end() ? total->second : 100;
  const auto threshold = static_cast<long long>(Draw() * totalWeight);
  long long sum = 0;
  for (CBannerWeight* weight : *weights) {
    if (!matches(weight)) continue;
    sum += weight->m_lBannerWeight;
    if (threshold > sum) continue;
    if (inWindow(weight)) return weight;
  }
  return nullptr;
}

}  // namespace

bool IsInTimeWindow(const CDateTime& from, const CDateTime& to, const CDateTime& timeOfDay) {
  const bool hasFrom = !from.IsNull();
  const bool hasTo = !to.IsNull();
  if (!hasFrom && !hasTo) return true;
  const int now = SecondsOfDay(timeOfDay);
  int start = hasFrom ? SecondsOfDay(from) : 0;
  int end = hasTo ? SecondsOfDay(to) : 0;
  if (hasFrom && hasTo && start > end) {
    // Over midnight: test the half that holds the present time.
    if (now < end) {
      start = 0;
    } else {
      end = kLastSecondOfDay;
    }
  }
  return (!hasFrom || now >= start) && (!hasTo || now < end);
}

CBannerWeight* GetBannerWeight(const CCampaign* campaign, int32_t lBannerTypeId,
                               const CDateTime& timeOfDay, CRequestLineLog* requestLines) {
  if (campaign == nullptr) {
    WriteLog(LOG_ERROR, "[GetBannerWeight, lBannerTypeId = %ld] lpAdvertiser is null\r\n",
             static_cast<long>(lBannerTypeId));
    return nullptr;
  }
  CBannerWeight* weight = PickWeight(*campaign, lBannerTypeId, timeOfDay);
  if (weight == nullptr) {
    char line[128];
    const int length = std::snprintf(
        line, sizeof line, "[GetBannerWeight, lCampId = %ld, lBannerTypeId = %ld] Banner weight is null\r\n",
        static_cast<long>(campaign->m_lCampId), static_cast<long>(lBannerTypeId));
    const std::string_view text(line, static_cast<size_t>(length));
    if (requestLines != nullptr) {
      requestLines->Write(text);
    } else {
      WriteLog(LOG_ERROR, "%s", line);
    }
  }
  return weight;
}

void GetBanner(CServeContext& context, const CAdModel& model, const CZone* zone,
               int32_t lContextTypes, CBannerReply& reply) {
  try {
    SelectAndServe(context, model, zone, lContextTypes, reply);
  } catch (const std::exception& error) {
    // Counters and cookie lines already written stay as they are.
    FailOver(context, zone, lContextTypes, reply, error.what());
  }
}

}  // namespace velmora
