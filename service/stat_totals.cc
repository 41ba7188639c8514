/*
 * Adds up a flush's events by sorting and counting runs: one total per id for each of the four
 * object types and one per distinct zone, campaign, order and banner combination. It also picks
 * the periods to write from the stat type bits.
 */
#include "service/stat_totals.h"

#include <algorithm>
#include <tuple>

#include "shared/types/domain_types.h"

namespace velmora {

namespace {

// Comparing these tuples orders events by zone, then campaign, order and banner, so equal
// combinations lie side by side.
auto KeyOf(const StatItem& item) {
  return std::tie(item.lZoneId, item.lCampId, item.lOrderId, item.lBannerId);
}

// Hands each value of `sorted` to `onRun` once, with how often it occurs.
// Sorting and counting runs costs a fraction of a map insert per event: a
// busy site pends hundreds of thousands of them between two flushes.
template <typename Value, typename OnRun>
void ForEachRun(const std::vector<Value>& sorted, OnRun onRun) {
  // Example: {3, 3, 7} gives onRun(3, 2) and then onRun(7, 1); an empty vector gives no call.
  for (size_t first = 0; first < sorted.size();) {
    size_t end = first + 1;
    while (end < sorted.size() && sorted[end] == sorted[first]) ++end;
    onRun(sorted[first], static_cast<int32_t>(end - first));
    first = end;
  }
}

void AddObjectTotals(int32_t objectTypeId, std::vector<int32_t> ids,
                     std::vector<CObjectTotal>* totals) {
  std::sort(ids.begin(), ids.end());
  ForEachRun(ids, [&](int32_t id, int32_t count) { totals->push_back({objectTypeId, id, count}); });
}

std::vector<int32_t> IdsOf(const std::vector<StatItem>& events, int32_t StatItem::*field) {
  std::vector<int32_t> ids;
  ids.reserve(events.size());
  for (const StatItem& event : events) ids.push_back(event.*field);
  return ids;
}

}  // namespace

const char* StatListName(StatKind kind) {
  static const char* const kNames[] = {"StatPageList", "StatImageList", "StatClickList"};
  return kNames[static_cast<int>(kind)];
}

// Example: two events (zone 1, campaign 2, order 3, banner 4) and one with banner 5 give zone 1,
// campaign 2 and order 3 a count of 3 each, banners 4 and 5 counts of 2 and 1, and two detail
// entries.
CStatTotals AddUpStatItems(std::vector<StatItem> events) {
  CStatTotals totals;
  AddObjectTotals(qvObjectTypeZone, IdsOf(events, &StatItem::lZoneId), &totals.objects);
  AddObjectTotals(qvObjectTypeCampaign, IdsOf(events, &StatItem::lCampId), &totals.objects);
  AddObjectTotals(qvObjectTypeOrder, IdsOf(events, &StatItem::lOrderId), &totals.objects);
  AddObjectTotals(qvObjectTypeBanner, IdsOf(events, &StatItem::lBannerId), &totals.objects);
  std::sort(events.begin(), events.end(),
            [](const StatItem& a, const StatItem& b) { return KeyOf(a) < KeyOf(b); });
  ForEachRun(events, [&](const StatItem& key, int32_t count) {
    totals.details.push_back({key, count});
  });
  return totals;
}

// Example: at 14:35:10 with both bits set, daily gets the day at midnight and hourly gets the day
// plus 14 hours; with neither bit there is no period.
std::vector<CStatPeriod> PeriodsToWrite(int32_t statType, const CDateTime& now) {
  const CDateTime day = now.DatePart();
  std::vector<CStatPeriod> periods;
  if ((statType & qvStatTypeDaily) != 0) periods.push_back({qvStatTypeDaily, day});
  if ((statType & qvStatTypeHourly) != 0) {
    periods.push_back({qvStatTypeHourly, day.AddSeconds(now.GetHour() * 3600LL)});
  }
  return periods;
}

}  // namespace velmora
