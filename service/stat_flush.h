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
// open, a write, the commit) the transaction is undone and the items go to
// the list's dump file, written whole and synced (stat_dump.h), and leave
// memory: an outage of the database neither grows the service nor puts its
// counts at the mercy of a crash. The next flush that reaches the database
// writes the dump files' records with its own and removes the files only
// after its commit. Each flush adds its row to stat_flushes in the same
// transaction, so a file whose flush's commit went unseen, or which a crash
// kept from being removed, is known to be written and is not counted
// twice. The connection writes each error to the log.
#ifndef VELMORA_SERVICE_STAT_FLUSH_H_
#define VELMORA_SERVICE_STAT_FLUSH_H_

#include <cstdint>

#include "service/stat_dump.h"
#include "service/stat_list.h"
#include "shared/types/domain_types.h"

namespace velmora {

// The three kinds of events; each has its own list, count columns,
// procedures and writers.
enum class StatKind { kPage, kImage, kClick };

// The list's name in the log: "StatPageList", "StatImageList", "StatClickList".
const char* StatListName(StatKind kind);

// Writes the items pending in `list` and the records of its dump files with
// the periods of the current time (GetNow) on a connection opened from the
// service's database settings (OpenServiceConnection), for the periods
// `statType` asks for; with neither bit the items are dropped, nothing is
// written and the files wait. Items appended while it runs stay for the next
// flush. Returns whether everything was written; when not, the items wait
// in the dump files (in memory only when the disk refuses them too, which
// an event for the system log says: LogEvent). One flush of a list at a
// time: the files are shared.
bool FlushStatList(CStatList& list, const CStatDumpFiles& dump, StatKind kind, int32_t statType);

}  // namespace velmora

#endif  // VELMORA_SERVICE_STAT_FLUSH_H_
