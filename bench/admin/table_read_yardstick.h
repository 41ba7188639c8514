// The yardsticks of a whole reload: the time the database itself takes to
// hand over the rows the service's load reads, through the provider's own
// client library (sqlite3 stepping the rows, libpq taking one result in
// text form), every value of every row touched. Nothing of ours lies
// between the database and the rows, so a load can at best come near them.
//   tables   "SELECT *" of every table the load reads, its procedures'
//            tables included, each read alone;
//   results  what the load itself reads: "SELECT *" of the tables it reads
//            directly, and the rows of the procedures it calls (the
//            campaigns with their counts, every object's weights, every
//            zone's campaigns), whose joins, sums and orders are the
//            database's work too.
#ifndef VELMORA_BENCH_ADMIN_TABLE_READ_YARDSTICK_H_
#define VELMORA_BENCH_ADMIN_TABLE_READ_YARDSTICK_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace velmora::bench {

struct CTableReadFigures {
  double seconds = 0;  // wall time of all the reads, one after the other
  int64_t rows = 0;
  bool ok = false;  // everything was read
};

enum class CYardstick { kTables, kResults };

// Reads on a new connection of `provider` ("SQLite" or "PostgreSQL") to
// `connectionString`; the connection's opening is not timed.
CTableReadFigures ReadLoadRows(const std::string& provider, const std::string& connectionString,
                               CYardstick yardstick);

// Reads both yardsticks, one after the other, into `state`'s counters
// tables_s, tables_rows, results_s and results_rows. A database without the
// procedures of every object (one made before them) has the tables' only.
void CountYardsticks(benchmark::State& state, const std::string& provider,
                     const std::string& connectionString);

}  // namespace velmora::bench

#endif  // VELMORA_BENCH_ADMIN_TABLE_READ_YARDSTICK_H_
