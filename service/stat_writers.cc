/*
 * Six writers for the database file each pair an UPDATE that adds the count with an INSERT that
 * starts the row at that count. Each hands its pair to one helper, with the arguments packed in
 * the order the ?N placeholders number them. The three statements for one table differ only in the
 * count column, so the page, image and click counts of the same object and period share a row.
 */
#include "service/stat_writers.h"

namespace velmora {

namespace {

// Arguments of the stats statements: ?1 object_id, ?2 object_type_id,
// ?3 stat_type_id, ?4 period, ?5 count.
constexpr const char* kUpdateStatPage =
    "UPDATE stats SET stat_page_count=stat_page_count+?5, write_dt=datetime('now', 'localtime') "
    "WHERE object_id=?1 AND object_type_id=?2 AND stat_type_id=?3 AND stat_dt=?4";
// The INSERT binds the same five arguments as its UPDATE and uses ?5 as the new row's first count;
// it does not set write_dt, which the UPDATE sets to the local time on each later add.
constexpr const char* kInsertStatPage =
    "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kUpdateStatImage =
    "UPDATE stats SET stat_image_count=stat_image_count+?5, write_dt=datetime('now', 'localtime') "
    "WHERE object_id=?1 AND object_type_id=?2 AND stat_type_id=?3 AND stat_dt=?4";
constexpr const char* kInsertStatImage =
    "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_image_count) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kUpdateStatClick =
    "UPDATE stats SET stat_click_count=stat_click_count+?5, write_dt=datetime('now', 'localtime') "
    "WHERE object_id=?1 AND object_type_id=?2 AND stat_type_id=?3 AND stat_dt=?4";
constexpr const char* kInsertStatClick =
    "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_click_count) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// Arguments of the stat_details statements: ?1 zone_id, ?2 camp_id,
// ?3 order_id, ?4 banner_id, ?5 stat_type_id, ?6 period, ?7 count.
constexpr const char* kUpdateDetailPage =
    "UPDATE stat_details SET stat_detail_page_count=stat_detail_page_count+?7, "
    "write_dt=datetime('now', 'localtime') WHERE zone_id=?1 AND camp_id=?2 AND order_id=?3 "
    "AND banner_id=?4 AND stat_type_id=?5 AND stat_detail_dt=?6";
// Same shape as the stats pair, but with the four ids in place of the object id and type, so
// period, stat type and count move to ?5 to ?7.
constexpr const char* kInsertDetailPage =
    "INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, stat_type_id, "
    "stat_detail_dt, stat_detail_page_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kUpdateDetailImage =
    "UPDATE stat_details SET stat_detail_image_count=stat_detail_image_count+?7, "
    "write_dt=datetime('now', 'localtime') WHERE zone_id=?1 AND camp_id=?2 AND order_id=?3 "
    "AND banner_id=?4 AND stat_type_id=?5 AND stat_detail_dt=?6";
constexpr const char* kInsertDetailImage =
    "INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, stat_type_id, "
    "stat_detail_dt, stat_detail_image_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kUpdateDetailClick =
    "UPDATE stat_details SET stat_detail_click_count=stat_detail_click_count+?7, "
    "write_dt=datetime('now', 'localtime') WHERE zone_id=?1 AND camp_id=?2 AND order_id=?3 "
    "AND banner_id=?4 AND stat_type_id=?5 AND stat_detail_dt=?6";
constexpr const char* kInsertDetailClick =
    "INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, stat_type_id, "
    "stat_detail_dt, stat_detail_click_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// A failed UPDATE reports -1 rows and so leads to the INSERT; the row's key
// keeps that from making a second row when the UPDATE failed for another
// reason than a missing row.
int UpdateOrInsert(CAdoConnection* connection, const char* update, const char* insert,
                   const CDbParams& args) {
  if (connection == nullptr) return 0;
  // Starts at -1 so that an UPDATE which leaves the count unset is taken as having changed
  // nothing, and the INSERT is tried.
  int32_t affected = -1;
  connection->Execute(update, args, &affected);
  // Example: a row at 10 with a count of 3 becomes 13, the UPDATE reports 1 row and the INSERT is
  // skipped; with no row the UPDATE reports 0 and the INSERT makes one at 3.
  if (affected >= 1) return 1;
  connection->Execute(insert, args, &affected);
  // Only a positive row count from the INSERT gives 1, so a refused INSERT returns 0 and the error
  // stays in the connection's log.
  return affected >= 1 ? 1 : 0;
}

// The order is the binding order: swapping two ids here would put the count on another object's
// row without any error.
CDbParams StatArgs(int32_t objectId, int32_t objectTypeId, int32_t statTypeId,
                   const CDateTime& period, int32_t count) {
  return {objectId, objectTypeId, statTypeId, period, count};
}

// Arguments in ?1 to ?7 order: the four ids, the stat type, the period and the count.
CDbParams DetailArgs(int32_t zoneId, int32_t campId, int32_t orderId, int32_t bannerId,
                     int32_t statTypeId, const CDateTime& period, int32_t count) {
  return {zoneId, campId, orderId, bannerId, statTypeId, period, count};
}

}  // namespace

// Adds to stat_page_count; the image and click writers below differ only in their statement pair.
int UpdateStatPageCount(CAdoConnection* connection, int32_t objectId, int32_t objectTypeId,
                        int32_t statTypeId, const CDateTime& period, int32_t count) {
  return UpdateOrInsert(connection, kUpdateStatPage, kInsertStatPage,
                        StatArgs(objectId, objectTypeId, statTypeId, period, count));
}

int UpdateStatImageCount(CAdoConnection* connection, int32_t objectId, int32_t objectTypeId,
                         int32_t statTypeId, const CDateTime& period, int32_t count) {
  return UpdateOrInsert(connection, kUpdateStatImage, kInsertStatImage,
                        StatArgs(objectId, objectTypeId, statTypeId, period, count));
}

int UpdateStatClickCount(CAdoConnection* connection, int32_t objectId, int32_t objectTypeId,
                         int32_t statTypeId, const CDateTime& period, int32_t count) {
  return UpdateOrInsert(connection, kUpdateStatClick, kInsertStatClick,
                        StatArgs(objectId, objectTypeId, statTypeId, period, count));
}

// Adds to one combination's stat_detail_page_count; the image and click writers follow the same
// path.
int UpdateStatDetailPageCount(CAdoConnection* connection, int32_t zoneId, int32_t campId,
                              int32_t orderId, int32_t bannerId, int32_t statTypeId,
                              const CDateTime& period, int32_t count) {
  return UpdateOrInsert(connection, kUpdateDetailPage, kInsertDetailPage,
                        DetailArgs(zoneId, campId, orderId, bannerId, statTypeId, period, count));
}

int UpdateStatDetailImageCount(CAdoConnection* connection, int32_t zoneId, int32_t campId,
                               int32_t orderId, int32_t bannerId, int32_t statTypeId,
                               const CDateTime& period, int32_t count) {
  return UpdateOrInsert(connection, kUpdateDetailImage, kInsertDetailImage,
                        DetailArgs(zoneId, campId, orderId, bannerId, statTypeId, period, count));
}

int UpdateStatDetailClickCount(CAdoConnection* connection, int32_t zoneId, int32_t campId,
                               int32_t orderId, int32_t bannerId, int32_t statTypeId,
                               const CDateTime& period, int32_t count) {
  return UpdateOrInsert(connection, kUpdateDetailClick, kInsertDetailClick,
                        DetailArgs(zoneId, campId, orderId, bannerId, statTypeId, period, count));
}

}  // namespace velmora
