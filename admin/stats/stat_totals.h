// The two database workers of the statistics pages:
//
//   DbGetStatTotals  the page views, image loads and clicks of one object
//                    summed over the daily rows of stats in a period, with
//                    the first and the last day found. An advertiser's
//                    totals are those of all its orders (the service writes
//                    no rows for advertisers). Hourly rows never count.
//   DbDeleteStat     every statistics row of one object: its stats rows of
//                    every period, and the stat_details rows that name it in
//                    their own column (zone, campaign, order or banner).
//
// Sums are 64-bit: a busy site passes 2^31 page views of one order within
// months. Every value reaches the database as a bound argument, the period
// bounds among them.
#ifndef VELMORA_ADMIN_STATS_STAT_TOTALS_H_
#define VELMORA_ADMIN_STATS_STAT_TOTALS_H_

#include <cstdint>
#include <map>
#include <string>

#include "admin/advertising/daily_stats.h"
#include "admin/core/base/id_list.h"
#include "admin/core/request/request_contexts.h"
#include "shared/log/date_time.h"

namespace velmora {

inline constexpr int32_t RC_STATS_DELETED = 34;
// A statistics page whose object picker or report came out empty: nothing
// for the caller to see; the same, and why, for a caller without any right
// on pages (advertisers and orders) or on advertisers and orders (zones).
inline constexpr int32_t RC_STATS_NONE_SHOWN = 46;
inline constexpr int32_t RC_STATS_NONE_SHOWN_WITHOUT_PAGES = 47;
inline constexpr int32_t RC_STATS_NONE_SHOWN_WITHOUT_ADVERTISERS = 48;
// The same where no statistics rows of it exist at all, whatever the
// caller's rights: none have been written yet.
inline constexpr int32_t RC_STATS_NONE_YET = 50;

// The period of a report. Only a valid bound limits it; a null or invalid
// one leaves that side open. Both bounds are inclusive, so an upper bound
// given as a day (00:00) includes that day's daily row.
struct CStatPeriod {
  CDateTime from;
  CDateTime to;
};

// The totals of one object. A fresh record, and the record of an object
// without rows in the period, holds 0, 0, 0 and the zero date twice.
struct CStatTotalsRecord {
  int64_t m_lTotalPageCount = 0;
  int64_t m_lTotalImageCount = 0;
  int64_t m_lTotalClickCount = 0;
  CDateTime m_dtTotalMin = CDateTime::FromDays(0);
  CDateTime m_dtTotalMax = CDateTime::FromDays(0);
};

// A statement with its bound arguments.
struct CStatQuery {
  std::string sql;
  CDbParams args;
};

// The totals statement of the object and period (also run by the benchmark
// that checks its plan).
CStatQuery StatTotalsQuery(const CStatRecord& record, const CStatPeriod& period);

// The totals of several objects of one type other than advertisers, one
// row per object with rows in the period, its id in object_id (also run by
// the benchmark that checks its plan).
CStatQuery StatTotalsOfEachQuery(uint8_t objectType, const CIdList& ids, const CStatPeriod& period);

// Each runs on the command's connection. 0 with *totals filled (also when
// no row matches); a database failure code (db_failure_code.h) after a
// failed query, *totals then reset.
int32_t DbGetStatTotals(CAdoConnection& connection, const CStatRecord& record, const CStatPeriod& period,
                        CStatTotalsRecord* totals);

// The same for several objects of one type other than advertisers in one
// statement: *totals holds an entry for each object with rows in the
// period; the others have none. Codes as DbGetStatTotals; after a failure
// *totals is empty.
int32_t DbGetStatTotalsOfEach(CAdoConnection& connection, uint8_t objectType, const CIdList& ids,
                              const CStatPeriod& period, std::map<int32_t, CStatTotalsRecord>* totals);

// Deletes in one transaction, so either every row of the object goes or,
// after a failure, none does. 0, or a database failure code with nothing
// deleted.
int32_t DbDeleteStat(CAdoConnection& connection, const CStatRecord& record);

}  // namespace velmora

#endif  // VELMORA_ADMIN_STATS_STAT_TOTALS_H_
