// CSideQuery: a query that runs beside the rest of a page, such as the
// count of a long list. A count over a large table can take as long as
// everything else a page does. Started first, on a connection of its own
// from the administration's pool and on a thread of its own, it is answered
// while the request's connection serves the page's other statements, and
// the page takes the answer when it writes its list.
//
// The side connection sees what is committed. StartSideQuery therefore
// starts one only while the request's connection has no transaction open;
// otherwise the answer could miss the request's own writes.
#ifndef VELMORA_ADMIN_CORE_REQUEST_SIDE_QUERY_H_
#define VELMORA_ADMIN_CORE_REQUEST_SIDE_QUERY_H_

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "admin/core/request/connection_pool.h"
#include "admin/core/request/request_contexts.h"
#include "shared/db/ado_connection.h"

namespace velmora {

template <class T>
class CSideQuery {
 public:
  // Reads the answer on the connection it is given; false after a database
  // failure.
  using Reader = std::function<bool(CAdoConnection& connection, T* answer)>;

  // Nothing started: Take answers false.
  CSideQuery() = default;
  // Starts `reader` on a thread of its own, on a connection taken from
  // `pool` with `provider` and `connectionString` and given back after.
  // When no thread can be had, nothing is started.
  CSideQuery(CConnectionPool& pool, std::string provider, std::string connectionString, Reader reader) {
    try {
      m_answer = std::async(std::launch::async, [&pool, provider = std::move(provider),
                                                 connectionString = std::move(connectionString),
                                                 reader = std::move(reader)]() -> std::optional<T> {
        std::unique_ptr<CAdoConnection> connection = pool.Acquire(provider, connectionString);
        T answer{};
        const bool read = connection->IsOpen() && reader(*connection, &answer);
        pool.Release(std::move(connection));
        if (!read) return std::nullopt;
        return answer;
      });
    } catch (const std::system_error&) {
      // Take then answers false, and the page reads on its own connection.
    }
  }
  // A query still running is waited for: the thread never outlives the
  // object, nor the pool and the reader it uses.
  ~CSideQuery() = default;
  CSideQuery(CSideQuery&&) = default;
  CSideQuery& operator=(CSideQuery&&) = default;

  // Waits for the answer. False when none was started, it was taken
  // before, or it failed: the connection did not open or the reader failed.
  bool Take(T* answer) {
    if (!m_answer.valid()) return false;
    std::optional<T> read = m_answer.get();
    if (!read.has_value()) return false;
    *answer = std::move(*read);
    return true;
  }

 private:
  std::future<std::optional<T>> m_answer;
};

// Starts `reader` beside the page of the command whose context is
// `context`, on a connection made with the administration's settings. None
// when the command's connection has a transaction open.
template <class T>
CSideQuery<T> StartSideQuery(CRequestContexts& contexts, const CRequestContext& context,
                             typename CSideQuery<T>::Reader reader) {
  if (context.m_pConnection->InTransaction()) return {};
  const CAdminSettings& settings = contexts.Settings();
  return CSideQuery<T>(contexts.Connections(), settings.m_szProvider, settings.m_szConnectionString,
                       std::move(reader));
}

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_SIDE_QUERY_H_
