/*
 * Describes each copied table as static data and turns those descriptions into statements and
 * target values. Each accessor builds its CImportTable once, on first call, and returns the same
 * object after that. BuildUpdate, BuildInsert and UpdateArguments all walk a table's column list
 * in order, so a row of values lines up with the list by position. FormValue checks one source
 * value against its column's form. It either yields the value to bind or refuses it with an error
 * that names the column and the value.
 */
#include "tools/import/import_tables.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "shared/types/domain_types.h"

namespace velmora {
namespace {

using F = CColumnForm;

// kNoKey is only written where a parent table follows, because aggregate initialisation must fill
// `key` before it can reach `parent`.
constexpr bool kKey = true;
constexpr bool kNoKey = false;

// Reads an integer of any stored kind: SQLite keeps whatever a column was
// given, so an old file may hold a number as text or as a real.
bool ReadInteger(const CDbValue& source, int64_t* number) {
  // Integers and reals both go through AsInt64. Text is accepted only when strtod reads a number
  // from its start and nothing but spaces follows it. For example, "12 " is accepted, but "12x"
  // and "x" are refused.
  switch (source.GetType()) {
    case CDbValue::Type::kInteger:
    case CDbValue::Type::kDouble:
      *number = source.AsInt64();
      return true;
    case CDbValue::Type::kText: {
      const std::string text = source.AsText();
      char* end = nullptr;
      std::strtod(text.c_str(), &end);
      if (end == text.c_str()) return false;
      while (*end == ' ') ++end;
      if (*end != '\0') return false;
      *number = source.AsInt64();
      return true;
    }
    // NULL is handled earlier in FormValue, so in practice a stored date is what reaches this
    // branch and is refused as no number.
    case CDbValue::Type::kNull:
    case CDbValue::Type::kDate:
      break;
  }
  return false;
}

// The bounds are inclusive, so kI16 spans -32768..32767 and can hold the boolean -1. Returning
// false for text and dates sends FormValue on to its other branches.
bool FormRange(CColumnForm form, int64_t* low, int64_t* high) {
  switch (form) {
    case F::kI32:
      *low = std::numeric_limits<int32_t>::min();
      *high = std::numeric_limits<int32_t>::max();
      return true;
    case F::kI16:
      *low = std::numeric_limits<int16_t>::min();
      *high = std::numeric_limits<int16_t>::max();
      return true;
    case F::kU8:
      *low = 0;
      *high = 255;
      return true;
    case F::kText:
    case F::kDate:
      break;
  }
  return false;
}

// Builds a message such as `banner_flag_id "300" is out of range`. It always returns false, so a
// caller can return it directly.
bool Refuse(const CImportColumn& column, const CDbValue& source, const char* what,
            CDbError* error) {
  *error = MakeWrapperError("Import", kDbErrArguments,
                            std::string(column.name) + " \"" + source.AsText() + "\" " + what);
  return false;
}

}  // namespace

// The column order matters: it fixes the order of the INSERT parameters, and it fixes the position
// of each value in a row. Key columns are left out of SET and moved into WHERE by BuildUpdate.
const CImportTable& AdvertisersTable() {
  static const CImportTable table{
      "advertisers",
      "SELECT * FROM advertisers ORDER BY ad_id ASC",
      {{"ad_id", F::kI32, kKey},
       {"ad_name", F::kText},
       {"ad_desc", F::kText},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate},
       {"change_dt", F::kDate}}};
  return table;
}

const CImportTable& BannerTypesTable() {
  static const CImportTable table{
      "banner_types",
      "SELECT * FROM banner_types ORDER BY banner_type_id ASC",
      {{"banner_type_id", F::kI32, kKey},
       {"banner_type_name", F::kText},
       {"banner_type_width", F::kI16},
       {"banner_type_height", F::kI16},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate},
       {"change_dt", F::kDate}}};
  return table;
}

const CImportTable& BannersTable() {
  static const CImportTable table{
      "banners",
      "SELECT * FROM banners ORDER BY banner_id ASC",
      {{"banner_id", F::kI32, kKey},
       {"banner_type_id", F::kI32, kNoKey, "banner_types"},
       {"banner_flag_id", F::kU8},
       {"banner_name", F::kText},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate}}};
  return table;
}

// None of these columns is in BannersTable, so the UPDATE and INSERT never set them.
// WriteBannerLongTexts copies them afterwards through a recordset.
const std::vector<const char*>& BannerLongTextColumns() {
  static const std::vector<const char*> columns{"banner_image_url", "banner_redir_url",
                                                "banner_html", "change_dt"};
  return columns;
}

