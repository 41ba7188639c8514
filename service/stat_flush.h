// The flush of one pending-statistics list: the events pending now are added
// up per zone, campaign, order and banner and per combination of the four,
// and written as daily and hourly totals into stats and stat_details, so the
// events of five minutes become one write per object and period.
//
// The server database (PostgreSQL) is written through its add_stat_
// procedures, the calls sent as ten batches in a fixed order; the database
// file (SQLite) through the UPDATE-or-INSERT writers of stat_writers.h.
//
// All writes of one flush form one transaction. When anything fails (the
// open, a write, the commit) the transaction is undone and the items go back
// to the list for the next flush, so a count is never lost and never written
// twice. The connection writes each error to the log.
#ifndef VELMORA_SERVICE_STAT_FLUSH_H_
#define VELMORA_SERVICE_STAT_FLUSH_H_

#include <cstdint>

#include "service/stat_list.h"

namespace velmora {

// The three kinds of events; each has its own list, count columns,
// procedures and writers.
enum class StatKind { kPage, kImage, kClick };

// The bits of the StatType setting: which periods are written.
inline constexpr int32_t qvStatTypeDaily = 1;   // rows of the day, dated 00:00:00
inline constexpr int32_t qvStatTypeHourly = 2;  // rows of the hour, dated hh:00:00

// The object_type_id of the stats rows: what kind of object a row counts.
inline constexpr int32_t kStatObjectZone = 1;
inline constexpr int32_t kStatObjectCampaign = 2;
inline constexpr int32_t kStatObjectOrder = 3;
inline constexpr int32_t kStatObjectBanner = 4;

// Writes the items pending in `list` with the periods of the current time
// (GetNow) on a connection opened from the service's database settings
// (OpenServiceConnection), for the periods `statType` asks for; with neither
// bit the items are dropped and nothing is written. Items appended while it
// runs stay for the next flush. Returns whether the items were written;
// when not, they are pending again. Any number of flushes of one list may
// run at once: each writes what it took.
bool FlushStatList(CStatList& list, StatKind kind, int32_t statType);

}  // namespace velmora

#endif  // VELMORA_SERVICE_STAT_FLUSH_H_
