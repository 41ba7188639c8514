/*
 * The constructor starts the counter on a std::async thread, and Take hands over its result once.
 * An empty optional in the future means the connection did not open or the counter failed.
 */
#include "admin/core/side_count.h"

#include <memory>
#include <utility>

namespace velmora {

CSideCount::CSideCount(CConnectionPool& pool, std::string provider, std::string connectionString,
                       Counter counter) {
  // The pool is captured by reference and must outlive the count; the strings and the counter are
  // moved into the task.
  m_count = std::async(std::launch::async, [&pool, provider = std::move(provider),
                                            connectionString = std::move(connectionString),
                                            counter = std::move(counter)]() -> std::optional<int32_t> {
    std::unique_ptr<CAdoConnection> connection = pool.Acquire(provider, connectionString);
    int32_t count = 0;
    const bool counted = connection->IsOpen() && counter(*connection, &count);
    // The connection goes back to the pool whether the count succeeded or not.
    pool.Release(std::move(connection));
    if (!counted) return std::nullopt;
    return count;
  });
}

bool CSideCount::Take(int32_t* count) {
  // valid() is false for a default-constructed object, and false again after the first get, so a
  // second Take answers false.
  if (!m_count.valid()) return false;
  const std::optional<int32_t> counted = m_count.get();
  if (!counted.has_value()) return false;
  *count = *counted;
  return true;
}

}  // namespace velmora
