#include "admin/core/rights/shared_records.h"

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/db_failure_code.h"
#include "shared/db/ado_recordset.h"

namespace velmora {
namespace {

// Copies the columns of the current row into a record's members, in the
// order asked, until one cannot be read: the members copied before a
// failure keep their new values.
class CFieldCopy {
 public:
  explicit CFieldCopy(CAdoRecordset& recordset) : m_recordset(recordset) {}

  CFieldCopy& Long(const char* column, int32_t* member) {
    CDbValue value;
    if (Read(column, &value)) *member = value.AsLong();
    return *this;
  }
  CFieldCopy& Short(const char* column, int16_t* member) {
    CDbValue value;
    if (Read(column, &value)) *member = static_cast<int16_t>(value.AsInt64());
    return *this;
  }
  // A NULL master is a top-level page.
  CFieldCopy& Master(const char* column, int32_t* member) {
    CDbValue value;
    if (Read(column, &value)) *member = value.IsNull() ? -1 : value.AsLong();
    return *this;
  }
  CFieldCopy& Text(const char* column, std::string* member) {
    CDbValue value;
    if (Read(column, &value)) *member = value.AsText();
    return *this;
  }
  CFieldCopy& Date(const char* column, CDateTime* member) {
    CDbValue value;
    if (Read(column, &value)) *member = value.IsNull() ? CDateTime::FromDays(0) : value.AsDate();
    return *this;
  }

  int32_t Result() const { return m_ok ? 0 : DbFailureCode(m_recordset.GetLastError()); }

 private:
  bool Read(const char* column, CDbValue* value) {
    if (m_ok) m_ok = m_recordset.GetFieldValue(column, value);
    return m_ok;
  }

  CAdoRecordset& m_recordset;
  bool m_ok = true;
};

// Opens the one row of `sql` for `id`: 0 standing on it, `notFound`, or the
// failure code.
int32_t OpenRow(CAdoRecordset* recordset, CAdoConnection& connection, const char* sql, int32_t id,
                int32_t notFound) {
  if (!recordset->Open(sql, CDbParams{id}, &connection, adOpenStatic, adLockReadOnly)) {
    return DbFailureCode(recordset->GetLastError());
  }
  return recordset->IsEOF() ? notFound : 0;
}

}  // namespace

int32_t LoadZoneRecord(CAdoConnection& connection, CZoneRecord* zone) {
  CAdoRecordset recordset(&connection);
  const int32_t opened = OpenRow(&recordset, connection, "SELECT * FROM zones WHERE zone_id=?",
                                 zone->m_lZoneId, RC_ZONE_NOT_FOUND);
  if (opened != 0) return opened;
  return CFieldCopy(recordset)
      .Long("zone_id", &zone->m_lZoneId)
      .Long("page_id", &zone->m_lPageId)
      .Long("page_position_id", &zone->m_lPagePositionId)
      .Text("zone_name", &zone->m_strZoneName)
      .Text("zone_code_name", &zone->m_strZoneCodeName)
      .Short("zone_master_zones_active", &zone->m_nZoneMasterZonesActive)
      .Long("writer_id", &zone->m_lWriterId)
      .Date("write_dt", &zone->m_dtWrite)
      .Date("change_dt", &zone->m_dtUpdate)
      .Result();
}

int32_t LoadPageRecord(CAdoConnection& connection, CPageRecord* page) {
  CAdoRecordset recordset(&connection);
  const int32_t opened = OpenRow(&recordset, connection, "SELECT * FROM pages WHERE page_id=?",
                                 page->m_lPageId, RC_PAGE_NOT_FOUND);
  if (opened != 0) return opened;
  return CFieldCopy(recordset)
      .Long("page_id", &page->m_lPageId)
      .Text("page_name", &page->m_strPageName)
      .Text("page_code_name", &page->m_strPageCodeName)
      .Master("page_master_id", &page->m_lPageMasterId)
      .Long("page_category_id", &page->m_lPageCategoryId)
      .Long("writer_id", &page->m_lWriterId)
      .Date("write_dt", &page->m_dtWrite)
      .Date("change_dt", &page->m_dtUpdate)
      .Result();
}

int32_t LoadPagePositionRecord(CAdoConnection& connection, CPagePositionRecord* position) {
  CAdoRecordset recordset(&connection);
  const int32_t opened =
      OpenRow(&recordset, connection, "SELECT * FROM page_positions WHERE page_position_id=?",
              position->m_lPagePositionId, RC_PAGE_POSITION_NOT_FOUND);
  if (opened != 0) return opened;
  return CFieldCopy(recordset)
      .Long("page_position_id", &position->m_lPagePositionId)
      .Text("page_position_name", &position->m_strPagePositionName)
      .Short("page_position_width", &position->m_nPagePositionWidth)
      .Short("page_position_height", &position->m_nPagePositionHeight)
      .Long("writer_id", &position->m_lWriterId)
      .Date("write_dt", &position->m_dtWrite)
      .Date("change_dt", &position->m_dtUpdate)
      .Result();
}

}  // namespace velmora
