// The yardstick of a whole reload: the time the database itself takes to
// hand over every row of every table the service's load reads, each table
// read alone by one "SELECT *" through the provider's own client library
// (sqlite3 stepping the rows, libpq taking one result in text form), every
// value of every row touched. Nothing of ours lies between the database and
// the rows, so a load can at best come near this figure.
#ifndef VELMORA_BENCH_ADMIN_TABLE_READ_YARDSTICK_H_
#define VELMORA_BENCH_ADMIN_TABLE_READ_YARDSTICK_H_

#include <cstdint>
#include <string>

namespace velmora::bench {

struct CTableReadFigures {
  double seconds = 0;  // wall time of all the reads, one after the other
  int64_t rows = 0;
  bool ok = false;  // every table was read
};

// Reads the tables on a new connection of `provider` ("SQLite" or
// "PostgreSQL") to `connectionString`; the connection's opening is not
// timed.
CTableReadFigures ReadLoadTables(const std::string& provider, const std::string& connectionString);

}  // namespace velmora::bench

#endif  // VELMORA_BENCH_ADMIN_TABLE_READ_YARDSTICK_H_
