// The statements that add one flush's totals to stats and stat_details: one
// statement per table, however many rows, each row added to the row of its
// key and period or inserted when there is none (its other counts 0), and
// write_dt set to the local time. The rows travel as bound arguments: on
// the server database (PostgreSQL) one array per column, unnested into the
// statement; on the database file (SQLite) one JSON array of rows, read
// with json_each. A statement per row and period was a round trip each, and
// took minutes for the pending counts of a large busy site.
#ifndef VELMORA_SERVICE_STATS_STAT_UPSERT_H_
#define VELMORA_SERVICE_STATS_STAT_UPSERT_H_

#include <vector>

#include "service/stats/stat_totals.h"
#include "shared/db/ado_connection.h"

namespace velmora {

// Adds `totals` for every period of `periods` into the count columns of
// `kind`, inside the caller's transaction. False when a statement failed
// (the connection has written the error to the log).
bool AddStatTotals(CAdoConnection& connection, const CStatTotals& totals, StatKind kind,
                   const std::vector<CStatPeriod>& periods);

}  // namespace velmora

#endif  // VELMORA_SERVICE_STATS_STAT_UPSERT_H_
