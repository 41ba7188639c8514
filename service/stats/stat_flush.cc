#include "service/stats/stat_flush.h"

#include <string>
#include <utility>
#include <vector>

#include "service/stats/stat_upsert.h"
#include "shared/db/ado_connection.h"
#include "shared/db/service_connection.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

StatFlushProbe& Probe() {
  static StatFlushProbe probe;
  return probe;
}

bool ReachStep(StatFlushStep step, const std::string& flushId) {
  return !Probe() || Probe()(step, flushId);
}

bool MarkFlush(CAdoConnection& connection, const std::string& flushId) {
  return connection.Execute("INSERT INTO stat_flushes (flush_id) VALUES (?)", {flushId}, nullptr);
}

void UnmarkFlush(CAdoConnection& connection, const std::string& flushId) {
  connection.Execute("DELETE FROM stat_flushes WHERE flush_id = ?", {flushId}, nullptr);
}

// Whether the flush's counts committed: *committed; false when the
// database could not say.
bool FlushCommitted(CAdoConnection& connection, const std::string& flushId, bool* committed) {
  *committed = false;
  return connection.ForEachRow("SELECT flush_id FROM stat_flushes WHERE flush_id = ?", {flushId},
                               [&](const std::vector<CDbValue>&) {
                                 *committed = true;
                                 return true;
                               });
}

// What one flush writes besides the list's items: the dump files whose
// counts are not in the database, and the marks that commit with them.
struct CFlushWork {
  std::string flushId;
  std::vector<CTakenDumpFile> files;
  // Flushes whose files were found written and removed; their marks go
  // after this flush's writes, which a failed statement before them on the
  // same connection would spoil.
  std::vector<std::string> settled;
};

// Settles the files earlier flushes left: those whose flush committed go,
// the others join this flush. False when the database could not say which
// flushes committed.
bool SettleTakenFiles(CAdoConnection& connection, const CStatDumpFiles& dump, CFlushWork* work) {
  for (const CTakenDumpFile& file : dump.TakenFiles()) {
    bool committed = false;
    if (!FlushCommitted(connection, file.flushId, &committed)) return false;
    if (!committed) {
      work->files.push_back(file);
    } else if (dump.Remove(file.path)) {
      work->settled.push_back(file.flushId);
    }
  }
  return true;
}

void UnmarkSettled(CAdoConnection& connection, const CFlushWork& work) {
  for (const std::string& flushId : work.settled) UnmarkFlush(connection, flushId);
}

bool ReadFiles(const std::vector<CTakenDumpFile>& files, CStatEvents* events) {
  for (const CTakenDumpFile& file : files) {
    if (!CStatDumpFiles::ReadRecords(file.path,
                                     [&](const StatItem& item) { events->push_back(item); })) {
      WriteLog(LOG_ERROR, "Cannot read the dump file %s: it waits for the next flush\r\n",
               file.path.c_str());
      return false;
    }
  }
  return true;
}

// The flush of a busy site adds rows all over the statistics tables and
// their indexes; SQLite's default page cache of 2 MB would read and write
// the same pages again and again. The cache lives as long as the flush's
// connection.
void MakeRoomForTheFlush(CAdoConnection& connection) {
  if (connection.GetDbKind() == DB_KIND_SQLITE) {
    connection.Execute("PRAGMA cache_size = -65536", nullptr, adCmdText);  // KiB
  }
}

// All or nothing: a failure after the first write leaves the tables as they
// were. The marks of the flush and of the files it holds commit with the
// counts, so whether they are in the database is never in doubt.
bool WriteTotals(CAdoConnection& connection, const CStatTotals& totals, StatKind kind,
                 const std::vector<CStatPeriod>& periods, const CFlushWork& work) {
  MakeRoomForTheFlush(connection);
  if (!connection.BeginTrans()) return false;
  bool written = AddStatTotals(connection, totals, kind, periods) &&
                 MarkFlush(connection, work.flushId);
  for (const CTakenDumpFile& file : work.files) {
    if (file.flushId != work.flushId) written = written && MarkFlush(connection, file.flushId);
  }
  if (!written || !ReachStep(StatFlushStep::kWritten, work.flushId)) {
    connection.RollbackTrans();
    return false;
  }
  return connection.CommitTrans() && ReachStep(StatFlushStep::kCommitted, work.flushId);
}

// After the commit: the files go, then their marks; a mark whose file
// stays keeps telling the next flush that its counts are written. The
// flush's own file is the one it took, or the one a stop put its items in.
void RemoveDumpFiles(CAdoConnection& connection, const CStatDumpFiles& dump,
                     const CFlushWork& work) {
  for (const CTakenDumpFile& file : work.files) {
    if (file.flushId != work.flushId && dump.Remove(file.path)) {
      UnmarkFlush(connection, file.flushId);
    }
  }
  if (dump.Remove(dump.FlushPath(work.flushId))) UnmarkFlush(connection, work.flushId);
  UnmarkSettled(connection, work);
}

}  // namespace

void SetStatFlushProbe(StatFlushProbe probe) { Probe() = std::move(probe); }

bool FlushStatList(CStatHold& hold, StatKind kind, int32_t statType) {
  const std::vector<CStatPeriod> periods = PeriodsToWrite(statType, GetNow());
  // The setting writes nothing: the items go, and the files wait for a
  // setting that writes them.
  if (periods.empty()) {
    hold.List().TakeAll();
    return true;
  }
  CAdoConnection connection;
  CFlushWork work;
  work.flushId = NewFlushId();
  if (!OpenServiceConnection(&connection) ||
      !SettleTakenFiles(connection, hold.Files(), &work) ||
      !ReachStep(StatFlushStep::kOpened, work.flushId)) {
    hold.KeepPendingOnDisk();
    return false;
  }
  if (hold.TakeFile(work.flushId)) {
    work.files.push_back({work.flushId, hold.Files().FlushPath(work.flushId)});
  }
  ReachStep(StatFlushStep::kFileTaken, work.flushId);
  // The files are read before the items are held: from then on a stop may
  // add the items to this flush's file.
  CStatEvents events;
  size_t records = hold.List().GetCount();
  for (const CTakenDumpFile& file : work.files) records += CStatDumpFiles::RecordCount(file.path);
  events.reserve(records);
  if (!ReadFiles(work.files, &events)) {
    UnmarkSettled(connection, work);
    return false;
  }
  const CStatList::Items& items = hold.TakeItems(work.flushId);
  events.insert(events.end(), items.begin(), items.end());
  ReachStep(StatFlushStep::kItemsHeld, work.flushId);
  if (events.empty() && work.files.empty()) {
    hold.Release();
    UnmarkSettled(connection, work);
    return true;
  }
  if (!WriteTotals(connection, AddUpStatItems(std::move(events)), kind, periods, work)) {
    // The commit may have gone through unseen: the items go under this
    // flush's name, which its mark settles.
    hold.Keep();
    ReachStep(StatFlushStep::kSettled, work.flushId);
    return false;
  }
  hold.Release();
  ReachStep(StatFlushStep::kSettled, work.flushId);
  RemoveDumpFiles(connection, hold.Files(), work);
  return true;
}

}  // namespace velmora
