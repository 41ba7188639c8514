#include "service/stat_flush.h"

#include <array>
#include <compare>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/service/service_host.h"
#include "service/stat_writers.h"
#include "shared/db/ado_connection.h"
#include "shared/db/service_connection.h"
#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// What differs between the three kinds.
struct CStatKindText {
  const char* listName;         // for the log
  const char* statsProcedure;   // server database
  const char* detailProcedure;
  StatCountWriter statsWriter;  // database file
  StatDetailCountWriter detailWriter;
};

const CStatKindText& TextOf(StatKind kind) {
  static const CStatKindText kTexts[] = {
      {"StatPageList", "add_stat_page_count", "add_stat_detail_page_count", UpdateStatPageCount,
       UpdateStatDetailPageCount},
      {"StatImageList", "add_stat_image_count", "add_stat_detail_image_count",
       UpdateStatImageCount, UpdateStatDetailImageCount},
      {"StatClickList", "add_stat_click_count", "add_stat_detail_click_count",
       UpdateStatClickCount, UpdateStatDetailClickCount},
  };
  return kTexts[static_cast<int>(kind)];
}

// One combination of the four identifiers: the key of a stat_details row.
struct CStatDetailKey {
  int32_t zoneId;
  int32_t campId;
  int32_t orderId;
  int32_t bannerId;
  auto operator<=>(const CStatDetailKey&) const = default;
};

// Ordered maps: every flush writes its rows in key order, so two flushes
// that overlap lock the rows they share in the same order.
using CObjectTotals = std::map<int32_t, int32_t>;

struct CStatTotals {
  // Index: object_type_id - 1 (zones, campaigns, orders, banners).
  std::array<CObjectTotals, 4> objects;
  std::map<CStatDetailKey, int32_t> details;
};

void Add(const StatItem& item, CStatTotals* totals) {
  ++totals->objects[qvObjectTypeZone - 1][item.lZoneId];
  ++totals->objects[qvObjectTypeCampaign - 1][item.lCampId];
  ++totals->objects[qvObjectTypeOrder - 1][item.lOrderId];
  ++totals->objects[qvObjectTypeBanner - 1][item.lBannerId];
  ++totals->details[{item.lZoneId, item.lCampId, item.lOrderId, item.lBannerId}];
}

CStatTotals AddUp(const CStatList::Items& items) {
  CStatTotals totals;
  for (const StatItem& item : items) Add(item, &totals);
  return totals;
}

// A period the flush writes: its stat_type_id and its start.
struct CStatPeriod {
  int32_t statTypeId;
  CDateTime start;
};

// The day first, then the hour, as far as `statType` asks for them. Both
// come from one reading of the clock, so a flush at midnight cannot date its
// day and its hour on different days.
std::vector<CStatPeriod> PeriodsToWrite(int32_t statType, const CDateTime& now) {
  const CDateTime day = now.DatePart();
  std::vector<CStatPeriod> periods;
  if ((statType & qvStatTypeDaily) != 0) periods.push_back({qvStatTypeDaily, day});
  if ((statType & qvStatTypeHourly) != 0) {
    periods.push_back({qvStatTypeHourly, day.AddSeconds(now.GetHour() * 3600LL)});
  }
  return periods;
}

// The connection keeps the last error it wrote; a fresh one has none.
bool HasFailed(const CAdoConnection& connection) {
  return !connection.GetLastError().source.empty();
}

// --- The server database: ten batches of procedure calls -------------------

void AppendStatCall(std::string* batch, const char* procedure, int32_t objectId,
                    int32_t objectTypeId, int32_t statTypeId, const std::string& period,
                    int32_t count) {
  char line[160];
  std::snprintf(line, sizeof(line), "CALL %s(%d, %d, %d, %s, %d);\n", procedure, objectId,
                objectTypeId, statTypeId, period.c_str(), count);
  *batch += line;
}

void AppendDetailCall(std::string* batch, const char* procedure, const CStatDetailKey& key,
                      int32_t statTypeId, const std::string& period, int32_t count) {
  char line[200];
  std::snprintf(line, sizeof(line), "CALL %s(%d, %d, %d, %d, %d, %s, %d);\n", procedure,
                key.zoneId, key.campId, key.orderId, key.bannerId, statTypeId, period.c_str(),
                count);
  *batch += line;
}

