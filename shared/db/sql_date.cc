#include "shared/db/sql_date.h"

#include <atomic>
#include <cstdio>

namespace velmora {

namespace {

constinit std::atomic<int> g_dbKind{DB_KIND_OTHER};

}  // namespace

void SetDbKind(int dbKind) { g_dbKind.store(dbKind, std::memory_order_relaxed); }

int GetDbKind() { return g_dbKind.load(std::memory_order_relaxed); }

std::string FormatSqlServerDate(const CDateTime& date) {
  // A null or invalid date has no parts to show: empty text.
  if (!date.IsValid()) {
    return std::string();
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%d%02d%02d %d:%d:%d", date.GetYear(), date.GetMonth(),
                date.GetDay(), date.GetHour(), date.GetMinute(), date.GetSecond());
  return buffer;
}

std::string FormatSqlDate(const CDateTime& date) { return FormatSqlDate(date, GetDbKind()); }

std::string FormatSqlDate(const CDateTime& date, int dbKind) {
  // A null date is "Null" in every dialect. Callers pass valid or null dates;
  // an invalid one also gives "Null", so no SQL text carries a made-up date.
  if (!date.IsValid()) {
    return "Null";
  }
  if (dbKind == DB_KIND_POSTGRESQL) {
    // "'20260507 8:5:9'": PostgreSQL reads the ISO 8601 basic date YYYYMMDD
    // followed by an unpadded H:M:S time as a timestamp.
    return "'" + FormatSqlServerDate(date) + "'";
  }
  if (dbKind == DB_KIND_SQLITE) {
    // SQLite has no date literal; dates are stored as TEXT in the canonical
    // zero-padded form, whose text order is the time order.
    return "'" + date.ToIsoText() + "'";
  }
  // Kind 0 and any other: the "#M/D/YYYY H:M:S#" literal.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "#%d/%d/%d %d:%d:%d#", date.GetMonth(), date.GetDay(),
                date.GetYear(), date.GetHour(), date.GetMinute(), date.GetSecond());
  return buffer;
}

}  // namespace velmora
