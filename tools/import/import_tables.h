// The tables the import copies row by row, as data: each one's source query
// and the columns its statements name, in their order, with the form a
// value takes on its way from the 1.0 source file to the target. The copiers
// (table_copiers.h) build their UPDATE and INSERT from these lists.
#ifndef VELMORA_TOOLS_IMPORT_IMPORT_TABLES_H_
#define VELMORA_TOOLS_IMPORT_IMPORT_TABLES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/db/db_error.h"
#include "shared/db/db_value.h"

namespace velmora {

// How a value read from the source is written. NULL stays NULL in every
// form: the target's own constraints decide whether a column may hold it.
enum class CColumnForm {
  kI32,   // 32-bit signed integer
  kI16,   // 16-bit signed integer (a boolean true is -1)
  kU8,    // 8-bit unsigned integer
  kText,  // text, unchanged
  kDate,  // date and time, written in the target's stored form
};

struct CImportColumn {
  const char* name;
  CColumnForm form;
  bool key = false;  // part of the row's key in the target
  // The table whose key the column holds: a row whose parent row the import
  // skipped is skipped with it.
  const char* parent = nullptr;
};

// A row that names its owner by an object id and the owner's type rather
// than by a key of one table (a banner weight belongs to a zone, a
// campaign, an order, a banner, an advertiser or a page): the type decides
// which table the id is a key of.
struct CObjectOwner {
  const char* idColumn;
  const char* typeColumn;
  std::vector<std::pair<uint8_t, const char*>> tableOfType;
};

struct CImportTable {
  const char* name;  // also the name shown in the progress text
  const char* query;
  std::vector<CImportColumn> columns;
  std::optional<CObjectOwner> owner = std::nullopt;
};

// The row copiers' tables.
const CImportTable& AdvertisersTable();
const CImportTable& BannerTypesTable();
// The columns written by statement; the long texts follow through a
// recordset (BannerLongTextColumns).
const CImportTable& BannersTable();
const std::vector<const char*>& BannerLongTextColumns();
const CImportTable& ObjectTypesTable();
const CImportTable& OrdersTable();
const CImportTable& BannerWeightsTable();
// Its query is the one for the top pages; the levels below are read by
// PageChildrenQuery.
const CImportTable& PagesTable();
const char* PageChildrenQuery();
const CImportTable& PagesTreeTable();
const CImportTable& PageCapacitiesTable();
const CImportTable& PageCapacitiesDayTable();
const CImportTable& PagePositionsTable();
const CImportTable& ZonesTable();
const CImportTable& CampaignsTable();
const CImportTable& CampaignZonesTable();

// "UPDATE t SET a=?, b=? WHERE k=?": the non-key columns, then the keys.
std::string BuildUpdate(const CImportTable& table);
// "INSERT INTO t (k, a, b) VALUES (?, ?, ?)": every column in list order.
std::string BuildInsert(const CImportTable& table);
// The arguments of BuildUpdate from the values of one row in list order.
CDbParams UpdateArguments(const CImportTable& table, const CDbParams& row);

// Converts one value read from the source into `form`. False, with *error
// set, for a value the form cannot hold: a number out of its range, or a
// text that is no number or no date.
bool FormValue(const CImportColumn& column, const CDbValue& source, CDbValue* value,
               CDbError* error);

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_IMPORT_TABLES_H_
