// The statistics writers of the database file (SQLite): each adds a count to
// one row of stats or stat_details, UPDATE first and, when no row was there
// to change, INSERT. The server database has stored procedures for the same
// work (add_stat_..., see stat_flush.h).
//
// The statement texts are SQLite's; every value travels as a bound argument
// and the period as its stored form "YYYY-MM-DD HH:MM:SS". A new row names
// only its own count column; the others start at their default 0.
//
// Each returns 1 when a row was changed or inserted, 0 otherwise (the error
// is in the log, written by the connection). A null connection writes
// nothing and returns 0.
#ifndef VELMORA_SERVICE_STAT_WRITERS_H_
#define VELMORA_SERVICE_STAT_WRITERS_H_

#include <cstdint>

#include "shared/db/ado_connection.h"
#include "shared/log/date_time.h"

namespace velmora {

// stats: one row per object, object type, stat type and period.
using StatCountWriter = int (*)(CAdoConnection* connection, int32_t objectId,
                                int32_t objectTypeId, int32_t statTypeId,
                                const CDateTime& period, int32_t count);
int UpdateStatPageCount(CAdoConnection* connection, int32_t objectId, int32_t objectTypeId,
                        int32_t statTypeId, const CDateTime& period, int32_t count);
int UpdateStatImageCount(CAdoConnection* connection, int32_t objectId, int32_t objectTypeId,
                         int32_t statTypeId, const CDateTime& period, int32_t count);
int UpdateStatClickCount(CAdoConnection* connection, int32_t objectId, int32_t objectTypeId,
                         int32_t statTypeId, const CDateTime& period, int32_t count);

// stat_details: one row per zone, campaign, order, banner, stat type and
// period.
using StatDetailCountWriter = int (*)(CAdoConnection* connection, int32_t zoneId, int32_t campId,
                                      int32_t orderId, int32_t bannerId, int32_t statTypeId,
                                      const CDateTime& period, int32_t count);
int UpdateStatDetailPageCount(CAdoConnection* connection, int32_t zoneId, int32_t campId,
                              int32_t orderId, int32_t bannerId, int32_t statTypeId,
                              const CDateTime& period, int32_t count);
int UpdateStatDetailImageCount(CAdoConnection* connection, int32_t zoneId, int32_t campId,
                               int32_t orderId, int32_t bannerId, int32_t statTypeId,
                               const CDateTime& period, int32_t count);
int UpdateStatDetailClickCount(CAdoConnection* connection, int32_t zoneId, int32_t campId,
                               int32_t orderId, int32_t bannerId, int32_t statTypeId,
                               const CDateTime& period, int32_t count);

}  // namespace velmora

#endif  // VELMORA_SERVICE_STAT_WRITERS_H_