// Per period: zones, campaigns, orders, banners, details; the daily
// batches before the hourly ones.
std::vector<std::string> ProcedureBatches(const CStatTotals& totals, const CStatKindText& text,
                                          const std::vector<CStatPeriod>& periods) {
  std::vector<std::string> batches;
  for (const CStatPeriod& period : periods) {
    const std::string literal = FormatSqlDate(period.start, DB_KIND_POSTGRESQL);
    for (size_t type = 0; type < totals.objects.size(); ++type) {
      std::string batch;
      for (const auto& [id, count] : totals.objects[type]) {
        AppendStatCall(&batch, text.statsProcedure, id, static_cast<int32_t>(type + 1),
                       period.statTypeId, literal, count);
      }
      batches.push_back(std::move(batch));
    }
    std::string batch;
    for (const auto& [key, count] : totals.details) {
      AppendDetailCall(&batch, text.detailProcedure, key, period.statTypeId, literal, count);
    }
    batches.push_back(std::move(batch));
  }
  return batches;
}

bool WriteByProcedures(CAdoConnection& connection, const CStatTotals& totals,
                       const CStatKindText& text, const std::vector<CStatPeriod>& periods) {
  for (const std::string& batch : ProcedureBatches(totals, text, periods)) {
    if (batch.empty()) continue;
    int32_t affected = 0;
    if (!connection.Execute(batch, &affected, adCmdText)) return false;
  }
  return true;
}

// --- The database file: one writer call per row ------------------------------

// Each entry is written for the day, then for the hour; the zones first,
// then campaigns, orders, banners and last the combinations. In one
// transaction the file needs no pause between the writes.
bool WriteByStatements(CAdoConnection& connection, const CStatTotals& totals,
                       const CStatKindText& text, const std::vector<CStatPeriod>& periods) {
  for (size_t type = 0; type < totals.objects.size(); ++type) {
    for (const auto& [id, count] : totals.objects[type]) {
      for (const CStatPeriod& period : periods) {
        if (text.statsWriter(&connection, id, static_cast<int32_t>(type + 1), period.statTypeId,
                             period.start, count) == 0 ||
            HasFailed(connection)) {
          return false;
        }
      }
    }
  }
  for (const auto& [key, count] : totals.details) {
    for (const CStatPeriod& period : periods) {
      if (text.detailWriter(&connection, key.zoneId, key.campId, key.orderId, key.bannerId,
                            period.statTypeId, period.start, count) == 0 ||
          HasFailed(connection)) {
        return false;
      }
    }
  }
  return true;
}

// --- The flush's mark and the dump files ------------------------------------

// 64 random bits in hex: a name no other flush, of any list, will give.
std::string NewFlushId() {
  std::random_device random;
  const uint64_t bits = (static_cast<uint64_t>(random()) << 32) | random();
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(bits));
  return text;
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

// What one flush writes: the items taken from memory, the dump files whose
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
// the others join this flush; then takes the list's file. False when the
// database could not say which flushes committed.
bool TakeDumpFiles(CAdoConnection& connection, const CStatDumpFiles& dump, CFlushWork* work) {
  for (const CTakenDumpFile& file : dump.TakenFiles()) {
    bool committed = false;
    if (!FlushCommitted(connection, file.flushId, &committed)) return false;
    if (!committed) {
      work->files.push_back(file);
    } else if (dump.Remove(file.path)) {
      work->settled.push_back(file.flushId);
    }
  }
  if (dump.Take(work->flushId)) work->files.push_back({work->flushId, dump.FlushPath(work->flushId)});
  return true;
}

bool AddUpFiles(const std::vector<CTakenDumpFile>& files, CStatTotals* totals) {
  for (const CTakenDumpFile& file : files) {
    if (!CStatDumpFiles::ReadRecords(file.path, [&](const StatItem& item) { Add(item, totals); })) {
      WriteLog(LOG_ERROR, "Cannot read the dump file %s: it waits for the next flush\r\n",
               file.path.c_str());
      return false;
    }
  }
  return true;
}

