// The flush of one pending-statistics list: the events pending now and those
// waiting in the list's dump files are added up per zone, campaign, order
// and banner and per combination of the four, and written as daily and
// hourly totals into stats and stat_details, so the events of five minutes
// become one row per object and period, written by one statement per table
// (stat_upsert.h).
//
// All writes of one flush form one transaction. When anything fails (the
// open, a write, the commit) the transaction is undone and the events stay
// on the disk: the list's items go to the dump files, written whole and
// synced (stat_dump.h), and leave memory, so an outage of the database
// neither grows the service nor puts its counts at the mercy of a crash.
// The next flush that reaches the database writes the dump files' records
// with its own and removes the files only after its commit. Each flush adds
// its row to stat_flushes in the same transaction, so a file whose flush's
// commit went unseen, or which a crash kept from being removed, is known to
// be written and is not counted twice. The connection writes each error to
// the log.
//
// While the flush waits on the database, a stop may put the items it holds
// into its file (stat_hold.h); the flush's row decides for those too.
#ifndef VELMORA_SERVICE_STATS_STAT_FLUSH_H_
#define VELMORA_SERVICE_STATS_STAT_FLUSH_H_

#include <cstdint>
#include <functional>
#include <string>

#include "service/stats/stat_hold.h"
#include "service/stats/stat_totals.h"

namespace velmora {

// Writes the items pending in the list of `hold` and the records of its dump
// files, as events of `kind`, with the periods of the current time (GetNow)
// on a connection opened from the service's database settings
// (OpenServiceConnection), for the periods `statType` asks for; with neither
// bit the items are dropped, nothing is written and the files wait. Items
// appended while it runs stay for the next flush. Returns whether
// everything was written; when not, the items wait in the dump files (in
// memory only when the disk refuses them too, which an event for the system
// log says: LogEvent). One flush of a list at a time: the files are shared.
bool FlushStatList(CStatHold& hold, StatKind kind, int32_t statType);

// The points of a flush between two moves of its counts, in order. At each
// the flush holds no lock and waits for nothing, so a stop, a kill or an
// event that comes while it waits on the database comes, as far as the
// counts can tell, at one of them.
enum class StatFlushStep {
  kOpened,     // connected; the files earlier flushes left are settled
  kFileTaken,  // the list's dump file renamed for this flush, if there was one
  kItemsHeld,  // the taken files read, the list's items held
  kWritten,    // the totals and the marks written, not committed
  kCommitted,  // the commit went through
  kSettled,    // the held items let go, or kept on the disk
};

// Looks in on every flush at each step (tests of the stop and flush
// protocol); `flushId` names the flush. Returning false makes the step
// fail as the database would: at kOpened it cannot be reached, at kWritten
// a write fails, at kCommitted the answer of a commit that went through is
// lost. Set while no flush runs; an empty function removes it.
using StatFlushProbe = std::function<bool(StatFlushStep step, const std::string& flushId)>;
void SetStatFlushProbe(StatFlushProbe probe);

}  // namespace velmora

#endif  // VELMORA_SERVICE_STATS_STAT_FLUSH_H_