const CImportTable& ObjectTypesTable() {
  static const CImportTable table{
      "object_types",
      "SELECT * FROM object_types ORDER BY object_type_id ASC",
      {{"object_type_id", F::kU8, kKey}, {"object_type_name", F::kText}, {"write_dt", F::kDate}}};
  return table;
}

const CImportTable& OrdersTable() {
  static const CImportTable table{
      "orders",
      "SELECT * FROM orders ORDER BY order_id ASC",
      {{"order_id", F::kI32, kKey},
       {"ad_id", F::kI32, kNoKey, "advertisers"},
       {"order_name", F::kText},
       {"order_desc", F::kText},
       {"order_paid", F::kI16},
       {"order_active", F::kI16},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate},
       {"change_dt", F::kDate}}};
  return table;
}

// This table has three key columns, so its WHERE joins three conditions with AND. The owner entry
// maps each object_type_id value to the table that the object_id is a key of.
const CImportTable& BannerWeightsTable() {
  static const CImportTable table{
      "banner_weights",
      "SELECT * FROM banner_weights ORDER BY object_id ASC, object_type_id ASC, banner_id ASC",
      {{"object_id", F::kI32, kKey},
       {"object_type_id", F::kU8, kKey},
       {"banner_id", F::kI32, kKey, "banners"},
       {"banner_weight", F::kI32},
       {"banner_weight_from_dt", F::kDate},
       {"banner_weight_to_dt", F::kDate},
       {"banner_weight_from_tm", F::kDate},
       {"banner_weight_to_tm", F::kDate},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate},
       {"change_dt", F::kDate}},
      CObjectOwner{"object_id",
                   "object_type_id",
                   {{qvObjectTypeZone, "zones"},
                    {qvObjectTypeCampaign, "campaigns"},
                    {qvObjectTypeOrder, "orders"},
                    {qvObjectTypeBanner, "banners"},
                    {qvObjectTypeAdvertiser, "advertisers"},
                    {qvObjectTypePage, "pages"}}}};
  return table;
}

const CImportTable& PagesTable() {
  static const CImportTable table{
      "pages",
      "SELECT * FROM pages WHERE page_master_id IS NULL",
      {{"page_id", F::kI32, kKey},
       {"page_master_id", F::kI32},
       {"page_category_id", F::kI32},
       {"page_code_name", F::kText},
       {"page_name", F::kText},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate},
       {"change_dt", F::kDate}}};
  return table;
}

// Its one bound argument is the master's page_id.
const char* PageChildrenQuery() { return "SELECT * FROM pages WHERE page_master_id=?"; }

const CImportTable& PagesTreeTable() {
  // No column here is a key, so the copier writes these rows with BuildInsert only, after deleting
  // the target's rows.
  static const CImportTable table{
      "pages_tree",
      "SELECT * FROM pages_tree ORDER BY page_master_id ASC, page_id ASC",
      {{"page_master_id", F::kI32, kNoKey, "pages"}, {"page_id", F::kI32, kNoKey, "pages"}}};
  return table;
}

const CImportTable& PageCapacitiesTable() {
  static const CImportTable table{
      "page_capacities",
      "SELECT * FROM page_capacities ORDER BY page_id ASC",
      {{"page_id", F::kI32, kKey, "pages"},
       {"page_capacity_sun", F::kI32},
       {"page_capacity_mon", F::kI32},
       {"page_capacity_tue", F::kI32},
       {"page_capacity_wed", F::kI32},
       {"page_capacity_thu", F::kI32},
       {"page_capacity_fri", F::kI32},
       {"page_capacity_sat", F::kI32},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate},
       {"change_dt", F::kDate}}};
  return table;
}

const CImportTable& PageCapacitiesDayTable() {
  static const CImportTable table{
      "page_capacities_day",
      "SELECT * FROM page_capacities_day ORDER BY page_id ASC, page_capacity_hour ASC",
      {{"page_id", F::kI32, kKey, "pages"},
       {"page_capacity_hour", F::kU8, kKey},
       {"page_capacity", F::kI32},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate},
       {"change_dt", F::kDate}}};
  return table;
}

const CImportTable& PagePositionsTable() {
  static const CImportTable table{
      "page_positions",
      "SELECT * FROM page_positions ORDER BY page_position_id ASC",
      {{"page_position_id", F::kI32, kKey},
       {"page_position_name", F::kText},
       {"page_position_width", F::kI16},
       {"page_position_height", F::kI16},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate},
       {"change_dt", F::kDate}}};
  return table;
}

