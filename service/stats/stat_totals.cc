#include "service/stats/stat_totals.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "shared/types/domain_types.h"

namespace velmora {

namespace {

auto KeyOf(const StatItem& item) {
  return std::tie(item.lZoneId, item.lCampId, item.lOrderId, item.lBannerId);
}

// Hands each value of `sorted` to `onRun` once, with how often it occurs.
// Sorting and counting runs costs a fraction of a map insert per event: a
// busy site pends hundreds of thousands of them between two flushes.
template <typename Sorted, typename OnRun>
void ForEachRun(const Sorted& sorted, OnRun onRun) {
  for (size_t first = 0; first < sorted.size();) {
    size_t end = first + 1;
    while (end < sorted.size() && sorted[end] == sorted[first]) ++end;
    onRun(sorted[first], static_cast<int32_t>(end - first));
    first = end;
  }
}

// The totals of one object type, from those of the combinations: as many
// entries to sort as there are combinations, not events.
void AddObjectTotals(int32_t objectTypeId, int32_t StatItem::*field,
                     const CPageVector<CDetailTotal>& details, CPageVector<CObjectTotal>* totals) {
  CPageVector<std::pair<int32_t, int32_t>> counts;  // id, count
  counts.reserve(details.size());
  for (const CDetailTotal& detail : details) counts.push_back({detail.key.*field, detail.count});
  std::sort(counts.begin(), counts.end());
  for (size_t first = 0; first < counts.size();) {
    int32_t count = 0;
    size_t end = first;
    for (; end < counts.size() && counts[end].first == counts[first].first; ++end) {
      count += counts[end].second;
    }
    totals->push_back({objectTypeId, counts[first].first, count});
    first = end;
  }
}

}  // namespace

const char* StatListName(StatKind kind) {
  static const char* const kNames[] = {"StatPageList", "StatImageList", "StatClickList"};
  return kNames[static_cast<int>(kind)];
}

CStatTotals AddUpStatItems(CStatEvents events) {
  CStatTotals totals;
  // Pages of a mapping cost memory only once written: room for the most
  // rows there can be is reserved at once, and never copied as they come.
  totals.details.reserve(events.size());
  std::sort(events.begin(), events.end(),
            [](const StatItem& a, const StatItem& b) { return KeyOf(a) < KeyOf(b); });
  ForEachRun(events, [&](const StatItem& key, int32_t count) {
    totals.details.push_back({key, count});
  });
  CStatEvents().swap(events);
  totals.objects.reserve(4 * totals.details.size());
  AddObjectTotals(qvObjectTypeZone, &StatItem::lZoneId, totals.details, &totals.objects);
  AddObjectTotals(qvObjectTypeCampaign, &StatItem::lCampId, totals.details, &totals.objects);
  AddObjectTotals(qvObjectTypeOrder, &StatItem::lOrderId, totals.details, &totals.objects);
  AddObjectTotals(qvObjectTypeBanner, &StatItem::lBannerId, totals.details, &totals.objects);
  return totals;
}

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