// All or nothing: a failure after the first write leaves the tables as they
// were. The marks of the flush and of the files it holds commit with the
// counts, so whether they are in the database is never in doubt.
bool WriteTotals(CAdoConnection& connection, const CStatTotals& totals, const CStatKindText& text,
                 const std::vector<CStatPeriod>& periods, const CFlushWork& work) {
  if (!connection.BeginTrans()) return false;
  bool written = connection.GetDbKind() == DB_KIND_POSTGRESQL
                     ? WriteByProcedures(connection, totals, text, periods)
                     : WriteByStatements(connection, totals, text, periods);
  written = written && MarkFlush(connection, work.flushId);
  for (const CTakenDumpFile& file : work.files) {
    if (file.flushId != work.flushId) written = written && MarkFlush(connection, file.flushId);
  }
  if (!written) {
    connection.RollbackTrans();
    return false;
  }
  return connection.CommitTrans();
}

// After the commit: the files go, then their marks; a mark whose file
// stays keeps telling the next flush that its counts are written.
void RemoveDumpFiles(CAdoConnection& connection, const CStatDumpFiles& dump,
                     const CFlushWork& work) {
  bool flushHasFile = false;
  for (const CTakenDumpFile& file : work.files) {
    flushHasFile = flushHasFile || file.flushId == work.flushId;
    if (dump.Remove(file.path)) UnmarkFlush(connection, file.flushId);
  }
  if (!flushHasFile) UnmarkFlush(connection, work.flushId);
  for (const std::string& flushId : work.settled) UnmarkFlush(connection, flushId);
}

// Items a flush could not write go to the disk, so memory does not grow
// while the database is away and a crash does not lose them; only when the
// disk refuses too do they wait in memory.
void KeepForNextFlush(CStatList& list, const char* listName, const std::string& path,
                      CStatList::Items items) {
  if (items.empty()) return;
  const int error = CStatDumpFiles::Append(path, items);
  if (error == 0) {
    WriteLog(LOG_ERROR, "%s: %ld items kept in the dump file for the next flush\r\n", listName,
             static_cast<long>(items.size()));
    return;
  }
  WriteLog(LOG_ERROR, "%s: %ld items kept in memory for the next flush: the dump file %s "
           "cannot be written (%s)\r\n",
           listName, static_cast<long>(items.size()), path.c_str(), strerror(error));
  // The disk refuses files, so the line above is likely lost with them: the
  // system log says that the counts now live in memory only.
  char text[512];
  std::snprintf(text, sizeof text,
                "Velmora: %ld %s items kept in memory for the next flush: the dump file %s "
                "cannot be written (%s)",
                static_cast<long>(items.size()), listName, path.c_str(), strerror(error));
  LogEvent(EVENTLOG_WARNING_TYPE, text);
  list.PutBack(std::move(items));
}

}  // namespace

const char* StatListName(StatKind kind) { return TextOf(kind).listName; }

bool FlushStatList(CStatList& list, const CStatDumpFiles& dump, StatKind kind, int32_t statType) {
  CStatList::Items items = list.TakeAll();
  const CStatKindText& text = TextOf(kind);
  const std::vector<CStatPeriod> periods = PeriodsToWrite(statType, GetNow());
  // The setting writes nothing: the items go, and the files wait for a
  // setting that writes them.
  if (periods.empty()) return true;
  CAdoConnection connection;
  CFlushWork work;
  work.flushId = NewFlushId();
  if (!OpenServiceConnection(&connection) || !TakeDumpFiles(connection, dump, &work)) {
    KeepForNextFlush(list, text.listName, dump.Path(), std::move(items));
    return false;
  }
  CStatTotals totals = AddUp(items);
  if (totals.details.empty() && work.files.empty()) {
    for (const std::string& flushId : work.settled) UnmarkFlush(connection, flushId);
    return true;
  }
  if (!AddUpFiles(work.files, &totals) || !WriteTotals(connection, totals, text, periods, work)) {
    // The commit may have gone through unseen: the items go under this
    // flush's name, which its mark settles.
    KeepForNextFlush(list, text.listName, dump.FlushPath(work.flushId), std::move(items));
    return false;
  }
  RemoveDumpFiles(connection, dump, work);
  return true;
}

}  // namespace velmora