const CImportTable& ZonesTable() {
  static const CImportTable table{
      "zones",
      "SELECT * FROM zones ORDER BY zone_id ASC",
      {{"zone_id", F::kI32, kKey},
       {"page_id", F::kI32, kNoKey, "pages"},
       {"page_position_id", F::kI32, kNoKey, "page_positions"},
       {"zone_code_name", F::kText},
       {"zone_name", F::kText},
       {"zone_master_zones_active", F::kI16},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate},
       {"change_dt", F::kDate}}};
  return table;
}

const CImportTable& CampaignsTable() {
  static const CImportTable table{
      "campaigns",
      "SELECT * FROM campaigns ORDER BY camp_id ASC",
      {{"camp_id", F::kI32, kKey},
       {"zone_id", F::kI32, kNoKey, "zones"},
       {"order_id", F::kI32, kNoKey, "orders"},
       {"camp_type_id", F::kU8},
       {"camp_sub_zones_active", F::kI16},
       {"camp_from_dt", F::kDate},
       {"camp_to_dt", F::kDate},
       {"camp_from_tm", F::kDate},
       {"camp_to_tm", F::kDate},
       {"camp_weekday", F::kU8},
       {"camp_client_max_count", F::kI16},
       {"camp_client_period_count", F::kI16},
       {"camp_client_period_time", F::kI16},
       {"camp_impr_count", F::kI32},
       {"camp_priority", F::kI32},
       {"camp_desc", F::kText},
       {"writer_id", F::kI32},
       {"write_dt", F::kDate},
       {"change_dt", F::kDate}}};
  return table;
}

const CImportTable& CampaignZonesTable() {
  // This is keyless like pages_tree. It is replaced by INSERT only when the source has rows.
  static const CImportTable table{
      "campaign_zones",
      "SELECT * FROM campaign_zones ORDER BY camp_id ASC, zone_id ASC",
      {{"camp_id", F::kI32, kNoKey, "campaigns"}, {"zone_id", F::kI32, kNoKey, "zones"}, {"camp_zone_locked", F::kI16}}};
  return table;
}

// For object_types, this builds "UPDATE object_types SET object_type_name=?, write_dt=? WHERE
// object_type_id=?".
std::string BuildUpdate(const CImportTable& table) {
  std::string set;
  std::string where;
  for (const CImportColumn& column : table.columns) {
    // Each column is appended to WHERE or to SET depending on `key`. The separator depends on
    // which part receives it, and it is added only when that part already holds a column.
    std::string& part = column.key ? where : set;
    if (!part.empty()) part += column.key ? " AND " : ", ";
    part += std::string(column.name) + "=?";
  }
  return "UPDATE " + std::string(table.name) + " SET " + set + " WHERE " + where;
}

// For object_types, this builds "INSERT INTO object_types (object_type_id, object_type_name,
// write_dt) VALUES (?, ?, ?)". Keys are not moved, so `row` binds as it is.
std::string BuildInsert(const CImportTable& table) {
  std::string names;
  std::string marks;
  for (const CImportColumn& column : table.columns) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += column.name;
    marks += "?";
  }
  return "INSERT INTO " + std::string(table.name) + " (" + names + ") VALUES (" + marks + ")";
}

// `row` is indexed by column position, so it needs at least one value per column. Two passes
// reorder the row to match BuildUpdate: for object_types, (7, "x", d) becomes ("x", d, 7).
CDbParams UpdateArguments(const CImportTable& table, const CDbParams& row) {
  CDbParams args;
  args.reserve(row.size());
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (!table.columns[i].key) args.push_back(row[i]);
  }
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i].key) args.push_back(row[i]);
  }
  return args;
}

// NULL passes unchanged in every form. Integer forms are then checked for number and range, text
// is copied as it is, and everything else is parsed as a date.
bool FormValue(const CImportColumn& column, const CDbValue& source, CDbValue* value,
               CDbError* error) {
  if (source.IsNull()) {
    *value = CDbValue::Null();
    return true;
  }
  int64_t low = 0;
  int64_t high = 0;
  if (FormRange(column.form, &low, &high)) {
    int64_t number = 0;
    if (!ReadInteger(source, &number)) return Refuse(column, source, "is not a number", error);
    // For example, 256 in a kU8 column and 40000 in a kI16 column are both refused here.
    if (number < low || number > high) return Refuse(column, source, "is out of range", error);
    *value = CDbValue(static_cast<long long>(number));
    return true;
  }
  if (column.form == F::kText) {
    *value = CDbValue(source.AsText());
    return true;
  }
  // This point is reached only for kDate, because FormRange handles the three integer forms and
  // kText has returned above.
  const CDateTime date = source.AsDate();
  if (!date.IsValid()) return Refuse(column, source, "is not a date", error);
  *value = CDbValue(date);
  return true;
}

}  // namespace velmora
