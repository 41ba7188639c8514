/*
 * Builds, once per table, the column lists that map rows of zones, pages and page_positions onto
 * their records, and loads one record by the id it already holds. Each public loader hands its
 * table's query, not-found code and column list to LoadRow. LoadRow opens the single row read-only
 * through OpenRow and reads the columns only once that open has found a row, so a missing row or a
 * failed open returns before the record is touched. Stamp columns go through StampColumn, so a
 * NULL loads as the zero date.
 */
#include "admin/core/rights/shared_records.h"

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/db_failure_code.h"
#include "shared/db/ado_recordset.h"

namespace velmora {
namespace {

// write_dt or change_dt, which the table writes itself; NULL loads as the
// zero date.
template <class R>
CRecordColumn<R> StampColumn(const char* column, CDateTime R::*member) {
  // The member pointer is captured by value, so this one lambda fills whichever stamp field the
  // column was made for; a NULL gives the same zero date the records start with.
  return {column, nullptr, [member](const CDbValue& value, R* record) {
            record->*member = value.IsNull() ? CDateTime::FromDays(0) : value.AsDate();
          }};
}

// Opens the one row of `sql` for `id`: 0 standing on it, `notFound`, or the
// failure code.
int32_t OpenRow(CAdoRecordset* recordset, CAdoConnection& connection, const char* sql, int32_t id,
                int32_t notFound) {
  // The id goes in as a bound parameter, not spliced into the SQL text, on a static read-only
  // cursor; a failed open becomes the failure code of the recordset's last error.
  if (!recordset->Open(sql, CDbParams{id}, &connection, adOpenStatic, adLockReadOnly)) {
    return DbFailureCode(recordset->GetLastError());
  }
  // An empty result gives the caller's not-found code; 0 means the cursor stands on the row, e.g.
  // zone 4242 gives RC_ZONE_NOT_FOUND (-45).
  return recordset->IsEOF() ? notFound : 0;
}

// Loads the one row of `sql` for `id` into *record.
template <class R>
int32_t LoadRow(CAdoConnection& connection, const char* sql, int32_t id, int32_t notFound,
                const CRecordColumns<R>& columns, R* record) {
  // The recordset lives only for this call, on the caller's connection.
  CAdoRecordset recordset(&connection);
  // Any nonzero code from OpenRow is returned as it is, before Read runs; this is what leaves the
  // record as it was on a missing row or a failed open.
  if (const int32_t opened = OpenRow(&recordset, connection, sql, id, notFound); opened != 0) return opened;
  // A failed column read also ends in the failure code of the recordset's last error.
  return columns.Read(recordset, record) ? 0 : DbFailureCode(recordset.GetLastError());
}

}  // namespace

// A function-local static is built on the first call and shared by every later caller; Key marks
// zone_id as the row's key.
const CRecordColumns<CZoneRecord>& ZoneColumns() {
  static const CRecordColumns<CZoneRecord> columns{
      Key(NumberColumn("zone_id", &CZoneRecord::m_lZoneId)),
      NumberColumn("page_id", &CZoneRecord::m_lPageId),
      NumberColumn("page_position_id", &CZoneRecord::m_lPagePositionId),
      TextColumn("zone_code_name", &CZoneRecord::m_strZoneCodeName),
      TextColumn("zone_name", &CZoneRecord::m_strZoneName),
      NumberColumn("zone_master_zones_active", &CZoneRecord::m_nZoneMasterZonesActive),
      ReadOnly(NumberColumn("writer_id", &CZoneRecord::m_lWriterId)),
      StampColumn("write_dt", &CZoneRecord::m_dtWrite),
      StampColumn("change_dt", &CZoneRecord::m_dtUpdate)};
  return columns;
}

// page_master_id is the one optional column of the three tables; the test expects top-level page 1
// to load its master as -1.
const CRecordColumns<CPageRecord>& PageColumns() {
  static const CRecordColumns<CPageRecord> columns{
      Key(NumberColumn("page_id", &CPageRecord::m_lPageId)),
      OptionalNumberColumn("page_master_id", &CPageRecord::m_lPageMasterId),
      NumberColumn("page_category_id", &CPageRecord::m_lPageCategoryId),
      TextColumn("page_code_name", &CPageRecord::m_strPageCodeName),
      TextColumn("page_name", &CPageRecord::m_strPageName),
      ReadOnly(NumberColumn("writer_id", &CPageRecord::m_lWriterId)),
      StampColumn("write_dt", &CPageRecord::m_dtWrite),
      StampColumn("change_dt", &CPageRecord::m_dtUpdate)};
  return columns;
}

const CRecordColumns<CPagePositionRecord>& PagePositionColumns() {
  static const CRecordColumns<CPagePositionRecord> columns{
      Key(NumberColumn("page_position_id", &CPagePositionRecord::m_lPagePositionId)),
      TextColumn("page_position_name", &CPagePositionRecord::m_strPagePositionName),
      NumberColumn("page_position_width", &CPagePositionRecord::m_nPagePositionWidth),
      NumberColumn("page_position_height", &CPagePositionRecord::m_nPagePositionHeight),
      ReadOnly(NumberColumn("writer_id", &CPagePositionRecord::m_lWriterId)),
      StampColumn("write_dt", &CPagePositionRecord::m_dtWrite),
      StampColumn("change_dt", &CPagePositionRecord::m_dtUpdate)};
  return columns;
}

// The id is taken from the record itself, so the caller sets m_lZoneId first and the same record
// then receives the row.
int32_t LoadZoneRecord(CAdoConnection& connection, CZoneRecord* zone) {
  return LoadRow(connection, "SELECT * FROM zones WHERE zone_id=?", zone->m_lZoneId, RC_ZONE_NOT_FOUND, ZoneColumns(),
                 zone);
}

// Same pattern as the zone loader: the caller sets m_lPageId first.
int32_t LoadPageRecord(CAdoConnection& connection, CPageRecord* page) {
  return LoadRow(connection, "SELECT * FROM pages WHERE page_id=?", page->m_lPageId, RC_PAGE_NOT_FOUND, PageColumns(),
                 page);
}

// Same pattern: the caller sets m_lPagePositionId first.
int32_t LoadPagePositionRecord(CAdoConnection& connection, CPagePositionRecord* position) {
  return LoadRow(connection, "SELECT * FROM page_positions WHERE page_position_id=?", position->m_lPagePositionId,
                 RC_PAGE_POSITION_NOT_FOUND, PagePositionColumns(), position);
}

}  // namespace velmora
