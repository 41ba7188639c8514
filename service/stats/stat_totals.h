// What one statistics flush writes: the counted events added up per zone,
// campaign, order and banner and per combination of the four, and the
// periods (the day, the hour) each total is written for.
//
// The totals come out sorted by key, so every flush writes the rows it
// shares with another in the same order, and two flushes that overlap never
// wait on each other's rows crosswise.
#ifndef VELMORA_SERVICE_STATS_STAT_TOTALS_H_
#define VELMORA_SERVICE_STATS_STAT_TOTALS_H_

#include <cstdint>
#include <vector>

#include "service/stats/page_memory.h"
#include "service/stats/stat_items.h"
#include "shared/log/date_time.h"

namespace velmora {

// The three kinds of events; each has its own list, count columns and dump
// file.
enum class StatKind { kPage, kImage, kClick };

// The list's name in the log: "StatPageList", "StatImageList", "StatClickList".
const char* StatListName(StatKind kind);

// One row of stats: an object (object_type_id 1 zone ... 4 banner) and the
// events counted for it.
struct CObjectTotal {
  int32_t objectTypeId;
  int32_t objectId;
  int32_t count;
  bool operator==(const CObjectTotal&) const = default;
};

// One row of stat_details: a combination of the four identifiers.
struct CDetailTotal {
  StatItem key;
  int32_t count;
  bool operator==(const CDetailTotal&) const = default;
};

// Rows as many as the keys of a flush, whose memory goes back to the
// system with them (page_memory.h).
struct CStatTotals {
  CPageVector<CObjectTotal> objects;  // by object type, then id
  CPageVector<CDetailTotal> details;  // by zone, campaign, order, banner
};

// The events of one flush, in one block to be sorted.
using CStatEvents = CPageVector<StatItem>;

// Adds up `events` (taken by value: they are sorted in place and let go
// before the object totals are made from the combinations').
CStatTotals AddUpStatItems(CStatEvents events);

// A period a flush writes: its stat_type_id and its start.
struct CStatPeriod {
  int32_t statTypeId;
  CDateTime start;
};

// The day first, then the hour, as far as `statType` (the StatType bits)
// asks for them. Both come from the one time `now`, so a flush at midnight
// cannot date its day and its hour on different days.
std::vector<CStatPeriod> PeriodsToWrite(int32_t statType, const CDateTime& now);

}  // namespace velmora

#endif  // VELMORA_SERVICE_STATS_STAT_TOTALS_H_
