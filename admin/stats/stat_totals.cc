#include "admin/stats/stat_totals.h"

#include "admin/core/db_failure_code.h"
#include "admin/core/row_reading.h"

namespace velmora {
namespace {

constexpr int kStatTypeDaily = 1;

// The column of stat_details that names an object of the type; null for the
// types no detail row names.
const char* DetailColumn(uint8_t objectType) {
  switch (objectType) {
    case qvObjectTypeZone: return "zone_id";
    case qvObjectTypeCampaign: return "camp_id";
    case qvObjectTypeOrder: return "order_id";
    case qvObjectTypeBanner: return "banner_id";
    default: return nullptr;
  }
}

}  // namespace

CStatQuery StatTotalsQuery(const CStatRecord& record, const CStatPeriod& period) {
  CStatQuery query;
  query.sql =
      "SELECT SUM(stat_page_count) AS total_page_count, SUM(stat_image_count) AS total_image_count, "
      "SUM(stat_click_count) AS total_click_count, MIN(stat_dt) AS total_min_dt, MAX(stat_dt) AS total_max_dt "
      "FROM stats";
  if (record.m_bObjectTypeId == qvObjectTypeAdvertiser) {
    query.sql += " WHERE object_id IN (SELECT order_id FROM orders WHERE ad_id=?) AND object_type_id=? "
                 "AND stat_type_id=?";
    query.args = {record.m_lObjectId, int{qvObjectTypeOrder}, kStatTypeDaily};
  } else {
    query.sql += " WHERE object_id=? AND object_type_id=? AND stat_type_id=?";
    query.args = {record.m_lObjectId, int{record.m_bObjectTypeId}, kStatTypeDaily};
  }
  if (period.from.IsValid()) {
    query.sql += " AND stat_dt>=?";
    query.args.emplace_back(period.from);
  }
  if (period.to.IsValid()) {
    query.sql += " AND stat_dt<=?";
    query.args.emplace_back(period.to);
  }
  return query;
}

int32_t DbGetStatTotals(CAdminHttpServer& server, CHttpServerContext* pCtxt, const CStatRecord& record,
                        const CStatPeriod& period, CStatTotalsRecord* totals) {
  *totals = CStatTotalsRecord();
  CRequestContext* context = server.FindContext(pCtxt);
  if (context == nullptr) return RC_NO_CONTEXT;
  CAdoConnection& connection = *context->m_pConnection;
  CAdoRecordset recordset(&connection);
  const CStatQuery query = StatTotalsQuery(record, period);
  if (!OpenRows(&recordset, connection, query.sql, query.args)) return DbFailureCode(recordset.GetLastError());
  if (recordset.IsEOF()) return 0;
  CDbValue pages, images, clicks, first, last;
  if (!recordset.GetFieldValue("total_page_count", &pages) ||
      !recordset.GetFieldValue("total_image_count", &images) ||
      !recordset.GetFieldValue("total_click_count", &clicks) || !recordset.GetFieldValue("total_min_dt", &first) ||
      !recordset.GetFieldValue("total_max_dt", &last)) {
    return DbFailureCode(recordset.GetLastError());
  }
  // SUM, MIN and MAX of no rows are NULL: the reset values stay.
  totals->m_lTotalPageCount = pages.AsInt64();
  totals->m_lTotalImageCount = images.AsInt64();
  totals->m_lTotalClickCount = clicks.AsInt64();
  if (!first.IsNull()) totals->m_dtTotalMin = first.AsDate();
  if (!last.IsNull()) totals->m_dtTotalMax = last.AsDate();
  return 0;
}

int32_t DbDeleteStat(CAdminHttpServer& server, CHttpServerContext* pCtxt, const CStatRecord& record) {
  CRequestContext* context = server.FindContext(pCtxt);
  if (context == nullptr) return RC_NO_CONTEXT;
  CAdoConnection& connection = *context->m_pConnection;
  const int objectType = record.m_bObjectTypeId;
  if (!connection.BeginTrans()) return DbFailureCode(connection.GetLastError());
  int32_t affected = 0;
  bool ok = connection.Execute("DELETE FROM stats WHERE object_id=? AND object_type_id=?",
                               CDbParams{record.m_lObjectId, objectType}, &affected);
  if (const char* column = DetailColumn(record.m_bObjectTypeId); ok && column != nullptr) {
    ok = connection.Execute(std::string("DELETE FROM stat_details WHERE ") + column + "=?",
                            CDbParams{record.m_lObjectId}, &affected);
  }
  if (ok) return connection.CommitTrans() ? 0 : DbFailureCode(connection.GetLastError());
  // The failure is in the log already; its code is kept before the rollback.
  const int32_t code = DbFailureCode(connection.GetLastError());
  connection.RollbackTrans();
  return code;
}

}  // namespace velmora
