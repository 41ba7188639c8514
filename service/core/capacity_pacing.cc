/*
 * Turns a page's capacity records into view counts and pacing targets for campaigns. GetCapacity
 * counts a campaign's views over its remaining days and for today. Each day is either its full
 * weekday capacity or, under a time window, the hourly share computed by GetCampCapacityDay.
 * GetCampCoeff gives the share of today's window views due by the end of the current hour.
 * ComputeZoneQuota turns these into a day quota and a first interval target, and
 * ComputeIntervalViews and ReInitZoneIntervals refresh that target each interval. Sums and
 * products are kept in 64 or 128 bits and saturate instead of wrapping.
 */
#include "service/core/capacity_pacing.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "shared/log/log_writer.h"

namespace velmora {

namespace {

constexpr int kSecondsPerDay = 86400;
constexpr const char* kNoCapacity = "capacity records missing";

// NaN becomes 0 and out-of-range values saturate at the int32 limits. Fractions are truncated
// toward zero by the final cast.
int32_t ClampToInt32(long double value) {
  if (std::isnan(static_cast<double>(value))) return 0;
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int64_t ClampToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // -2^63 is exactly int64 min, so only values strictly below it overflow.
  if (value < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// Saturates instead of wrapping. A signed overflow needs a and b of the same sign, so the sign of
// b tells which limit was passed.
int64_t AddClamped(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// Rounds half up by truncation, as every hour's share is rounded on its own.
int64_t Near(double x) { return ClampToInt64(std::trunc(x + 0.5)); }

// Views per unit of hourly weight on a day of the given weekday (1 Sunday).
double ViewsPerWeight(const CCapacityWeek& weekly, const CCapacityHours& runningSums,
                      int dayOfWeek) {
  // With the defaults on a Monday (dayOfWeek 2), weekly[1] = 100 and runningSums[23] = 24, giving
  // about 4.17 views per unit of hourly weight. A zero weight total gives 0.
  if (runningSums[23] <= 0 || dayOfWeek < 1 || dayOfWeek > 7) return 0;
  return static_cast<double>(weekly[dayOfWeek - 1]) / runningSums[23];
}

int SecondsOfDay(const CDateTime& time) {
  return time.GetHour() * 3600 + time.GetMinute() * 60 + time.GetSecond();
}

// A campaign's daily window on copies of its bounds. A missing bound is
// open (00:00:00 or 23:59:59); over midnight, only the half holding the
// present time, or coming next, counts.
struct CCampWindow {
  bool hasFrom = false;
  bool hasTo = false;
  int fromHour = 0;
  int fromMinute = 0;
  int toHour = 23;
  int toMinute = 59;
};

// from > to means the window crosses midnight. For 22:00 to 02:00 at 01:00 now, it becomes 00:00
// to 02:00; at 12:00 now, it becomes 22:00 to 23:59. Seconds are dropped when splitting into hour
// and minute.
CCampWindow PrepareWindow(const CDateTime& tmFrom, const CDateTime& tmTo) {
  CCampWindow window;
  window.hasFrom = tmFrom.IsValid();
  window.hasTo = tmTo.IsValid();
  int from = window.hasFrom ? SecondsOfDay(tmFrom) : 0;
  int to = window.hasTo ? SecondsOfDay(tmTo) : kSecondsPerDay - 1;
  if (from > to) {
    const int now = SecondsOfDay(GetTimeOfDay());
    if (now < to) {
      from = 0;
    } else {
      to = kSecondsPerDay - 1;
    }
  }
  window.fromHour = from / 3600;
  window.fromMinute = from / 60 % 60;
  window.toHour = to / 3600;
  window.toMinute = to / 60 % 60;
  return window;
}

// Share of the day's total reached by the end of the current hour: default sums 1..24 at hour 11
// give 12 / 24 = 0.5. No weight yet gives 0. A zero total falls back to hour / 24, and a zero
// share becomes 1/24.
template <typename T>
double HourCoeff(const std::array<T, 24>& sums) {
  int hour = GetNow().GetHour();
  if (hour < 0) hour = 0;
  if (hour > 23) hour = 23;
  const double total = static_cast<double>(sums[23]);
  const double reached = static_cast<double>(sums[hour]);
  if (reached == 0) return 0;
  const double coeff = total != 0 ? reached / total : hour / 24.0;
  return coeff == 0 ? 1.0 / 24 : coeff;
}

}  // namespace

CCapacityHours DefaultCapacityHours() {
  CCapacityHours hours;
  hours.fill(1);
  return hours;
}

CCapacityHours DefaultCapacityRunningSums() { return BuildRunningSums(DefaultCapacityHours()); }

// The running total is kept in 64 bits, so only each stored entry saturates, not the sum itself.
CCapacityHours BuildRunningSums(const CCapacityHours& values) {
  CCapacityHours sums{};
  int64_t sum = 0;
  for (size_t h = 0; h < values.size(); ++h) {
    sum += values[h];
    sums[h] = ClampToInt32(sum);
  }
  return sums;
}

// A period of 0 h 15 m at 10:37:42 gives 10:30:00. The default 1 h keeps the hour and zeroes the
// minute and second.
CDateTime AlignToIntervalGrid(const CDateTime& now, const CIntervalPeriod& period) {
  int hour = now.GetHour();
  if (period.hours > 0) hour = hour / period.hours * period.hours;
  const int minute = period.minutes > 0 ? now.GetMinute() / period.minutes * period.minutes : 0;
  const int second = period.seconds > 0 ? now.GetSecond() / period.seconds * period.seconds : 0;
  return CDateTime::FromParts(now.GetYear(), now.GetMonth(), now.GetDay(), hour, minute, second);
}

int GetCapacityHour(CAdModel& model, int32_t lPageId, CCapacityHours** out) {
  *out = model.CapacityHourFor(lPageId);
  return 1;
}

int GetCapacityDay(CAdModel& model, int32_t lPageId, CCapacityHours** out) {
  *out = model.CapacityDayFor(lPageId);
  return 1;
}

int GetCapacityWeek(CAdModel& model, int32_t lPageId, CCapacityWeek** out) {
  *out = model.CapacityWeekFor(lPageId);
  return 1;
}

int64_t GetCampCapacityDay(int32_t lPageId, const CCapacityWeek& weekly,
                           const CCapacityHours& runningSums, const CCapacityHours& hourly,
                           const CDateTime& day, int fromHour, int fromMinute, int toHour,
                           int toMinute) {
  if (fromHour < 0 || fromHour > 23 || toHour < 0 || toHour > 23 || fromMinute < 0 ||
      fromMinute > 59 || toMinute < 0 || toMinute > 59) {
    WriteLog(LOG_ERROR, "[GetCampCapacityDay, lPageId=%ld] %s\r\n", static_cast<long>(lPageId),
             "time out of range");
    return 0;
  }
  const double s = ViewsPerWeight(weekly, runningSums, day.GetDayOfWeek());
  if (fromHour == toHour) {
    return Near(std::abs(toMinute - fromMinute) / 60.0 * hourly[toHour] * s);
  }
  // Example with hourly weight 1 and s = 4.17, from 9:30 to 11:15: the first half hour gives
  // Near(2.08) = 2, then hour 11's quarter gives Near(1.04) = 1, then full hour 10 gives
  // Near(4.17) = 4, for a total of 7. With fromMinute 0, the loop counts fromHour in full. With
  // toMinute 0, toHour adds nothing.
  int64_t result = 0;
  int hour = fromHour;
  if (fromMinute > 0) {
    result = AddClamped(result, Near((1 - fromMinute / 60.0) * hourly[fromHour] * s));
    hour = fromHour + 1 > 23 ? 23 : fromHour + 1;
  }
  if (toMinute > 0) result = AddClamped(result, Near(toMinute / 60.0 * hourly[toHour] * s));
  for (int i = hour; i < toHour; ++i) result = AddClamped(result, Near(hourly[i] * s));
  return result;
}

int GetCapacity(int32_t lPageId, const CCapacityWeek* weekly, const CCapacityHours* runningSums,
                const CCapacityHours* hourly, CDateTime dtCampFrom, CDateTime dtCampTo,
                CDateTime tmCampFrom, CDateTime tmCampTo, int32_t lCampWeekday, int64_t* total,
                int64_t* today) {
  *total = 0;
  *today = 0;
  if (weekly == nullptr || runningSums == nullptr || hourly == nullptr) {
    WriteLog(LOG_ERROR, "[GetCapacity, lPageId = %ld] %s\r\n", static_cast<long>(lPageId),
             kNoCapacity);
    return 0;
  }
  const CDateTime todayDate = GetToday();
  // Days already past are not counted, and a missing end means the campaign is counted up to today
  // only.
  if (!dtCampFrom.IsValid() || dtCampFrom < todayDate) dtCampFrom = todayDate;
  if (!dtCampTo.IsValid()) dtCampTo = todayDate;

  const bool hasWindow = tmCampFrom.IsValid() || tmCampTo.IsValid();
  const bool hasWeekdays = lCampWeekday >= 0;
  const CCampWindow window = PrepareWindow(tmCampFrom, tmCampTo);

  auto capacityOf = [&](const CDateTime& day) -> int64_t {
    const int dow = day.GetDayOfWeek();
    // A negative lCampWeekday means every day counts. Otherwise bit dow (1 Sunday to 7) must be
    // set, so Monday needs bit 1 << 2 and bit 0 is never read.
    if (hasWeekdays && (lCampWeekday & (1 << dow)) == 0) return 0;
    if (!hasWindow) return (*weekly)[dow - 1];
    return GetCampCapacityDay(lPageId, *weekly, *runningSums, *hourly, day, window.fromHour,
                              window.fromMinute, window.toHour, window.toMinute);
  };

  // A day's capacity depends only on its weekday, so the days from the
  // start to the end (each day d with d <= end) are counted per weekday
  // instead of walked one by one: a campaign booked for decades costs no
  // more than one booked for a week.
  const long long seconds = dtCampTo.SecondsSince(dtCampFrom);
  if (seconds >= 0) {
    // Both end days are counted. For 10 days, k = 0, 1, 2 each occur twice (10 / 7 + 1) and k = 3
    // to 6 once, which totals 10. A negative span leaves total at 0, while today is still
    // computed.
    const int64_t days = seconds / 86400 + 1;
    for (int k = 0; k < 7 && k < days; ++k) {
      const int64_t count = days / 7 + (k < days % 7 ? 1 : 0);
      const int64_t capacity = capacityOf(dtCampFrom.AddDays(k));
      int64_t product;
      // Saturates like AddClamped, so a huge day count times a capacity cannot wrap.
      if (__builtin_mul_overflow(capacity, count, &product)) {
        product = (capacity > 0) ? std::numeric_limits<int64_t>::max()
                                 : std::numeric_limits<int64_t>::min();
      }
      *total = AddClamped(*total, product);
    }
  }
  *today = capacityOf(todayDate);
  return 1;
}

double GetHourCoeff(const CCapacityHours& sums) { return HourCoeff(sums); }

double GetCampCoeff(const CCapacityWeek* weekly, const CCapacityHours* runningSums,
                    const CCapacityHours* hourly, CDateTime tmCampFrom, CDateTime tmCampTo) {
  if (weekly == nullptr || runningSums == nullptr || hourly == nullptr) {
    WriteLog(LOG_ERROR, "[GetCampCoeff] %s\r\n", kNoCapacity);
    return 0;
  }
  // s scales every hour alike, so the coefficient differs from the plain hourly shares only
  // through rounding. An s of 0 makes every part 0, and HourCoeff then returns 0.
  const double s = ViewsPerWeight(*weekly, *runningSums, GetNow().GetDayOfWeek());
  const CCampWindow w = PrepareWindow(tmCampFrom, tmCampTo);
  if (w.fromHour == w.toHour) {
    // The whole window lies in one hour: all of it is due once that hour
    // has begun, none of it before.
    return GetNow().GetHour() >= w.fromHour ? 1.0 : 0.0;
  }
  // With no bounds the window spans the whole day, so the page's own running sums already give the
  // share.
  if (!w.hasFrom && !w.hasTo) return GetHourCoeff(*runningSums);

  auto full = [&](int i) { return Near((*hourly)[i] * s); };
  auto firstHour = [&]() {
    return w.fromMinute > 0 ? Near((1 - w.fromMinute / 60.0) * (*hourly)[w.fromHour] * s)
                            : full(w.fromHour);
  };
  // Running sums of today's window only. Hours outside the window add 0, and partial end hours add
  // their minute fraction, so HourCoeff reads the share of window views reached by the current
  // hour.
  std::array<int64_t, 24> windowSums{};
  int64_t running = 0;
  for (int i = 0; i < 24; ++i) {
    int64_t part = 0;
    if (w.hasFrom && !w.hasTo) {
      part = i < w.fromHour ? 0 : i == w.fromHour ? firstHour() : full(i);
    } else if (!w.hasFrom && w.hasTo) {
      if (i < w.toHour) {
        part = full(i);
      } else if (i == w.toHour && w.toMinute > 0) {
        part = Near((*hourly)[w.toHour] * w.toMinute / 60.0 * s);
      }
    } else {
      if (i == w.fromHour) {
        part = firstHour();
      } else if (i > w.fromHour && i < w.toHour) {
        part = full(i);
      } else if (i == w.toHour && w.toMinute > 0) {
        part = Near(w.toMinute / 60.0 * (*hourly)[w.toHour] * s);
      }
    }
    running = AddClamped(running, part);
    windowSums[i] = running;
  }
  return HourCoeff(windowSums);
}

CZoneQuota ComputeZoneQuota(const CCampaign& campaign, int64_t total, int64_t today,
                            double coeff) {
  CZoneQuota quota;
  bool paced = true;
  switch (campaign.m_bCampTypeId) {
    case qvCampTypeFixed:
    case qvCampTypeClicks:
    case qvCampTypeImages: {
      // Only views still owed count. Today's views are added back, because today's share is what
      // this day's quota must cover.
      const int64_t remaining = static_cast<int64_t>(campaign.m_lCampImprCount) - campaign.m_lViewed;
      if (remaining >= 0 && total > 0) {
        // Example: 10000 booked, 4000 viewed, 200 today, today = 400, total = 4000 gives (6200 ×
        // 400) / 4000 = 620. The 128-bit product cannot overflow before the division, which
        // truncates.
        const __int128 due = static_cast<__int128>(remaining + campaign.m_lViewedToday) * today;
        quota.lDayQuota = ClampToInt32(static_cast<long double>(due / total));
      }
      break;
    }
    case qvCampTypeDay:
      // A day-type campaign's count is itself the per-day quota, with no spreading over days.
      quota.lDayQuota = campaign.m_lCampImprCount;
      break;
    case qvCampTypePerc:
      quota.lDayQuota = campaign.m_lCampImprCount;
      paced = false;
      break;
    default:
      paced = false;
      break;
  }
  if (paced) {
    // Example: quota 620, coeff 0.5, 200 viewed today gives trunc(310.5 − 200) = 110. A campaign
    // already ahead gets 0.
    const double views = quota.lDayQuota * coeff + 0.5 - campaign.m_lViewedToday;
    quota.lViewInterval = ClampToInt32(std::trunc(views));
    if (quota.lViewInterval < 0) quota.lViewInterval = 0;
  }
  return quota;
}

int32_t ComputeIntervalViews(int32_t lDayQuota, double coeff, int32_t lViewedToday) {
  // Example: quota 620, coeff 0.5, 200 viewed gives target trunc(341.5 − 200) = 141, then
  // trunc(141 × 1.31) = 184. 184 + 200 does not pass 620, so 184 is returned.
  const double target = std::trunc(lDayQuota * 1.1 * coeff + 0.5 - lViewedToday);
  int64_t views = ClampToInt64(std::trunc(target * 1.31));
  if (views + lViewedToday > lDayQuota) views = static_cast<int64_t>(lDayQuota) - lViewedToday;
  if (views < 0) views = 0;
  return ClampToInt32(views);
}

int ReInitZoneIntervals(CZone* zone, const CIntervalPeriod& period) {
  if (zone == nullptr) return 0;
  const CPage* page = zone->m_pPage;
  for (auto& link : zone->m_listCampaigns) {
    const CCampaign* campaign = link->pCampaign;
    // Free and percentage campaigns are not paced, so their interval target is left as it is.
    if (campaign == nullptr || campaign->m_bCampTypeId == qvCampTypeFree ||
        campaign->m_bCampTypeId == qvCampTypePerc) {
      continue;
    }
    // Without a page, the null records make GetCampCoeff log and return 0. The target is then at
    // most trunc(0.5 − viewed), which is 0 after flooring.
    const double coeff =
        page == nullptr
            ? GetCampCoeff(nullptr, nullptr, nullptr, campaign->m_tmCampFrom, campaign->m_tmCampTo)
            : GetCampCoeff(page->m_pCapacityWeek, page->m_pCapacityDay, page->m_pCapacityHour,
                           campaign->m_tmCampFrom, campaign->m_tmCampTo);
    link->lViewInterval = ComputeIntervalViews(link->lDayQuota, coeff, campaign->m_lViewedToday);
    WriteLog(LOG_TRACE, "lZoneId = %ld, lCampId = %ld, lCampViewInterval = %ld\r\n",
             static_cast<long>(zone->m_lZoneId), static_cast<long>(campaign->m_lCampId),
             static_cast<long>(link->lViewInterval));
  }
  // Stamped after all links are updated, on the grid point the period defines.
  zone->m_dtInterval = AlignToIntervalGrid(GetNow(), period);
  return 1;
}

}  // namespace velmora
