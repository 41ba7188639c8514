// Capacity and pacing: how a booked number of deliveries is spread over a
// campaign's days and over the hours of each day in proportion to the
// traffic its zone's page is expected to have.
//
// A page's capacity is a view count per weekday and a weight per hour (with
// the running sums of those weights). A page uses its own records, else
// those of page 0 (the site-wide rows), else the model's built-in defaults.
//
// Times of day are read from the process clock (GetNow, GetToday,
// GetTimeOfDay), so tests stand the clock where they need it. Every function
// here runs under the model lock; none changes a campaign's stored dates.
//
// Counts are 32-bit in the model, but a capacity summed over many days, and
// the product of an impression count with a capacity, do not fit 32 bits:
// those are computed in 64 bits (128 for the product) and the quota that is
// stored is held to the 32-bit range.
#ifndef VELMORA_SERVICE_CORE_CAPACITY_PACING_H_
#define VELMORA_SERVICE_CORE_CAPACITY_PACING_H_

#include <cstdint>

#include "service/core/ad_model.h"
#include "shared/log/date_time.h"

namespace velmora {

// Built-in capacities, used when neither the page nor page 0 has rows.
inline constexpr CCapacityWeek kDefaultCapacityWeek = {50, 100, 100, 100, 100, 100, 50};
CCapacityHours DefaultCapacityHours();        // 1 in every hour
CCapacityHours DefaultCapacityRunningSums();  // 1, 2, ..., 24

// Entry h = values[0] + ... + values[h], held to the 32-bit range.
CCapacityHours BuildRunningSums(const CCapacityHours& values);

// The length of a pacing interval (the ReInitIntervals timer period), as its
// hour, minute and second parts.
struct CIntervalPeriod {
  int32_t hours = 1;
  int32_t minutes = 0;
  int32_t seconds = 0;
};

// `now` with its time of day brought down onto the interval grid: the hour
// to a multiple of the period's hours (kept when there are none), the minute
// and second to multiples of their parts (0 when the part is 0). One hour
// gives hh:00:00; 15 minutes gives hh:00, hh:15, hh:30 or hh:45.
CDateTime AlignToIntervalGrid(const CDateTime& now, const CIntervalPeriod& period);

// The page's record: own, page 0's, else the default; a map entry holding
// nothing counts as missing. *out is null only before the capacity loaders
// created the defaults. Return 1.
int GetCapacityHour(CAdModel& model, int32_t lPageId, CCapacityHours** out);
int GetCapacityDay(CAdModel& model, int32_t lPageId, CCapacityHours** out);
int GetCapacityWeek(CAdModel& model, int32_t lPageId, CCapacityWeek** out);

// The campaign's capacity in views from its first remaining day (today at
// the earliest) to its last day, and for today. The window and weekday set
// decide how much of each day counts; a window over midnight counts only the
// half that holds the present time or comes next. Returns 1; 0 with both
// outputs 0 when a capacity record is missing (the line is logged).
int GetCapacity(int32_t lPageId, const CCapacityWeek* weekly, const CCapacityHours* runningSums,
                const CCapacityHours* hourly, CDateTime dtCampFrom, CDateTime dtCampTo,
                CDateTime tmCampFrom, CDateTime tmCampTo, int32_t lCampWeekday, int64_t* total,
                int64_t* today);

// The page's views on `day` between fromHour:fromMinute and toHour:toMinute
// (same hour: the minutes between them). 0 for parts out of range (logged).
int64_t GetCampCapacityDay(int32_t lPageId, const CCapacityWeek& weekly,
                           const CCapacityHours& runningSums, const CCapacityHours& hourly,
                           const CDateTime& day, int fromHour, int fromMinute, int toHour,
                           int toMinute);

// Share (0..1) of today's window views that falls up to the end of the
// current hour. A window inside one hour is due entirely from that hour on.
// 0 when a capacity record is missing (logged).
double GetCampCoeff(const CCapacityWeek* weekly, const CCapacityHours* runningSums,
                    const CCapacityHours* hourly, CDateTime tmCampFrom, CDateTime tmCampTo);

// Share (0..1) of a day's running sums reached by the end of the current
// hour; never exactly 0 once the hour has any weight (then 1/24).
double GetHourCoeff(const CCapacityHours& sums);

// A zone link's day quota and its first interval target.
struct CZoneQuota {
  int32_t lDayQuota = 0;
  int32_t lViewInterval = 0;
};
// total and today: GetCapacity's outputs; coeff: GetCampCoeff's.
CZoneQuota ComputeZoneQuota(const CCampaign& campaign, int64_t total, int64_t today, double coeff);

// Views a paced campaign may have in the next interval: 10 % over the share
// due by the end of the hour, 31 % slack on top, never past the day's quota
// and never negative.
int32_t ComputeIntervalViews(int32_t lDayQuota, double coeff, int32_t lViewedToday);

// Recomputes lViewInterval of every paced link of the zone (types 40 and 50
// keep what loading gave them) and moves m_dtInterval to the current grid
// point. 0 for a null zone, else 1.
int ReInitZoneIntervals(CZone* zone, const CIntervalPeriod& period);

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_CAPACITY_PACING_H_
