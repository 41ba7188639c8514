// The zone, page and page position as the administration holds them in
// memory, and their loaders. The site-structure pages, the statistics report
// and the AdWizard each create a record, set its id, load it from its row
// and free it when the command ends.
//
// A loader reports through its return code only (texts in return_codes):
//   0                 loaded
//   RC_ZONE_NOT_FOUND, RC_PAGE_NOT_FOUND, RC_PAGE_POSITION_NOT_FOUND
//                     no row with that id; the record is left as it was
//   any other code    a database failure (db_failure_code.h), logged by the
//                     recordset; the record is left as it was
// A NULL column loads as 0, "" or the zero date, except page_master_id,
// whose NULL (a top-level page) loads as -1. The columns of each table
// (record_columns.h) are also what the site's pages write.
#ifndef VELMORA_ADMIN_CORE_RIGHTS_SHARED_RECORDS_H_
#define VELMORA_ADMIN_CORE_RIGHTS_SHARED_RECORDS_H_

#include <cstdint>
#include <string>

#include "admin/core/base/record_columns.h"
#include "shared/db/ado_connection.h"
#include "shared/log/date_time.h"

namespace velmora {

inline constexpr int32_t RC_PAGE_NOT_FOUND = -37;
inline constexpr int32_t RC_ZONE_NOT_FOUND = -45;
inline constexpr int32_t RC_PAGE_POSITION_NOT_FOUND = -63;

// One row of zones. The ids of a zone not yet stored are -1 (set by the
// handler that creates it).
struct CZoneRecord {
  int32_t m_lZoneId = 0;
  int32_t m_lPageId = 0;                 // the page the zone is on
  int32_t m_lPagePositionId = 0;         // its position on that page
  std::string m_strZoneCodeName;         // the name banner requests use
  std::string m_strZoneName;             // the display name
  int16_t m_nZoneMasterZonesActive = 0;  // as stored: -1 true, 0 false
  int32_t m_lWriterId = 0;               // login that wrote the row last
  CDateTime m_dtWrite = CDateTime::FromDays(0);
  CDateTime m_dtUpdate = CDateTime::FromDays(0);
};

// One row of pages.
struct CPageRecord {
  int32_t m_lPageId = 0;
  int32_t m_lPageMasterId = 0;  // the page above; -1 for a top-level page
  int32_t m_lPageCategoryId = 0;
  std::string m_strPageCodeName;  // the name banner requests use
  std::string m_strPageName;      // the display name
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = CDateTime::FromDays(0);
  CDateTime m_dtUpdate = CDateTime::FromDays(0);
};

// One row of page_positions.
struct CPagePositionRecord {
  int32_t m_lPagePositionId = 0;
  std::string m_strPagePositionName;
  int16_t m_nPagePositionWidth = 0;   // pixels, of the banners it takes
  int16_t m_nPagePositionHeight = 0;  // pixels
  int32_t m_lWriterId = 0;
  CDateTime m_dtWrite = CDateTime::FromDays(0);
  CDateTime m_dtUpdate = CDateTime::FromDays(0);
};

// The tables' columns: the key, what an add and an update write (a
// top-level page's master as NULL), and writer_id, write_dt and change_dt,
// which the table writes itself.
const CRecordColumns<CZoneRecord>& ZoneColumns();
const CRecordColumns<CPageRecord>& PageColumns();
const CRecordColumns<CPagePositionRecord>& PagePositionColumns();

// The row of the record's id, read on the command's connection.
int32_t LoadZoneRecord(CAdoConnection& connection, CZoneRecord* zone);
int32_t LoadPageRecord(CAdoConnection& connection, CPageRecord* page);
int32_t LoadPagePositionRecord(CAdoConnection& connection, CPagePositionRecord* position);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RIGHTS_SHARED_RECORDS_H_
