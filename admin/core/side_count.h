// CSideCount: a count that runs beside the rest of a page. A count over a
// large table can take as long as everything else a page does. Started
// first, on a connection of its own from the administration's pool and on
// a thread of its own, it is counted while the request's connection serves
// the page's other statements, and the page takes it when it writes its
// list.
//
// The side connection sees what is committed. Start one only while the
// request's connection has no transaction open, or the count could miss
// the request's own writes.
#ifndef VELMORA_ADMIN_CORE_SIDE_COUNT_H_
#define VELMORA_ADMIN_CORE_SIDE_COUNT_H_

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "admin/core/connection_pool.h"
#include "shared/db/ado_connection.h"

namespace velmora {

class CSideCount {
 public:
  // Counts on the connection it is given; false after a database failure.
  using Counter = std::function<bool(CAdoConnection& connection, int32_t* count)>;

  // Nothing started: Take answers false.
  CSideCount() = default;
  // Starts `counter` on a thread of its own, on a connection taken from
  // `pool` with `provider` and `connectionString` and given back after.
  CSideCount(CConnectionPool& pool, std::string provider, std::string connectionString, Counter counter);
  // A count still running is waited for: the thread never outlives the
  // object, nor the pool and the counter it uses.
  ~CSideCount() = default;
  CSideCount(CSideCount&&) = default;
  CSideCount& operator=(CSideCount&&) = default;

  // Waits for the count. False when none was started, it was taken before,
  // or it failed: the connection did not open or the counter failed.
  bool Take(int32_t* count);

 private:
  std::future<std::optional<int32_t>> m_count;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_SIDE_COUNT_H_
