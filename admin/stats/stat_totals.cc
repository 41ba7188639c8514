/*
 * Sums an object's daily statistics over a period and deletes an object's statistics.
 * StatTotalsQuery and StatTotalsOfEachQuery build SUM/MIN/MAX statements limited to daily rows
 * within the period. DbGetStatTotals and DbGetStatTotalsOfEach run them, read each row through
 * ReadTotals, and return 0 or the code from DbFailureCode. Both reset their output first and reset
 * it again on a read failure, so a caller never gets partly read totals. DbDeleteStat removes the
 * object's stats rows and, for the types that stat_details names, its detail rows within one
 * transaction.
 */
#include "admin/stats/stat_totals.h"

#include "admin/core/base/db_failure_code.h"
#include "admin/core/base/row_reading.h"
#include "shared/types/domain_types.h"

namespace velmora {
namespace {

// The column of stat_details that names an object of the type; null for the
// types no detail row names.
const char* DetailColumn(uint8_t objectType) {
  // The returned column is written into the DELETE text, so only these fixed names can reach that
  // statement.
  switch (objectType) {
    case qvObjectTypeZone: return "zone_id";
    case qvObjectTypeCampaign: return "camp_id";
    case qvObjectTypeOrder: return "order_id";
    case qvObjectTypeBanner: return "banner_id";
    default: return nullptr;
  }
}

constexpr const char* kSums =
    "SUM(stat_page_count) AS total_page_count, SUM(stat_image_count) AS total_image_count, "
    "SUM(stat_click_count) AS total_click_count, MIN(stat_dt) AS total_min_dt, MAX(stat_dt) AS total_max_dt";

// Appends the daily rows' condition and the bounds of the period.
void AppendPeriod(const CStatPeriod& period, CStatQuery* query) {
  // Rows of any other stat type never enter a total, whatever their counts.
  query->sql += " AND stat_type_id=?";
  query->args.emplace_back(qvStatTypeDaily);
  // An invalid bound leaves that side open, so with neither bound set every daily row of the
  // object is summed; a valid bound includes the boundary day itself.
  if (period.from.IsValid()) {
    query->sql += " AND stat_dt>=?";
    query->args.emplace_back(period.from);
  }
  if (period.to.IsValid()) {
    query->sql += " AND stat_dt<=?";
    query->args.emplace_back(period.to);
  }
}

// The sums of the current row; false (the recordset logs why) when a column
// cannot be read. SUM, MIN and MAX of no rows are NULL: the reset values
// stay.
bool ReadTotals(CAdoRecordset& recordset, CStatTotalsRecord* totals) {
  CDbValue pages, images, clicks, first, last;
  if (!recordset.GetFieldValue("total_page_count", &pages) ||
      !recordset.GetFieldValue("total_image_count", &images) ||
      !recordset.GetFieldValue("total_click_count", &clicks) || !recordset.GetFieldValue("total_min_dt", &first) ||
      !recordset.GetFieldValue("total_max_dt", &last)) {
    return false;
  }
  totals->m_lTotalPageCount = pages.AsInt64();
  totals->m_lTotalImageCount = images.AsInt64();
  totals->m_lTotalClickCount = clicks.AsInt64();
  if (!first.IsNull()) totals->m_dtTotalMin = first.AsDate();
  if (!last.IsNull()) totals->m_dtTotalMax = last.AsDate();
  return true;
}

}  // namespace

CStatQuery StatTotalsQuery(const CStatRecord& record, const CStatPeriod& period) {
  CStatQuery query;
  query.sql = std::string("SELECT ") + kSums + " FROM stats";
  // Advertiser totals are summed from the order-type rows of the advertiser's orders, not from
  // rows of the advertiser type; for example, an advertiser with orders 11, 12 and 13 gets the sum
  // of those three orders' rows.
  if (record.m_bObjectTypeId == qvObjectTypeAdvertiser) {
    query.sql += " WHERE object_id IN (SELECT order_id FROM orders WHERE ad_id=?) AND object_type_id=?";
    query.args = {record.m_lObjectId, int{qvObjectTypeOrder}};
  } else {
    query.sql += " WHERE object_id=? AND object_type_id=?";
    query.args = {record.m_lObjectId, int{record.m_bObjectTypeId}};
  }
  AppendPeriod(period, &query);
  return query;
}

CStatQuery StatTotalsOfEachQuery(uint8_t objectType, const CIdList& ids, const CStatPeriod& period) {
  CStatQuery query;
  // The ids are bound before the type and period arguments, which matches the order of the marks.
  query.sql = std::string("SELECT object_id, ") + kSums + " FROM stats WHERE object_id IN (" +
              BindIdList(ids, &query.args) + ") AND object_type_id=?";
  query.args.emplace_back(int{objectType});
  AppendPeriod(period, &query);
  // Only ids with at least one daily row in the period form a group, so an id without rows is
  // absent from the result rather than present with zeros.
  query.sql += " GROUP BY object_id";
  return query;
}

int32_t DbGetStatTotals(CAdoConnection& connection, const CStatRecord& record, const CStatPeriod& period,
                        CStatTotalsRecord* totals) {
  *totals = CStatTotalsRecord();
  CAdoRecordset recordset(&connection);
  const CStatQuery query = StatTotalsQuery(record, period);
  // If the statement cannot be opened, the totals keep the values reset above.
  if (!OpenRows(&recordset, connection, query.sql, query.args)) return DbFailureCode(recordset.GetLastError());
  // An aggregate without GROUP BY returns one row even when nothing matches, so the EOF test is
  // only a guard; on a read failure the record is reset so no half-filled totals leave.
  if (!recordset.IsEOF() && !ReadTotals(recordset, totals)) {
    *totals = CStatTotalsRecord();
    return DbFailureCode(recordset.GetLastError());
  }
  return 0;
}

int32_t DbGetStatTotalsOfEach(CAdoConnection& connection, uint8_t objectType, const CIdList& ids,
                              const CStatPeriod& period, std::map<int32_t, CStatTotalsRecord>* totals) {
  totals->clear();
  CAdoRecordset recordset(&connection);
  const CStatQuery query = StatTotalsOfEachQuery(objectType, ids, period);
  if (!OpenRows(&recordset, connection, query.sql, query.args)) return DbFailureCode(recordset.GetLastError());
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t id = 0;
    CStatTotalsRecord row;
    // One unreadable row clears the whole map, so callers get totals for every grouped id or for
    // none.
    if (!ReadLong(recordset, "object_id", &id) || !ReadTotals(recordset, &row)) {
      totals->clear();
      return DbFailureCode(recordset.GetLastError());
    }
    (*totals)[id] = row;
  }
  return 0;
}

int32_t DbDeleteStat(CAdoConnection& connection, const CStatRecord& record) {
  const int objectType = record.m_bObjectTypeId;
  // Both deletes run in one transaction, so the stats rows and detail rows are removed together or
  // not at all.
  if (!connection.BeginTrans()) return DbFailureCode(connection.GetLastError());
  int32_t affected = 0;
  bool ok = connection.Execute("DELETE FROM stats WHERE object_id=? AND object_type_id=?",
                               CDbParams{record.m_lObjectId, objectType}, &affected);
  // Types without a detail column, advertisers among them, have only their stats rows deleted.
  if (const char* column = DetailColumn(record.m_bObjectTypeId); ok && column != nullptr) {
    ok = connection.Execute(std::string("DELETE FROM stat_details WHERE ") + column + "=?",
                            CDbParams{record.m_lObjectId}, &affected);
  }
  // A failed commit returns its failure code as it is.
  if (ok) return connection.CommitTrans() ? 0 : DbFailureCode(connection.GetLastError());
  // The failure is in the log already; its code is kept before the rollback.
  const int32_t code = DbFailureCode(connection.GetLastError());
  connection.RollbackTrans();
  return code;
}

}  // namespace velmora
