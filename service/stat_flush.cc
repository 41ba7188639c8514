#include "service/stat_flush.h"

#include <array>
#include <compare>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

CStatTotals AddUp(const CStatList::Items& items) {
  CStatTotals totals;
  for (const StatItem& item : items) {
    ++totals.objects[kStatObjectZone - 1][item.lZoneId];
    ++totals.objects[kStatObjectCampaign - 1][item.lCampId];
    ++totals.objects[kStatObjectOrder - 1][item.lOrderId];
    ++totals.objects[kStatObjectBanner - 1][item.lBannerId];
    ++totals.details[{item.lZoneId, item.lCampId, item.lOrderId, item.lBannerId}];
  }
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

// All or nothing: a failure after the first write leaves the tables as they
// were, so the items can be written again later without counting twice.
bool WriteTotals(const CStatTotals& totals, const CStatKindText& text,
                 const std::vector<CStatPeriod>& periods) {
  CAdoConnection connection;
  if (!OpenServiceConnection(&connection) || !connection.BeginTrans()) return false;
  const bool written = connection.GetDbKind() == DB_KIND_POSTGRESQL
                           ? WriteByProcedures(connection, totals, text, periods)
                           : WriteByStatements(connection, totals, text, periods);
  if (!written) {
    connection.RollbackTrans();
    return false;
  }
  return connection.CommitTrans();
}

}  // namespace

bool FlushStatList(CStatList& list, StatKind kind, int32_t statType) {
  CStatList::Items items = list.TakeAll();
  const CStatKindText& text = TextOf(kind);
  const std::vector<CStatPeriod> periods = PeriodsToWrite(statType, GetNow());
  if (WriteTotals(AddUp(items), text, periods)) return true;
  if (periods.empty()) return true;  // the setting writes nothing: nothing to keep
  if (!items.empty()) {
    WriteLog(LOG_ERROR, "%s: %ld items kept for the next flush\r\n", text.listName,
             static_cast<long>(items.size()));
    list.PutBack(std::move(items));
  }
  return false;
}

}  // namespace velmora
